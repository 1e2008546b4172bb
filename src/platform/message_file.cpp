#include "platform/message_file.h"

#include <cstring>

#include "messages/catalogue.h"

// The one catalogue is built in; a file name other than the program's own
// is one this program does not have.
inline constexpr int kFileNotFound = 2;

int retrieve_message(const char* file, uint16_t number, char* buffer, std::size_t size,
                     std::size_t* length) {
    if (std::strcmp(file, "KISTRON.MSG") != 0) return kFileNotFound;
    for (std::size_t i = 0; i < kCatalogueSize; ++i) {
        if (kCatalogue[i].number != number) continue;
        std::size_t n = std::strlen(kCatalogue[i].text);
        if (n > size) n = size;
        std::memcpy(buffer, kCatalogue[i].text, n);
        *length = n;
        return 0;
    }
    return kMessageNotFound;
}
