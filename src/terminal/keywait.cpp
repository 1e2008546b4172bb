// PLACEHOLDER until its owner lands the real module.
#include "terminal/keywait.h"
#include <cstdlib>
void start_input() {}
uint16_t wait_key() { std::abort(); }
