// PLACEHOLDER until its owner lands the real module.
#include "terminal/input.h"
#include <cstdlib>
void keyboard_reader() { std::abort(); }
void remote_reader() { std::abort(); }
void flush_input() {}
int16_t read_remote_line(char*, int16_t) { std::abort(); }
