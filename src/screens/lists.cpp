// PLACEHOLDER until its owner lands the real module.
#include "screens/lists.h"
void show_highscores() {}
void show_instructions() {}
