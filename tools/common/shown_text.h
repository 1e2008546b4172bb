// Outside text (a collection's titles, a visitor's headers) on its way to a
// terminal: a control byte in it could move the cursor, retitle the window or
// forge a line, so none gets through raw. The C0 controls, DEL, and the C1
// controls as UTF-8 writes them (C2 80 to C2 9F, which UTF-8 terminals obey)
// are replaced; every other byte stays as it is.
#pragma once

#include <string>
#include <string_view>

// For files that callers are shown (credits.txt): each control byte becomes
// "?", a tab stays a tab.
std::string text_for_callers(std::string_view text);

// For the sysop's own output (tables, standard error): each control byte
// becomes "\xNN", and so does a backslash's own "\x" so that no line can pass
// for another.
std::string text_for_sysop(std::string_view text);
