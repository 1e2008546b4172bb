#include "outbound.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <thread>

#include "platform/file_ops.h"

namespace league {

namespace {

bool parse_part(const std::string& text, std::size_t* at, char stop, int* value) {
    std::size_t start = *at;
    long number = 0;
    while (*at < text.size() && text[*at] >= '0' && text[*at] <= '9') {
        number = number * 10 + (text[*at] - '0');
        if (number > 65535) return false;
        ++*at;
    }
    if (*at == start) return false;
    if (stop != 0) {
        if (*at >= text.size() || text[*at] != stop) return false;
        ++*at;
    }
    *value = static_cast<int>(number);
    return true;
}

std::string hex_digits(int value, int width) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*x", width, static_cast<unsigned>(value));
    return text;
}

bool make_directories(const std::string& path) {
    for (std::size_t at = 1; at <= path.size(); ++at) {
        if (at < path.size() && path[at] != '/') continue;
        std::string part = path.substr(0, at);
        if (file_ops.mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    return true;
}

std::string directory_of(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Whether a flow file lists `file`, whatever mark stands before the path.
bool lists_file(const std::string& flow_file, const std::string& file) {
    std::string text;
    if (!read_file(flow_file, text.max_size() - 1, &text)) return false;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && std::strchr("^#~!@-", line[0]) != nullptr) line.erase(0, 1);
        if (line == file) return true;
    }
    return false;
}

bool append_line(const std::string& flow_file, const std::string& line) {
    int fd = file_ops.open(flow_file.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    std::string text = line;
    struct stat status;
    char last = '\n';
    if (file_ops.fstat(fd, &status) == 0 && status.st_size > 0 &&
        pread(fd, &last, 1, status.st_size - 1) == 1 && last != '\n')
        text = "\n" + text;
    bool written =
        file_ops.write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
        file_ops.fsync(fd) == 0;
    int error = errno;
    if (file_ops.close(fd) != 0) written = false;
    errno = error;
    return written;
}

}  // namespace

bool parse_address(const std::string& text, FtnAddress* address) {
    std::string plain = text.substr(0, text.find('@'));
    std::size_t at = 0;
    FtnAddress parsed;
    if (!parse_part(plain, &at, ':', &parsed.zone) || !parse_part(plain, &at, '/', &parsed.net))
        return false;
    if (!parse_part(plain, &at, 0, &parsed.node)) return false;
    if (at < plain.size()) {
        if (plain[at] != '.') return false;
        ++at;
        if (!parse_part(plain, &at, 0, &parsed.point)) return false;
    }
    if (at != plain.size() || parsed.zone == 0 || parsed.zone > 4095) return false;
    *address = parsed;
    return true;
}

std::string address_text(const FtnAddress& address) {
    std::string out = std::to_string(address.zone) + ":" + std::to_string(address.net) + "/" +
                      std::to_string(address.node);
    if (address.point != 0) {  // appended, not summed: GCC 12's -Wrestrict errs on the sum
        out += '.';
        out += std::to_string(address.point);
    }
    return out;
}

std::string flow_file_path(const std::string& base, int base_zone, const FtnAddress& to, char flavour) {
    std::string dir = base;
    if (to.zone != base_zone) {
        dir += '.';
        dir += hex_digits(to.zone, 3);
    }
    std::string node = hex_digits(to.net, 4) + hex_digits(to.node, 4);
    std::string extension = std::string(".") + flavour + "lo";
    if (to.point != 0) return dir + "/" + node + ".pnt/" + hex_digits(to.point, 8) + extension;
    return dir + "/" + node + extension;
}

AttachResult attach_file(const std::string& flow_file, const std::string& file, int wait_ms,
                         std::string* why) {
    std::string dir = directory_of(flow_file);
    if (!make_directories(dir)) {
        *why = dir + ": cannot make the outbound: " + std::strerror(errno);
        return AttachResult::failed;
    }
    std::string stem = flow_file.substr(0, flow_file.size() - 4);
    std::string busy = stem + ".bsy";
    auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    int fd;
    while ((fd = file_ops.open(busy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644)) < 0) {
        if (errno != EEXIST) {
            *why = busy + ": cannot make the busy flag: " + std::strerror(errno);
            return AttachResult::failed;
        }
        if (std::chrono::steady_clock::now() >= give_up) {
            *why = busy + ": the mailer is busy with this node";
            return AttachResult::busy;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::string pid = std::to_string(getpid()) + "\n";
    if (file_ops.write(fd, pid.data(), pid.size()) < 0) {
    }
    file_ops.close(fd);

    AttachResult result = AttachResult::attached;
    bool listed = false;
    for (char flavour : {'f', 'c', 'h', 'd', 'i'})
        listed = listed || lists_file(stem + "." + flavour + "lo", file);
    if (!listed && !append_line(flow_file, "^" + file + "\n")) {
        *why = flow_file + ": cannot write: " + std::strerror(errno);
        result = AttachResult::failed;
    }
    file_ops.unlink(busy.c_str());
    return result;
}

}  // namespace league
