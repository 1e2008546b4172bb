// The stages the search for any solution may run, and the plan that says
// which run in what order, each with its share of the time cap.
#include "solver/stage_plan.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace solver_detail {

namespace {

// Every stage the search for any solution may run.
constexpr StageInfo kStages[] = {
    {"optimal", optimal_stage},
    {"greedy", greedy_stage},
    {"backward", backward_stage},
    {"bidirectional", bidirectional_stage},
    {"feature", feature_stage},
};

// The default plan, the one that proved the most published levels: the
// feature-space search, then the search by pulls, which proves a few
// levels the other does not, most of them within seconds.
std::vector<PlannedStage> default_plan() {
    return {{stage_named("feature"), 0.6}, {stage_named("backward"), 1.0}};
}

}  // namespace

const StageInfo* stage_named(const char* name) {
    for (const StageInfo& s : kStages) {
        if (std::strcmp(s.name, name) == 0) return &s;
    }
    return nullptr;
}

std::vector<PlannedStage> stage_plan() {
    const char* text = std::getenv("KISTRON_SOLVER_STAGES");
    if (!text || !*text) return default_plan();
    std::vector<PlannedStage> plan;
    std::string all = text;
    size_t at = 0;
    while (at <= all.size()) {
        size_t end = std::min(all.find(',', at), all.size());
        std::string item = all.substr(at, end - at);
        size_t colon = item.find(':');
        std::string name = item.substr(0, colon);
        const StageInfo* stage = stage_named(name.c_str());
        bool sound = stage != nullptr;
        double share = 1.0;
        if (sound && colon != std::string::npos) {
            char* stop = nullptr;
            share = std::strtod(item.c_str() + colon + 1, &stop);
            sound = *stop == '\0' && share > 0 && share <= 1;
        }
        if (sound) plan.push_back({stage, share});
        if (!sound) {
            static bool told = false;
            if (!told) {
                std::fprintf(stderr, "KISTRON_SOLVER_STAGES: \"%s\" is no stage[:share] (0 < share <= 1); the default stages run\n",
                             item.c_str());
                told = true;
            }
            return default_plan();
        }
        at = end + 1;
    }
    return plan;
}

}  // namespace solver_detail
