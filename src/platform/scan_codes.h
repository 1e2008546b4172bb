// PC scan codes: what the console delivers after the prefix 0 (function
// and Alt keys) or 224 (the grey keys) for a key without a character.
#pragma once

#include <cstdint>

inline constexpr uint8_t kPrefixFunction = 0;
inline constexpr uint8_t kPrefixGrey = 224;

enum ScanCode : uint8_t {
    kScanUp = 72, kScanDown = 80, kScanRight = 77, kScanLeft = 75,
    kScanHome = 71, kScanEnd = 79, kScanPgUp = 73, kScanPgDn = 81, kScanIns = 82, kScanDel = 83,
    kScanF1 = 59, kScanF11 = 133, kScanF12 = 134, kScanShiftTab = 15, kScanCtrl2 = 3,
    kScanAlt1 = 120,  // Alt+1 .. Alt+9 follow one another
    kScanAlt0 = 129,
};
