// What a killed run of a tool leaves behind (a staging folder of
// kistron-import, a new bulletin of kistron-scores) is taken away by the
// next run of the same tool: only its own kind of temporary, only one that
// is old enough, and never one that a run still working holds.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/subprocess.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const std::string kImporter = KISTRON_BUILD_DIR "/kistron-import";
const std::string kScores = KISTRON_BUILD_DIR "/kistron-scores";
const std::string kFixtures = KISTRON_TEST_DIR "/fixtures/import/";

CapturedRun run(const std::string& program, const std::string& cwd, const std::vector<std::string>& args) {
    SpawnOptions options;
    options.args = {program};
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.cwd = cwd;
    return run_captured(options, 60000);
}

// A process that holds `path` as a running tool holds its temporary, until it is ended.
pid_t hold(const std::string& path) {
    int held[2];
    if (pipe(held) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || flock(fd, LOCK_EX) != 0 || write(held[1], "h", 1) != 1) _exit(1);
        for (;;) pause();
    }
    close(held[1]);
    char c;
    bool ok = read(held[0], &c, 1) == 1;
    close(held[0]);
    return ok ? pid : -1;
}

struct Planted {
    const char* name;
    bool folder;
    bool old;
    bool held;
    bool stays;
};

// Puts the temporaries in `dir` as the cases say.
void plant(const std::string& dir, const std::vector<Planted>& cases, std::vector<pid_t>* holders) {
    for (const Planted& c : cases) {
        fs::path path = fs::path(dir) / c.name;
        if (c.folder) {
            fs::create_directories(path / "screens");
            std::ofstream(path / "screens" / "screen.1") << "#####\n";
        } else {
            std::ofstream(path) << "half a bulletin";
        }
        if (c.old) fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(2));
        if (c.held) holders->push_back(hold(path.string()));
    }
}

void check(const std::string& dir, const std::vector<Planted>& cases) {
    for (const Planted& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fs::exists(fs::symlink_status(fs::path(dir) / c.name)), c.stays);
    }
}

TEST(Leftovers, AnImportTakesAwayStaleStagingFoldersOfItsOwnDestination) {
    TempDir temp;
    const std::vector<Planted> cases = {
        {".levels.import-Ab12Cd", true, true, false, false},  // a killed run's
        {".levels.import-Fresh1", true, false, false, true},  // a run may be making it now
        {".levels.import-Held99", true, true, true, true},    // a long run still working on it
        {".levels.import-old", true, true, false, true},      // not a name the tool makes
        {".other.import-Ab12Cd", true, true, false, true},    // another destination's
        {"levels.import-Ab12Cd", true, true, false, true},    // not hidden: not the tool's
    };
    std::vector<pid_t> holders;
    plant(temp.path(), cases, &holders);
    CapturedRun r = run(kImporter, temp.path(), {kFixtures + "mixed.sok", "levels"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(fs::exists(temp / "levels/screen.1"));
    check(temp.path(), cases);
    for (pid_t holder : holders) kill_process(holder);
}

TEST(Leftovers, ABulletinRunTakesAwayStaleNewFilesOfThatBulletin) {
    TempDir temp;
    std::ofstream(temp / "kistron.scr") << "Anna,5,900\r\n";
    const std::vector<Planted> cases = {
        {"kistron.asc.new-Ab12Cd", false, true, false, false},  // a killed run's
        {"kistron.asc.new-Fresh1", false, false, false, true},  // a run may be writing it now
        {"kistron.asc.new-Held99", false, true, true, true},    // a run still writing it
        {"kistron.asc.backup", false, true, false, true},       // the sysop's own
        {"kistron.ans.new-Ab12Cd", false, true, false, true},   // another bulletin's
    };
    std::vector<pid_t> holders;
    plant(temp.path(), cases, &holders);
    CapturedRun r = run(kScores, temp.path(), {"bulletin", "--text", "kistron.asc"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(fs::exists(temp / "kistron.asc"));
    check(temp.path(), cases);
    for (pid_t holder : holders) kill_process(holder);
}

}  // namespace
