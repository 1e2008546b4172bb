// The door's command line: -p port handle, -n name (may run over several
// arguments), -r remaining minutes; '-' or '/' as prefix.
#pragma once

#include <cstdint>

// Reads the arguments after the program's name into the GameState. Option p
// binds the comm driver when met; an unknown option is fatal_exit(kExitBadCommandLine) when met.
void read_command_line(int argc, char** argv);

// Removes trailing blanks and line feeds, never the first character.
void trim_name(char* name);

// The standard decimal conversion (leading blanks, a sign, digits up to the
// first other character, none gives 0), wrapping in 32 bits where a larger
// number would overflow.
int32_t to_int32(const char* text);
