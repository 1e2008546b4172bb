// What the caller's terminal is, asked before the door starts: a cursor
// position request (ESC[6n) that an ANSI terminal answers with ESC[row;colR.
// To tell UTF-8, a two-byte UTF-8 character is written between two such
// requests: a UTF-8 terminal advances one column, a CP437 terminal two. The
// character is erased again. Telnet commands among the answer's bytes and
// keys typed meanwhile are dropped.
#pragma once

enum class TerminalKind { kAnsi, kAnsiUtf8, kNoAnswer, kHungUp };

// Asks the terminal on `line` (a socket or a terminal line), waiting at most
// `timeout_ms` for each answer.
TerminalKind probe_terminal(int line, bool tell_utf8, int timeout_ms);

// How long a terminal has for each answer, and the exit code of a launcher
// whose caller's terminal gave none (EX_PROTOCOL).
inline constexpr int kProbeMs = 3000;
inline constexpr int kExitNoAnsi = 76;

// What a caller whose terminal did not answer reads, in plain ASCII.
inline constexpr const char* kNeedsAnsi =
    "\r\nKISTRON braucht ein ANSI-Terminal. KISTRON needs an ANSI terminal.\r\n";
