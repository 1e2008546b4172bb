// The stages the search for any solution may run, and the plan that says
// which run in what order, each with its share of the time cap.
#include "solver/stage_plan.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace solver_detail {

namespace {

// The search by pulls, alone and meeting a search forwards, ordered by
// `Weight` times the bound and ties to the deepest or shuffled.
template <int Weight, bool Shuffled>
StageOutcome backward_by(const SearchLevel& lv, const SolveLimits& limits) {
    return pull_stage(lv, limits, {Weight, Shuffled});
}
template <int Weight, bool Shuffled>
StageOutcome bidirectional_by(const SearchLevel& lv, const SolveLimits& limits) {
    return meet_stage(lv, limits, {Weight, Shuffled});
}

// The feature-space search in one of its variants.
template <FeatureSettings Settings>
StageOutcome feature_by(const SearchLevel& lv, const SolveLimits& limits) {
    return feature_stage(lv, limits, Settings);
}
constexpr FeatureSettings kShuffled{.shuffled = true};
constexpr FeatureSettings kBounded{.unadvised = 4, .bound_weight = 1};
constexpr FeatureSettings kEager{.check_all = true};
constexpr FeatureSettings kBoundedBy2{.unadvised = 2, .bound_weight = 1};
constexpr FeatureSettings kBoundedBy8{.unadvised = 8, .bound_weight = 1};
constexpr FeatureSettings kBoundedShuffled{.unadvised = 4, .bound_weight = 1, .shuffled = true};
constexpr FeatureSettings kShuffledEager{.shuffled = true, .check_all = true};
// Boxes packed, boxes on goals and floor pieces only, as the search was
// before the tunnels and the boxes out of plan.
constexpr FeatureSettings kThree{.features = 0x7};
constexpr FeatureSettings kNoRooms{.features = 0x17};
constexpr FeatureSettings kNoOutOfPlan{.features = 0xF};
constexpr FeatureSettings kExplorer{.explorer = true};
constexpr FeatureSettings kBoundedExplorer{.unadvised = 4, .bound_weight = 1, .explorer = true};
constexpr FeatureSettings kShuffledExplorer{.shuffled = true, .explorer = true};
constexpr FeatureSettings kHotspots{.hotspots = true};

// Every stage the search for any solution may run.
constexpr StageInfo kStages[] = {
    // The greedy search and the search from both ends prove few levels the
    // others do not, but fill memory as quickly as the search by pulls: at
    // 60 s beside the others they took the memory the feature-space search
    // needed, so they keep to a quarter of it each, and like the further
    // searches by pulls grow only while all together hold less than 60 %
    // of it; the first search by pulls grows until they hold 80 %, and the
    // rest is the feature-space search's, which proves most levels at 60 s
    // with at most 540 MB.
    {"optimal", optimal_stage},
    {"greedy", greedy_stage, 0.25, 0.6},
    // The search by pulls with the bound weighted 20: of the classic 90 at
    // 10 s alone it proved 34, with weight 8 32, with 60 31, but each of
    // them some levels the others did not, as did those with ties shuffled
    // (20 and 3). Beside the first the others keep to a fifth of the memory.
    {"backward", backward_by<20, false>, 1.0, 0.8},
    {"backward-8", backward_by<8, false>, 0.2, 0.6},
    {"backward-60", backward_by<60, false>, 0.2, 0.6},
    {"backward-shuffled", backward_by<20, true>, 0.2, 0.6},
    {"backward-3-shuffled", backward_by<3, true>, 0.2, 0.6},
    {"bidirectional", bidirectional_by<20, false>, 0.25, 0.6},
    {"bidirectional-shuffled", bidirectional_by<20, true>, 0.25, 0.6},
    // Its variants go other ways through the same space and prove other
    // levels, most within their first 300 MB: beside the others each keeps
    // to a quarter of the memory, and grows only while all together hold
    // less than 70 % of it.
    {"feature", feature_by<FeatureSettings{}>},
    {"feature-shuffled", feature_by<kShuffled>, 0.25, 0.7, true, 0.5},
    {"feature-bound", feature_by<kBounded>, 0.25, 0.7, true, 0.5},
    {"feature-bound-2", feature_by<kBoundedBy2>, 0.25, 0.7},
    {"feature-bound-8", feature_by<kBoundedBy8>, 0.25, 0.7},
    {"feature-bound-shuffled", feature_by<kBoundedShuffled>, 0.25, 0.7},
    {"feature-eager", feature_by<kEager>, 0.25, 0.7},
    {"feature-shuffled-eager", feature_by<kShuffledEager>, 0.25, 0.7},
    {"feature-3", feature_by<kThree>, 0.25, 0.7},
    {"feature-no-rooms", feature_by<kNoRooms>, 0.25, 0.7},
    {"feature-no-out-of-plan", feature_by<kNoOutOfPlan>, 0.25, 0.7},
    // Beside the feature-space search as usually run, the explorer takes
    // other ways: it keeps to less memory, as the searches by pulls do.
    {"feature-explorer", feature_by<kExplorer>, 0.4, 0.8},
    {"feature-bound-explorer", feature_by<kBoundedExplorer>, 0.25, 0.7, true, 0.5},
    {"feature-shuffled-explorer", feature_by<kShuffledExplorer>, 0.25, 0.7},
    {"feature-hotspots", feature_by<kHotspots>, 0.25, 0.7},
    // As the search was at first: three features, every move asked, no
    // corrals proven.
    {"feature-plain", feature_by<FeatureSettings{.features = 0x7, .check_all = true}>, 0.25, 0.7,
     false},
};

// The default plan, the one that proved the most published levels: the
// stages that prove levels the others do not, all at once, each with the
// whole cap (one after another the feature-space search, then the search
// by pulls, proved fewer: a level one of them proves at once waited for the
// other's share of the cap). The first four always run; the others, which
// each prove a few levels the first four do not, as far as the machine has
// cores for them, and those left over head the reserve.
std::vector<PlannedStage> default_plan() {
    static const char* const kOrder[] = {"feature",    "backward",    "greedy",
                                         "bidirectional", "backward-8", "backward-60",
                                         "backward-shuffled", "backward-3-shuffled",
                                         "feature-bound", "feature-shuffled",
                                         "feature-bound-explorer"};
    constexpr size_t kAll = sizeof kOrder / sizeof kOrder[0];
    size_t cores = std::thread::hardware_concurrency();
    size_t n = std::clamp<size_t>(cores, 4, kAll);
    // A stage that ends on its memory share gives its thread to the next of
    // these. Alone at 45 s on the 15 classic levels that the portfolio left
    // open at 60 s, `feature` proved none of them; `feature-bound` 31, 44
    // and 77, `feature-shuffled` 30 and 52, `feature-bound-shuffled` 31 (in
    // 12 s), `feature-bound-2` 31 and 77, `feature-eager` 30. With the first
    // two started at once and these as the reserve the portfolio proved 30,
    // 52 and 77 (from the start), 31 and 44 (reserves) at 60 s; with all of
    // them reserves only 30. The explorer proved 30 and 31 in 6 s alone.
    // The explorer with the bound weighed in proved 71 in 16 s alone, which
    // no other stage proves at 60 s; started as a reserve it came too late
    // and with too little memory left, so on eleven cores and more it runs
    // from the start (71 in 3 s beside the ten others).
    static const char* const kReserve[] = {"feature-explorer",
                                           "feature-bound-shuffled",
                                           "feature-bound-2", "feature-eager",
                                           "feature-shuffled-eager", "feature-bound-8"};
    PlannedStage step{{}, 1.0};
    for (size_t k = 0; k < kAll; ++k) {
        (k < n ? step.stages : step.reserve).push_back(stage_named(kOrder[k]));
    }
    for (const char* name : kReserve) step.reserve.push_back(stage_named(name));
    return {step};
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
        std::vector<const StageInfo*> stages, reserve;
        bool sound = true;
        // Names before a "/" run at once, those after it are the reserve.
        size_t slash = std::min(names.find('/'), names.size());
        auto read_names = [&](const std::string& list, std::vector<const StageInfo*>& into) {
            for (size_t from = 0; from <= list.size();) {
                size_t plus = std::min(list.find('+', from), list.size());
                const StageInfo* stage = stage_named(list.substr(from, plus - from).c_str());
                sound = sound && stage != nullptr;
                into.push_back(stage);
                from = plus + 1;
            }
        };
        read_names(names.substr(0, slash), stages);
        if (slash < names.size()) read_names(names.substr(slash + 1), reserve);
        double share = 1.0;
        if (sound && colon != std::string::npos) {
            char* stop = nullptr;
            share = std::strtod(item.c_str() + colon + 1, &stop);
            sound = *stop == '\0' && share > 0 && share <= 1;
        }
        if (sound) plan.push_back({stages, share, reserve});
        if (!sound) {
            static bool told = false;
            if (!told) {
                std::fprintf(stderr, "KISTRON_SOLVER_STAGES: \"%s\" is no stage[+stage...][/reserve[+reserve...]][:share] (0 < share <= 1); the default stages run\n",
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
