// Boxes over the current screen, with two lines from messages n and n + 1.
#pragma once

#include <cstdint>

// 1 yes, 2 no (also Enter), 0 Esc.
[[nodiscard]] int16_t ask_yes_no(uint16_t first_message);
// 1 acknowledged, 0 Esc.
int16_t show_ok_box(uint16_t first_message);
// As show_ok_box, but after `seconds` without O, Enter or Esc the box ends
// as O would: 1. For a notice that must not hold the line for ever.
int16_t show_ok_box_for(uint16_t first_message, uint32_t seconds);

// The boxes without their wait for a key.
void draw_yes_no_box(uint16_t first_message);
void draw_ok_box(uint16_t first_message);

// A box's answer to one key, or kKeepWaiting for a key it ignores
// (kTimeUpKey among them). The yes and no keys are upper case.
inline constexpr int16_t kKeepWaiting = -1;
uint16_t answer_key(uint16_t message);
int16_t yes_no_answer(uint16_t key, uint16_t yes_key, uint16_t no_key);
int16_t ok_answer(uint16_t key);
