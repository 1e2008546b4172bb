#include "highscore/name_claims.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "highscore/score_file.h"
#include "platform/file_ops.h"

namespace {

// kMaxClaims lines of the longest names, escaped, and their hashes fit.
constexpr size_t kMaxClaimsBytes = 8 * 1024 * 1024;

std::string claims_path() {
    return score_file::list_directory(score_file::list_path()) + "/" + kClaimsFileName;
}

std::string cause(const std::string& path) { return path + ": " + std::strerror(errno); }

// Reads every claim; a missing file holds none.
bool read_claims(const std::string& path, std::vector<NameClaim>* claims, std::string* fault) {
    int fd = file_ops.open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) {
        if (errno == ENOENT) return true;
        *fault = cause(path);
        return false;
    }
    std::string text;
    char buffer[8192];
    ssize_t got = 0;
    while (text.size() <= kMaxClaimsBytes && (got = file_ops.read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(got));
    int error = errno;
    file_ops.close(fd);
    if (got < 0) {
        errno = error;
        *fault = cause(path);
        return false;
    }
    if (text.size() > kMaxClaimsBytes) {
        *fault = path + ": more than 8 MB, more than the claims there may be";
        return false;
    }
    *claims = parse_claims(text);
    return true;
}

bool write_claims(const std::string& path, const std::vector<NameClaim>& claims, std::string* fault) {
    std::string content = claims_text(claims);
    // The claims are as private as the list they guard.
    struct stat list;
    bool has_list = file_ops.stat(score_file::list_path().c_str(), &list) == 0;
    if (score_file::replace_list(path, content, has_list ? &list : nullptr)) return true;
    *fault = cause(path);
    return false;
}

// Compares without stopping at the first difference, so the time taken says
// nothing about how much of a hash was right.
bool same_hash(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    unsigned char differ = 0;
    for (size_t i = 0; i < a.size(); ++i)
        differ |= static_cast<unsigned char>(a[i] ^ b[i]);
    return differ == 0;
}

std::string stored(const std::string& name) {
    char cut[sizeof(HighscoreEntry::name)];
    score_file::cut_name(name.c_str(), cut);
    return cut;
}

struct Request {
    enum { claim, release, list } what;
    std::string name, hash;
    ClaimResult result{ClaimAnswer::failed, ""};
    bool found = false;
    std::vector<std::string>* names = nullptr;
};

// Runs under the list's lock, with the list as it stands; never writes the list.
bool serve(HighscoreList* list, void* context) {
    auto* request = static_cast<Request*>(context);
    std::string path = claims_path();
    std::vector<NameClaim> claims;
    ClaimResult& result = request->result;
    if (!read_claims(path, &claims, &result.fault)) return false;
    if (request->what == Request::list) {
        for (const NameClaim& claim : claims) request->names->push_back(claim.name);
        result.answer = ClaimAnswer::yours;
        return false;
    }
    auto it = claims.begin();
    while (it != claims.end() && it->name != request->name) ++it;
    if (request->what == Request::release) {
        request->found = it != claims.end();
        if (request->found) claims.erase(it);
        result.answer = ClaimAnswer::yours;
        if (request->found && !write_claims(path, claims, &result.fault)) result.answer = ClaimAnswer::failed;
        return false;
    }
    if (it != claims.end()) {
        result.answer = same_hash(it->hash, request->hash) ? ClaimAnswer::yours : ClaimAnswer::another;
        return false;
    }
    for (int i = 0; i < list->count; ++i) {
        if (request->name == list->entries[i].name) {
            result.answer = ClaimAnswer::board_name;
            return false;
        }
    }
    if (claims.size() >= static_cast<size_t>(kMaxClaims)) {
        result.fault = path + ": holds " + std::to_string(kMaxClaims) + " claims, no room for more";
        return false;
    }
    claims.push_back({request->name, request->hash});
    if (write_claims(path, claims, &result.fault)) result.answer = ClaimAnswer::claimed_now;
    return false;
}

std::string describe(const ListResult& result) {
    std::string path = score_file::list_path();
    switch (result.status) {
    case ListStatus::unreadable:
        return path + ": cannot read the list: " + std::strerror(result.error);
    case ListStatus::locked:
        return path + ".lock: cannot lock the list: " + std::strerror(result.error);
    default:
        return path + ": " + std::strerror(result.error);
    }
}

ClaimResult run(Request& request) {
    ListResult list = change_highscore_list(serve, &request);
    if (list.status != ListStatus::ok) return {ClaimAnswer::failed, describe(list)};
    return request.result;
}

}  // namespace

ClaimResult claim_name(const std::string& name, const std::string& secret_hash) {
    Request request{Request::claim, stored(name), secret_hash};
    return run(request);
}

ClaimResult release_claim(const std::string& name, bool* found) {
    Request request{Request::release, stored(name), ""};
    ClaimResult result = run(request);
    *found = request.found;
    return result;
}

ClaimResult claimed_names(std::vector<std::string>* names) {
    Request request{Request::list, "", ""};
    request.names = names;
    return run(request);
}

std::vector<NameClaim> parse_claims(std::string_view text) {
    std::vector<NameClaim> claims;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        size_t comma = line.rfind(',');
        if (comma == std::string_view::npos || comma + 1 == line.size()) continue;
        char name[sizeof(HighscoreEntry::name)];
        score_file::decode_name(line.substr(0, comma), name);
        claims.push_back({name, std::string(line.substr(comma + 1))});
    }
    return claims;
}

std::string claims_text(const std::vector<NameClaim>& claims) {
    std::string content;
    for (const NameClaim& claim : claims) {
        score_file::encode_name(claim.name.c_str(), &content);
        content += "," + claim.hash + "\r\n";
    }
    return content;
}
