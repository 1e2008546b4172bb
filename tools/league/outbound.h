// A BinkleyTerm-style outbound as FidoNet mailers such as binkd keep it: for
// each node a flow file named by its net and node in hex ("00f00064.flo" for
// net 240, node 100) listing the files to send, one path a line, "^" before
// a path telling the mailer to delete the file once it is sent. A
// busy flag ".bsy" beside it is held while the flow file is changed, as
// the mailer holds it during a session with that node.
#pragma once

#include <string>

namespace league {

struct FtnAddress {
    int zone = 0, net = 0, node = 0, point = 0;
};

// "zone:net/node", ".point" and "@domain" optional (the domain is not
// used: the outbound named in the league file is the domain's).
bool parse_address(const std::string& text, FtnAddress* address);
std::string address_text(const FtnAddress& address);

// The flow file for `to` in the outbound `base` whose own zone is
// `base_zone`: base/NNNNnnnn.?lo, another zone in base.zzz, a point in
// NNNNnnnn.pnt/0000pppp.?lo; `flavour` is the first letter of the extension.
std::string flow_file_path(const std::string& base, int base_zone, const FtnAddress& to, char flavour);

enum class AttachResult { attached, busy, failed };

// Lists `file` (an absolute path) in the flow file, to be deleted once
// sent, unless some flow file of that node's flavour lists it already;
// under the node's busy flag, waited for at most `wait_ms`. On failure
// `why` says what went wrong.
AttachResult attach_file(const std::string& flow_file, const std::string& file, int wait_ms,
                         std::string* why);

}  // namespace league
