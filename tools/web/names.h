// Whose name a web visitor plays under. Behind a web server that
// authenticates its users, the name comes from a header that server sets,
// believed only from the addresses it connects from. Otherwise the visitor
// types a name at the door's own prompt, and it belongs to the browser that
// first played it (highscore/name_claims.h): the page keeps a random secret,
// the door directory only a hash of it.
#pragma once

#include <libwebsockets.h>

#include <string>
#include <vector>

// The name prompt's line, edited as the door's own prompt edits it: the
// printable ASCII bytes up to 99, Backspace or DEL taking the last one back,
// CR ending the line. `echo` gets what the visitor's terminal is to show.
struct NameLine {
    std::string typed;
    bool done = false;
};
void feed_name_line(NameLine& line, unsigned char byte, std::string* echo);
// The finished line as the door trims a name: blanks at the end dropped, but
// never the first character. Empty for a line of nothing but Enter.
std::string finished_name(const NameLine& line);

// A new secret for a browser: 32 bytes from the system's random source, in
// hex. Empty if none could be had.
std::string new_secret();
// The hash the door directory keeps for a secret in hex, or empty for
// anything that is not a secret of ours.
std::string secret_hash(const std::string& secret);

// True when `peer` (a numeric address as lws gives it) is one of `trusted`;
// an empty list trusts loopback only.
bool trusted_peer(const std::string& peer, const std::vector<std::string>& trusted);
// The value of the request header `name` ("X-Remote-User"), or empty.
std::string request_header(lws* wsi, const std::string& name);
// A name from the header as the door gets it: blanks around it dropped;
// empty when it holds a control character or nothing else.
std::string header_name(const std::string& value);
