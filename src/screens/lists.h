#pragma once

// The ranked highscore list (first 13 entries), until a key.
void show_highscores();
// The two pages of instructions, each until a key.
void show_instructions();
