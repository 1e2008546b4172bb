// Message retrieval from the catalogue bound to the program.
#pragma once

#include <cstddef>
#include <cstdint>

// The code retrieval answers for a number the catalogue does not hold.
inline constexpr int kMessageNotFound = 317;

// Copies message `number` of catalogue `file` into `buffer` without a
// terminator and sets `length`. 0 on success, else an error code and the
// buffer's contents are undefined.
int retrieve_message(const char* file, uint16_t number, char* buffer, std::size_t size,
                     std::size_t* length);
