// The exit codes the process ends with, as the board reads them. An error
// number of the fatal path is also its exit code.
#pragma once

inline constexpr int kExitNormal = 0;            // also the notice for too little time
inline constexpr int kExitLineLost = 1;          // the carrier was lost while writing; no comm driver
inline constexpr int kExitHungUp = 2;            // hung up during a key wait; SIGHUP, SIGTERM, SIGINT; console gone
inline constexpr int kExitBadCommandLine = 3;
inline constexpr int kExitLevelMissing = 4;      // a level file of 50 or below
inline constexpr int kExitHighscoresUnsaved = 7;
inline constexpr int kExitNoThread = 8;          // the system refused the reader thread or the timer
inline constexpr int kExitTooManyCopies = 100;   // no instance name free
