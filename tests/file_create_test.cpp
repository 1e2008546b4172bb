// New files as the store and the tools make them (platform/file_create):
// their mode whatever the umask, and, under every fault of the file calls
// they make, the old file whole or the new one whole, an honest result and
// nothing left behind.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/file_create.h"
#include "support/file_faults.h"
#include "support/file_text.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

int entries(const fs::path& dir) {
    int n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
    return n;
}

// The mode asked for, whatever the umask; a folder too.
TEST(FileCreate, TheModeAskedForWhateverTheUmask) {
    TempDir dir;
    mode_t before = umask(0);
    for (mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}}) {
        SCOPED_TRACE(mask);
        umask(mask);
        std::string file = dir.path() + "/file" + std::to_string(mask);
        FileMode mode;
        mode.mode = 0644;
        int fd = create_file(file, O_WRONLY, mode);
        ASSERT_GE(fd, 0);
        close(fd);
        EXPECT_EQ(fs::status(file).permissions(), fs::perms(0644));
        std::string folder = dir.path() + "/folder" + std::to_string(mask);
        mode.mode = 0755;
        ASSERT_TRUE(make_directory(folder, mode));
        EXPECT_EQ(fs::status(folder).permissions(), fs::perms(0755));
        EXPECT_EQ(umask_applied(0666), 0666 & ~mask);
    }
    umask(before);
}

// Every call replace_file makes, failed in turn.
TEST(FileCreate, AReplacedFileIsOldOrNewWholeUnderAnyFault) {
    TempDir dir;
    fs::path target = dir / "bulletin.asc";
    const std::string kOld = "the old bulletin\r\n", kNew = "the new one\r\n";
    FileMode mode;
    mode.mode = 0640;
    int calls[kFileOpCount];
    {
        FileFaults counting;
        std::ofstream(target, std::ios::binary) << kOld;
        ASSERT_TRUE(replace_file(target.string(), kNew, mode));
        for (std::size_t op = 0; op < kFileOpCount; ++op) calls[op] = counting.calls(static_cast<FileOp>(op));
    }
    ASSERT_GT(calls[static_cast<std::size_t>(FileOp::write)], 0);
    for (std::size_t op = 0; op < kFileOpCount; ++op) {
        for (int n = 1; n <= calls[op]; ++n) {
            SCOPED_TRACE("call " + std::to_string(n) + " of operation " + std::to_string(op));
            std::ofstream(target, std::ios::binary) << kOld;
            bool replaced;
            {
                FileFaults faults({static_cast<FileOp>(op), n, EIO, false});
                replaced = replace_file(target.string(), kNew, mode);
                EXPECT_TRUE(faults.struck());
            }
            EXPECT_EQ(read_text(target), replaced ? kNew : kOld);
            if (replaced) {
                EXPECT_EQ(fs::status(target).permissions(), fs::perms(0640));
            }
            EXPECT_EQ(entries(dir.path()), 1) << "no new file left beside it";
        }
    }
}

}  // namespace
