// PLACEHOLDER until its owner lands the real module.
#include "screens/dialogs.h"
int16_t ask_yes_no(uint16_t) { return 0; }
int16_t show_ok_box(uint16_t) { return 0; }
