// PLACEHOLDER until its owner lands the real module.
#include "screens/title.h"
void show_title() {}
