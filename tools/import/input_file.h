// The importer's input files, read within bounds: a FIFO, a device or a
// folder is refused before a byte is read (a FIFO would wait for a writer for
// ever, /dev/zero never ends), and so is a file larger than the cap, or one
// of more lines than the cap before it is parsed.
#pragma once

#include <cstddef>
#include <string>

// The largest collection or solutions file read; the biggest published
// collections are a small part of this.
inline constexpr std::size_t kMaxInputBytes = 16u << 20;
// And the most lines: fewer than four bytes a line is no collection, and each
// line costs its parse more than its bytes.
inline constexpr std::size_t kMaxInputLines = 4000000;

enum class InputRead { read, unreadable, not_regular, too_large };

// Reads the whole of `path` into `text`. Anything but `read` sets `fault`
// to the cause, without the path.
InputRead read_input_file(const std::string& path, std::string& text, std::string& fault);
