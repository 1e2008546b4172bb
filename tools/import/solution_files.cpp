#include "solution_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/file_ops.h"

namespace {

// The number in a file's name ("level07.sln" -> 7), 1 when it has none:
// the level a one-level solution file without a title line belongs to.
int number_in_name(const std::string& name) {
    size_t end = name.find_last_of("0123456789");
    if (end == std::string::npos) return 1;
    size_t begin = name.find_last_not_of("0123456789", end);
    begin = begin == std::string::npos ? 0 : begin + 1;
    if (end - begin >= 6) return 1;
    return std::atoi(name.substr(begin, end - begin + 1).c_str());
}

}  // namespace

SolutionsRead read_solutions(const std::string& path, Collection& collection) {
    SolutionsRead out;
    std::vector<std::pair<std::string, int>> files;  // the path, its first level
    struct stat info;
    if (file_ops.stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        std::vector<std::string> names;
        if (!list_names(path, &names)) {
            out.result = InputRead::unreadable;
            out.fault = path + ": " + std::strerror(errno);
            return out;
        }
        for (const std::string& name : names) {
            std::string file = path + "/" + name;
            struct stat kind;
            if (file_ops.stat(file.c_str(), &kind) != 0 || !S_ISREG(kind.st_mode)) continue;
            files.emplace_back(file, number_in_name(name));
        }
        std::sort(files.begin(), files.end());
    } else {
        files.emplace_back(path, 1);
    }
    for (const auto& [file, first_number] : files) {
        std::string text, fault;
        out.result = read_input_file(file, text, fault);
        if (out.result != InputRead::read) {
            out.fault = file + ": " + fault;
            return out;
        }
        out.given += attach_solutions(collection, text, first_number);
    }
    return out;
}
