// Feeds arbitrary bytes to the message file check and holds it to its word:
// a file it passes gives every message, the instruction lines 62 characters
// long, and no control byte but the CR LF that ends messages 81 to 90.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "messages/catalogue.h"
#include "messages/catalogue_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> texts;
    std::string fault = check_message_file(text, texts);
    if (!fault.empty()) {
        if (!texts.empty()) std::abort();
        return 0;
    }
    if (texts.size() != kCatalogueSize) std::abort();
    for (std::size_t i = 0; i < kCatalogueSize; ++i) {
        const std::string& t = texts[i];
        uint16_t n = kCatalogue[i].number;
        std::size_t body = t.size();
        if (n >= 81 && n <= 90) {
            if (body < 2 || t.compare(body - 2, 2, "\r\n") != 0) std::abort();
            body -= 2;
        }
        if (n >= 101 && n <= 130 && body != 62) std::abort();
        for (std::size_t k = 0; k < body; ++k) {
            auto c = static_cast<unsigned char>(t[k]);
            if (c < 32 || c == 127) std::abort();
        }
    }
    return 0;
}
