// Which pages may open a door. A browser lets any site's script open a
// WebSocket to any address, loopback included, and says where the script
// came from only in the Origin header; without a check, every page a visitor
// opens elsewhere could start doors here and fill the places.
#pragma once

#include <string>
#include <vector>

// True when a connection with this Origin header may have a door: no Origin
// (not a browser: nothing to guard against), an Origin whose host and port
// are the Host the request was sent to (our own page, also behind a web
// server that passes the Host on), or one of `allowed` ("https://bbs.example").
bool origin_allowed(const std::string& origin, const std::string& host,
                    const std::vector<std::string>& allowed);
