#include "door_count.h"

#include <cstdlib>
#include <string>

namespace {

constexpr int kDoorsByDefault = 100;  // the instance names a door tries unless told

}  // namespace

void allow_doors(int count) {
    if (count > kDoorsByDefault && !std::getenv("KISTRON_INSTANCES"))
        setenv("KISTRON_INSTANCES", std::to_string(count).c_str(), 1);
}
