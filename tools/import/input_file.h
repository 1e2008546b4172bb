// The importer's input files, read within bounds: a FIFO, a device or a
// folder is refused before a byte is read (a FIFO would wait for a writer for
// ever, /dev/zero never ends), and so is a file larger than the cap.
#pragma once

#include <cstddef>
#include <string>

// The largest collection or solutions file read; the biggest published
// collections are a small part of this.
inline constexpr std::size_t kMaxInputBytes = 16u << 20;

enum class InputRead { read, unreadable, not_regular, too_large };

// Reads the whole of `path` into `text`. Anything but `read` sets `fault`
// to the cause, without the path.
InputRead read_input_file(const std::string& path, std::string& text, std::string& fault);
