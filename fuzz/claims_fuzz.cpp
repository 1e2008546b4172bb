// The web claims file is outside input (a sysop may edit it, a disk may cut
// it short). Whatever it holds is read without a fault, and the claims read
// come back the same through the store's own writing and a second reading,
// so no claim changes owner by being rewritten.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "highscore/name_claims.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<NameClaim> first = parse_claims(std::string_view(reinterpret_cast<const char*>(data), size));
    std::vector<NameClaim> again = parse_claims(claims_text(first));
    bool same = first.size() == again.size();
    for (size_t i = 0; same && i < first.size(); ++i)
        same = first[i].name == again[i].name && first[i].hash == again[i].hash;
    if (!same) {
        std::fprintf(stderr, "claims_fuzz: a claim changed through writing and reading\n");
        std::abort();
    }
    return 0;
}
