// The room each message has where it is shown: the field its screen fits or
// cuts it to, or the line it stands on. A message file's texts are checked
// against it, so a translation can neither be cut nor spill over a frame.
#pragma once

#include <cstdint>

struct MessageField {
    uint16_t number;
    uint8_t width;      // characters, without a closing CR LF
    const char* where;  // for the sysop: "the title menu"
};

// The field of message `number`, or nullptr for a number not in the catalogue.
const MessageField* message_field(uint16_t number);

// The instruction lines, 101 to 130, are exactly this long: each page
// centres them in 64 columns with one blank on either side.
inline constexpr int kInstructionLineLength = 62;

// The side panel writes the level and steps labels on one row, and the step
// counter at column 65 overwrites whatever reaches it: the two together
// have this many characters.
inline constexpr int kLevelAndStepsLabels = 13;
