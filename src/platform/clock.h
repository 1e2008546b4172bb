#pragma once

#include <cstdint>

// Seconds since 1970, 32-bit as the game keeps them.
uint32_t system_time();
