// The numbered message catalogue and fixed-width text fitting.
#pragma once

#include <cstdint>

#include "messages/message_numbers.h"

struct MessageFile;

inline constexpr int kMessageBufferSize = 1000;

// The message file get_message reads from: the built-in catalogue until a
// file read at start is handed in here. `file` must live until the end.
void use_message_file(const MessageFile& file);

// The text of message `number` in the one shared buffer, which the next call
// overwrites. A number not in the catalogue gives "** Err: E on Msg: N **".
char* get_message(uint16_t number);

// Copies `text` into `field` (width + 1 bytes): mode 0 left, 1 right,
// 2 centred; padded with blanks, or cut to width.
void fit_text(char* field, const char* text, uint16_t width, int16_t mode);
