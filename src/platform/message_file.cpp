#include "platform/message_file.h"

#include <cstring>

int retrieve_message(const MessageFile& file, const char* name, uint16_t number, char* buffer,
                     std::size_t size, std::size_t* length) {
    if (std::strcmp(name, file.name) != 0) return kFileNotFound;
    for (std::size_t i = 0; i < file.count; ++i) {
        if (file.records[i].number != number) continue;
        std::size_t n = std::strlen(file.records[i].text);
        if (n > size) n = size;
        std::memcpy(buffer, file.records[i].text, n);
        *length = n;
        return 0;
    }
    return kMessageNotFound;
}
