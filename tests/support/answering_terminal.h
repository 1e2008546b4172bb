// The caller's end of a line as a terminal emulator (libvterm) that answers
// what it is asked (a cursor position request), as a UTF-8 or a CP437
// terminal, or as a line where nothing answers; on a thread of its own until
// the line closes. Everything that arrives is kept.
#pragma once

#include <string>
#include <thread>

struct CallerTerminal {
    int fd;
    bool answers;
    bool utf8;
    std::string received;
    std::string screen_row;  // the first row as the terminal shows it, in UTF-8
    std::thread thread;

    // Takes over `fd`, which it closes at the end.
    CallerTerminal(int fd, bool answers, bool utf8);
    ~CallerTerminal();
    // Waits until the line has closed (or stayed silent for 20 s).
    void finish();

private:
    void run();
    static void answer(const char* bytes, size_t length, void* user);
};
