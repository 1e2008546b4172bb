// A file's bytes read or written whole, for tests that look at what a
// program left on disk.
#pragma once

#include <string>

// The file's bytes; empty when it cannot be read.
std::string read_text(const std::string& path);
// Writes `bytes` as the whole file, replacing what was there.
void write_text(const std::string& path, const std::string& bytes);
