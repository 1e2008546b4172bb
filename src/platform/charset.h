// The character set the local console speaks: the local copy of the screen
// is written in it and the keys typed at the console are read in it.
#pragma once

// The setting KISTRON_CHARSET ("cp437" or "utf8") when given; otherwise the
// locale's: UTF-8 when LC_ALL, LC_CTYPE or LANG name a UTF-8 locale. A value
// of another kind is reported once on standard error and the locale decides.
// Decided on the first call, the same for the whole run.
bool console_speaks_utf8();

// Whether KISTRON_CHARSET gave the answer (the locale is then not asked).
bool console_charset_set();
