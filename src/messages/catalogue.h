// The catalogue's records, built into the program ("KISTRON.MSG", component
// KST, every record of type I). Texts are code page 437 bytes.
#pragma once

#include <cstddef>

#include "platform/message_file.h"

extern const MessageRecord kCatalogue[];
extern const std::size_t kCatalogueSize;

// The catalogue as the message file "KISTRON.MSG".
MessageFile built_in_catalogue();
