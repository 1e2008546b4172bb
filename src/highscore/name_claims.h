// Names that web visitors have claimed for their browser. A board
// authenticates its callers; a web page does not, so a name typed on the web
// belongs to the browser that first played under it: the browser keeps a
// random secret, and "kistron.claims" beside the list keeps, for each
// claimed name, only a hash of that secret. The list's own file and format
// stay as they are.
//
// The file has one line a claim, "<name>,<hash>\r\n", the name in the list's
// escaped form, the hash as the web front door hands it in (hex). It is read
// and replaced under the list's lock, atomically, with the list's mode and
// group.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "highscore/highscore.h"

inline constexpr char kClaimsFileName[] = "kistron.claims";
// A web server open to anyone must not let visitors grow the file without
// end; past this many claims new names are refused.
inline constexpr int kMaxClaims = 20000;

enum class ClaimAnswer {
    yours,        // claimed before with this hash
    claimed_now,  // a new name, now claimed with this hash
    another,      // claimed with another browser's hash
    board_name,   // in the list but never claimed: a board caller's name
    failed,       // the list or the claims file could not be read or written
};

struct ClaimResult {
    ClaimAnswer answer;
    std::string fault;  // for failed: the path and the cause
};

// Claims `name` (CP437, cut to what an entry holds) for the browser whose
// secret has the hash `secret_hash`.
ClaimResult claim_name(const std::string& name, const std::string& secret_hash);

// Lets go of the claim on `name`, so the next browser to play it claims it
// anew. `found` tells whether there was one.
ClaimResult release_claim(const std::string& name, bool* found);

// The claimed names, in file order.
ClaimResult claimed_names(std::vector<std::string>* names);

// The file's form, for the store and its fuzz target: the claims of a
// file's text (a line without a comma and a hash is skipped), and the text
// for claims; each name reads back as written.
struct NameClaim {
    std::string name;  // as the list holds it
    std::string hash;
};
std::vector<NameClaim> parse_claims(std::string_view text);
std::string claims_text(const std::vector<NameClaim>& claims);
