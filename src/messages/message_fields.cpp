#include "messages/message_fields.h"

namespace {

// The screens' own widths: fit_text fields and the cuts of the side panel and
// key help. Texts written as lines (the name prompt, the error screen) have
// the 79 columns of a line that does not wrap; message 80 is followed by a
// blank and the error number.
const MessageField kFields[] = {
    {1, 28, "the title screen's welcome plate"},
    {2, 18, "the title screen's crate"},
    {3, 9, "the title screen's crate"},
    {4, 9, "the title screen's crate"},
    {5, 13, "the title menu"},
    {6, 13, "the title menu"},
    {7, 13, "the title menu"},
    {8, 13, "the title menu"},
    {10, 4, "the yes button"},
    {11, 4, "the no button"},
    {12, 27, "the question box"},
    {13, 27, "the question box"},
    {14, 27, "the question box"},
    {15, 27, "the question box"},
    {16, 27, "the question box"},
    {17, 27, "the question box"},
    {18, 79, "the name prompt's line"},
    {20, 4, "the notice box's OK button"},
    {22, 27, "the notice box"},
    {23, 27, "the notice box"},
    {24, 27, "the notice box"},
    {25, 27, "the notice box"},
    {26, 27, "the notice box"},
    {27, 27, "the notice box"},
    {30, 20, "the highscore list's heading"},
    {31, 9, "the highscore list's heading"},
    {32, 9, "the highscore list's heading"},
    {33, 4, "the OK button of the highscore list and the instructions"},
    {40, 12, "the game screen's side panel"},
    {41, 10, "the game screen's side panel"},
    {42, 10, "the game screen's side panel"},
    {43, 12, "the game screen's side panel"},
    {44, 25, "the game screen's side panel"},
    {45, 15, "the game screen's side panel"},
    {46, 25, "the game screen's side panel"},
    {47, 33, "the game screen's legend"},
    {48, 33, "the game screen's legend"},
    {49, 33, "the game screen's legend"},
    {50, 33, "the game screen's legend"},
    {51, 33, "the game screen's legend"},
    {52, 33, "the game screen's legend"},
    {53, 15, "the key help's heading"},
    {54, 15, "the key help's heading"},
    {55, 7, "the key help"},
    {56, 18, "the key help"},
    {57, 30, "the key help"},
    {58, 5, "the key help"},
    {59, 7, "the key help"},
    {60, 18, "the key help"},
    {61, 30, "the key help"},
    {62, 7, "the key help"},
    {63, 18, "the key help"},
    {64, 32, "the game screen's message field"},
    {65, 32, "the game screen's message field"},
    {80, 75, "the error screen's line"},
    {81, 79, "the error screen's line"},
    {82, 79, "the error screen's line"},
    {83, 79, "the error screen's line"},
    {84, 79, "the error screen's line"},
    {85, 79, "the missing list's notice line"},
    {86, 79, "the error screen's line"},
    {87, 79, "the error screen's line"},
    {88, 79, "the error screen's line"},
    {89, 79, "the short-time notice line"},
    {90, 79, "the notice line"},
    {100, 30, "the key help and the instructions' title"},
    {131, 37, "the game screen's side panel, under the name"},
    {132, 37, "the game screen's side panel, under the name"},
    {140, 79, "the error screen's banner"},
    {141, 79, "the error screen's banner"},
    {142, 79, "the error screen's banner"},
    {143, 79, "the error screen's banner"},
    {144, 79, "the error screen's heading"},
    {145, 79, "the error screen's usage line"},
    {150, 60, "the bulletins' title, before the date"},
    {151, 4, "the bulletins' rank heading"},
    {152, 48, "an empty bulletin's line"},
    {153, 20, "the league bulletins' title, after the league's name, before the season"},
    {154, 20, "the league bulletins' title, after the season, before the date"},
    {155, 8, "the league bulletins' board heading"},
    {160, 240, "the web page's line of keys"},
    {161, 60, "the web page's status line"},
    {162, 60, "the web page's status line"},
    {163, 79, "the web page's status and last line"},
    {164, 79, "the web page's status and last line"},
    {165, 79, "the web page's status and last line"},
    {166, 10, "a front door's line when every place is taken, before the number"},
    {167, 68, "a front door's line when every place is taken, after the number"},
    {168, 79, "the web name prompt's line"},
    {169, 79, "the web name prompt's line"},
    {170, 12, "the web page's touch key"},
    {171, 12, "the web page's touch key"},
};

// The instruction lines share one entry.
constexpr MessageField kInstructionLine = {101, 62, "the instructions"};

}  // namespace

const MessageField* message_field(uint16_t number) {
    if (number >= 101 && number <= 130) return &kInstructionLine;
    for (const MessageField& f : kFields)
        if (f.number == number) return &f;
    return nullptr;
}
