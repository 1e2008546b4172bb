// The catalogue's records, built into the program ("KISTRON.MSG", component
// KST, every record of type I). Texts are code page 437 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/message_file.h"

extern const MessageRecord kCatalogue[];
extern const std::size_t kCatalogueSize;

// The game's own messages run up to 130, and a message file must give every
// one of them. The texts after them (the side panel's credits, the error
// screen, the bulletins, the web front door) came later: a file that lacks
// one keeps the built-in text for it, so an older translation still works.
inline constexpr uint16_t kLastGameMessage = 130;
inline bool is_later_message(uint16_t number) { return number > kLastGameMessage; }

// The catalogue as the message file "KISTRON.MSG".
MessageFile built_in_catalogue();
