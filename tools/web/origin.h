// Which requests get an answer, and which pages may open a door. A browser
// lets any site's script open a WebSocket to any address, loopback included,
// and says where the script came from only in the Origin header; without a
// check, every page a visitor opens elsewhere could start doors here and fill
// the places. And a site whose name its owner points at 127.0.0.1 (DNS
// rebinding) makes its own page and ours the same origin; only the Host
// header, the name the browser asked for, tells them apart.
#pragma once

#include <string>
#include <vector>

// True when a connection with this Origin header may have a door: no Origin
// (not a browser: nothing to guard against), an Origin whose host and port
// are the Host the request was sent to (our own page, also behind a web
// server that passes the Host on), or one of `allowed` ("https://bbs.example").
bool origin_allowed(const std::string& origin, const std::string& host,
                    const std::vector<std::string>& allowed);

// True when a request's Host header names this server: its name without the
// port (a bracketed IPv6 address without its brackets) is one of `names`,
// upper and lower case alike, or is an address literal while `any_address`
// is set (a server bound to all addresses; an address cannot be rebound to
// another site). No Host at all is no browser and passes.
bool host_known(const std::string& host, const std::vector<std::string>& names, bool any_address);
