#include "support/temp_dir.h"

#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <vector>

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/kistron-test-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back(0);
    if (!mkdtemp(buf.data())) throw std::system_error(errno, std::generic_category(), pattern);
    // Canonical, so paths the programs report compare equal to ours.
    path_ = std::filesystem::canonical(buf.data()).string();
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

CurrentTempDir::CurrentTempDir() : home_(std::filesystem::current_path()) {
    std::filesystem::current_path(path());
}

CurrentTempDir::~CurrentTempDir() {
    std::error_code ignored;
    std::filesystem::current_path(home_, ignored);
}
