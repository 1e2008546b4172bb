// The catalogue's records, built into the program ("KISTRON.MSG", component
// KST, every record of type I). Texts are code page 437 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

struct MessageRecord {
    uint16_t number;
    const char* text;
};

extern const MessageRecord kCatalogue[];
extern const std::size_t kCatalogueSize;
