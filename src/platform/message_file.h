// Message retrieval from a message file that the caller hands in: the
// built-in catalogue, or one read at start.
#pragma once

#include <cstddef>
#include <cstdint>

// One record: a message number and its text (code page 437 bytes).
struct MessageRecord {
    uint16_t number;
    const char* text;
};

// A message file: the name it answers to and its records.
struct MessageFile {
    const char* name;
    const MessageRecord* records;
    std::size_t count;
};

// The codes retrieval answers with: a file other than the one handed in,
// and a number the file does not hold.
inline constexpr int kFileNotFound = 2;
inline constexpr int kMessageNotFound = 317;

// Copies message `number` of the file named `name` into `buffer` without a
// terminator and sets `length`; `file` is the message file the program
// holds. 0 on success, else an error code and the buffer's contents are
// undefined.
[[nodiscard]] int retrieve_message(const MessageFile& file, const char* name, uint16_t number, char* buffer,
                     std::size_t size, std::size_t* length);
