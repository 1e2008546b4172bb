// One private directory for a test: made fresh under the system's temporary
// directory, removed with everything in it when the object goes.
#pragma once

#include <filesystem>
#include <string>

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return std::filesystem::path(path_) / name; }

private:
    std::string path_;
};

// A TempDir that is the current directory while it lives; the directory
// the process had before comes back when it goes.
class CurrentTempDir : public TempDir {
public:
    CurrentTempDir();
    ~CurrentTempDir();

private:
    std::filesystem::path home_;
};
