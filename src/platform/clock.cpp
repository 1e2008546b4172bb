#include "platform/clock.h"

#include <ctime>

uint32_t system_time() { return static_cast<uint32_t>(std::time(nullptr)); }
