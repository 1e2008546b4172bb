// The highscore file is outside input (a sysop edits it, other nodes write
// it). Arbitrary bytes go to the line parser and, as the whole file, to the
// loader; whatever was loaded must come back unchanged through a save and a
// second load, which holds the name escape to being reversible.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "highscore/highscore.h"
#include "run/run_state.h"

namespace {

void check(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "highscore_fuzz: %s\n", what);
        std::abort();
    }
}

bool same_entries(const HighscoreTable& a, const HighscoreTable& b) {
    if (a.count != b.count) return false;
    for (int i = 0; i < a.count; ++i) {
        const HighscoreEntry &x = a.entries[i], &y = b.entries[i];
        if (std::strcmp(x.name, y.name) != 0 || x.level != y.level || x.steps != y.steps)
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/dev/shm/kistron-hs-fuzz-XXXXXX";
    char fallback[] = "/tmp/kistron-hs-fuzz-XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (dir == nullptr) dir = mkdtemp(fallback);
    if (dir == nullptr || chdir(dir) != 0) std::abort();
    std::snprintf(this_run.player_name, sizeof this_run.player_name, "Fuzz");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);

    char name[70];
    std::memset(name, '?', sizeof name);
    int16_t level = -1;
    int32_t steps = -1;
    parse_score_line(bytes.c_str(), name, &level, &steps);
    check(std::memchr(name, '\0', sizeof name) != nullptr, "name not terminated");

    FILE* file = std::fopen("kistron.scr", "wb");
    check(file != nullptr, "cannot write the input file");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);

    std::memset(&highscores, 0, sizeof highscores);
    check(load_highscores() == 1, "load failed");
    // 200 only when the player is among 200 lines read; a new player makes
    // it at most 199.
    check(highscores.count >= 1 && highscores.count <= kHighscoreSlots, "count out of range");
    check(highscores.player_index >= 0 && highscores.player_index < highscores.count,
          "player not in the table");
    for (int i = 0; i < highscores.count; ++i) {
        check(std::memchr(highscores.entries[i].name, '\0', 70) != nullptr,
              "entry name not terminated");
    }
    check(save_highscores() == 1, "save failed");
    HighscoreTable saved = highscores;
    check(load_highscores() == 1, "reload failed");
    check(same_entries(saved, highscores), "the saved list reads back differently");
    return 0;
}
