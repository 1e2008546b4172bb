#pragma once

// Draws the whole title screen; does not wait for a key.
void show_title();
