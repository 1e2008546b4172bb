// PLACEHOLDER until its owner lands the real module.
#include "comm/comm.h"
#include <cstdlib>
CommDriver comm;
void load_comm_driver() { std::abort(); }
