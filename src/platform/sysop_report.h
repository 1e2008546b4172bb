// Lines for the sysop on standard error, never on the caller's line: one
// line per problem, starting "kistron: " (then "node N: " where a launcher
// told the node in KISTRON_NODE), naming the path and the cause.
#pragma once

#include <string>

// Formats like printf and writes the line, its line end added, in one
// write, so that lines of several nodes sharing a log do not mix.
void report_to_sysop(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Why `fd` is no open descriptor (the system's reason), or nullptr when it
// is one.
const char* descriptor_problem(int fd);

// The working directory, which the names of the data files are relative
// to; "(unknown)" when it cannot be found.
std::string working_directory();
