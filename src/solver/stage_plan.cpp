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
    // The greedy search and the search from both ends prove few levels the
    // others do not, but fill memory as quickly as the search by pulls: at
    // 60 s beside the others they took the memory the feature-space search
    // needed, so they keep to a quarter of it each.
    {"optimal", optimal_stage},
    {"greedy", greedy_stage, 0.25},
    {"backward", backward_stage},
    {"bidirectional", bidirectional_stage, 0.25},
    {"feature", feature_stage},
};

// The default plan, the one that proved the most published levels: the
// stages that prove levels the others do not, all at once, each with the
// whole cap (one after another the feature-space search, then the search
// by pulls, proved fewer: a level one of them proves at once waited for the
// other's share of the cap).
std::vector<PlannedStage> default_plan() {
    return {{{stage_named("feature"), stage_named("backward"), stage_named("greedy"),
              stage_named("bidirectional")},
             1.0}};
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
        std::string names = item.substr(0, colon);
        std::vector<const StageInfo*> stages;
        bool sound = true;
        for (size_t from = 0; from <= names.size();) {
            size_t plus = std::min(names.find('+', from), names.size());
            const StageInfo* stage = stage_named(names.substr(from, plus - from).c_str());
            sound = sound && stage != nullptr;
            stages.push_back(stage);
            from = plus + 1;
        }
        double share = 1.0;
        if (sound && colon != std::string::npos) {
            char* stop = nullptr;
            share = std::strtod(item.c_str() + colon + 1, &stop);
            sound = *stop == '\0' && share > 0 && share <= 1;
        }
        if (sound) plan.push_back({stages, share});
        if (!sound) {
            static bool told = false;
            if (!told) {
                std::fprintf(stderr, "KISTRON_SOLVER_STAGES: \"%s\" is no stage[+stage...][:share] (0 < share <= 1); the default stages run\n",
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
