#include "origin.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>

namespace {

bool same_text(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// "https://Host:8023" -> "host:8023"; "" for what is not scheme://authority.
std::string authority_of(const std::string& origin) {
    size_t scheme_end = origin.find("://");
    if (scheme_end == std::string::npos || scheme_end == 0) return "";
    std::string authority = origin.substr(scheme_end + 3);
    if (authority.empty() || authority.find('/') != std::string::npos) return "";
    // The scheme's own port is left out of a Host header by browsers.
    std::string scheme = origin.substr(0, scheme_end);
    for (const char* dflt : {"http:80", "https:443"}) {
        std::string s(dflt);
        std::string port = s.substr(s.find(':'));
        if (same_text(scheme, s.substr(0, s.find(':'))) && authority.size() > port.size() &&
            authority.compare(authority.size() - port.size(), port.size(), port) == 0)
            authority.resize(authority.size() - port.size());
    }
    return authority;
}

}  // namespace

bool origin_allowed(const std::string& origin, const std::string& host,
                    const std::vector<std::string>& allowed) {
    if (origin.empty()) return true;
    for (const std::string& a : allowed)
        if (same_text(origin, a)) return true;
    std::string authority = authority_of(origin);
    return !authority.empty() && same_text(authority, authority_of("http://" + host));
}

bool host_known(const std::string& host, const std::vector<std::string>& names, bool any_address) {
    if (host.empty()) return true;
    std::string name = host;
    if (name.front() == '[') {
        size_t close = name.find(']');
        if (close == std::string::npos) return false;
        std::string rest = name.substr(close + 1);
        if (!rest.empty() && rest.front() != ':') return false;
        name = name.substr(1, close - 1);
    } else if (name.find(':') != std::string::npos) {
        name.resize(name.find(':'));
    }
    // "localhost." is the same name, written fully qualified.
    if (name.size() > 1 && name.back() == '.') name.pop_back();
    for (const std::string& known : names)
        if (same_text(name, known)) return true;
    unsigned char address[16];
    return any_address && (inet_pton(AF_INET, name.c_str(), address) == 1 ||
                           inet_pton(AF_INET6, name.c_str(), address) == 1);
}
