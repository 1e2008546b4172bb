// The built program's command line as a board passes it: exit codes and
// what reaches the console, run as a real subprocess.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <string>
#include <vector>

#include "support/subprocess.h"
#include "support/temp_dir.h"

namespace {

struct ProgramRun {
    int code;
    std::string out;
};

// Runs the program with `args`, standard input from `input`, in a private
// folder; standard output is a pipe, as when a board logs the console.
ProgramRun run_program(const std::vector<std::string>& args, const std::string& input = "",
                       const std::string& runtime_dir = "") {
    TempDir temp;
    const std::string& dir = temp.path();
    int in[2], out[2];
    // Close-on-exec, so the child holds no end but its own.
    EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    SpawnOptions options;
    options.args = {KISTRON_BIN};
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.cwd = dir;
    options.env = {"XDG_RUNTIME_DIR=" + (runtime_dir.empty() ? dir : runtime_dir)};
    options.stdin_fd = in[0];
    options.stdout_fd = out[1];
    pid_t pid = spawn_process(options);
    close(in[0]);
    close(out[1]);
    write_all(in[1], input);
    close(in[1]);
    ProgramRun r;
    r.out = read_until(out[0], "", 5000);
    close(out[0]);
    r.code = wait_exit(pid, 5000);
    if (r.code < 0) kill_process(pid);
    return r;
}

const char* kUsage = "\nKISTRON [-pHandle] [-nVorname Nachname] [-rRestzeit]\n";

TEST(Program, WrongOptionsShowTheErrorScreenForThree) {
    for (const char* bad : {"-N", "-x", "-", "/", "-R5"}) {
        ProgramRun r = run_program({"-nHans", "-r5", bad});
        EXPECT_EQ(r.code, 3) << bad;
        EXPECT_NE(r.out.find("FEHLER:\n\nSYSOP ERROR: Falsche Parameter !!\r\n\n"), std::string::npos) << bad;
        EXPECT_NE(r.out.find(kUsage), std::string::npos) << bad;
        // The screen is cleared first; nothing of the game was shown.
        EXPECT_EQ(r.out.rfind("\x1b[2J", 0), 0u) << bad;
    }
}

TEST(Program, TooLittleTimeShowsTheNoticeAndAsksNoName) {
    for (const char* limit : {"-r1", "-r0", "-r"}) {
        // Standard input has ended, so the key wait sees the console gone:
        // the notice stands, and the end is that of a console that went away.
        ProgramRun r = run_program({limit, "-nHans"});
        EXPECT_NE(r.out.find("Sorry, aber deine Zeit reicht nicht mehr.\r\n"), std::string::npos) << limit;
        EXPECT_EQ(r.out.find("Namen"), std::string::npos) << limit;
        EXPECT_EQ(r.code, 2) << limit;
    }
}

TEST(Program, ALocalNameFromStandardInput) {
    // The name is asked for on the console; an empty line asks again. Input
    // ends after it, which ends the run as a console that has gone away.
    ProgramRun r = run_program({}, "\nHans\n");
    std::string prompt = "Bitte Deinen Namen eingeben: ";
    std::size_t first = r.out.find(prompt);
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(r.out.find(prompt, first + 1), std::string::npos);
    EXPECT_EQ(r.code, 2);
}

// The name prompt is the first output, so the lost line shows there. (With a
// name given, the reader may find the line gone first and end with 2.)
TEST(Program, AHandleThatIsNoOpenDescriptorIsALostLine) {
    ProgramRun r = run_program({"-p97"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find("Und wieder war der Carrier wech :-(\r\n"), std::string::npos);
}

TEST(Program, AnArgumentWithoutPrefixIsIgnored) {
    ProgramRun r = run_program({"x", "-r1"});
    EXPECT_NE(r.out.find("Sorry, aber deine Zeit"), std::string::npos);
    EXPECT_EQ(r.out.find("FEHLER"), std::string::npos);
}

// A runtime directory that has gone away, or that others may write, is not
// used for the instance names; the program falls back instead of taking
// every name for taken.
TEST(Program, AnUnusableRuntimeDirectoryIsNotEveryNameTaken) {
    TempDir open;
    const std::string& open_dir = open.path();
    chmod(open_dir.c_str(), 0777);
    for (const std::string& runtime : {std::string("/nonexistent/run"), open_dir}) {
        ProgramRun r = run_program({"-r0", "-nHans"}, "", runtime);
        EXPECT_NE(r.out.find("Sorry, aber deine Zeit"), std::string::npos) << runtime;
        EXPECT_NE(r.code, 100) << runtime;
    }
}

// The system refuses a thread the door needs: the reader (the second it
// starts in a local run, after the one that takes the ending signals) or the
// timer (the third). The door must not hang
// waiting for keys or ticks that never come: the sysop reads which one and
// why, the error screen shows the number, and the exit code is 8.
TEST(Program, ARefusedThreadEndsTheRunWithEight) {
    struct Case {
        const char* nth;
        const char* line;
    };
    const Case cases[] = {
        {"2", "kistron: cannot start the reader thread: Resource temporarily unavailable\n"},
        {"3", "kistron: cannot start the timer: Resource temporarily unavailable\n"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        int in[2], out[2], err[2];
        ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
        ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
        ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
        SpawnOptions options;
        options.args = {KISTRON_BIN, "-nHans", "-r30"};
        options.cwd = dir.path();
        const char* asan = std::getenv("ASAN_OPTIONS");
        options.env = {"XDG_RUNTIME_DIR=" + dir.path(), "LD_PRELOAD=" KISTRON_REFUSE_THREAD,
                       std::string("KISTRON_REFUSE_THREAD=") + c.nth,
                       std::string("ASAN_OPTIONS=") + (asan && *asan ? std::string(asan) + ":" : "") +
                           "verify_asan_link_order=0"};
        options.stdin_fd = in[0];  // stays open: the reader waits for keys
        options.stdout_fd = out[1];
        options.stderr_fd = err[1];
        pid_t pid = spawn_process(options);
        close(in[0]);
        close(out[1]);
        close(err[1]);
        std::string screen = read_until(out[0], "", 5000);
        std::string sysop = read_until(err[0], "", 1000);
        int code = wait_exit(pid, 5000);
        if (code < 0) kill_process(pid);
        close(in[1]);
        close(out[0]);
        close(err[0]);
        EXPECT_EQ(code, 8) << c.nth;
        EXPECT_NE(sysop.find(c.line), std::string::npos) << sysop;
        EXPECT_NE(screen.find("FEHLER:\n\nINTERNER FEHLER Nr.  8"), std::string::npos) << screen;
    }
}

}  // namespace
