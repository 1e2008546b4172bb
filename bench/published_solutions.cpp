#include "published_solutions.h"

#include "import/collection.h"
#include "import/level_check.h"
#include "import/solution_files.h"

std::string check_published(const std::string& collection_text, const std::string& solutions,
                            const std::vector<NumberedRows>& levels, std::vector<Published>& out) {
    out.assign(levels.size(), Published());
    Collection c = parse_collection(collection_text);
    if (!solutions.empty()) {
        SolutionsRead read = read_solutions(solutions, c);
        if (read.result != InputRead::read) return read.fault;
    }
    for (size_t i = 0; i < levels.size(); ++i) {
        size_t at = static_cast<size_t>(levels[i].number - 1);
        if (levels[i].number < 1 || at >= c.levels.size()) continue;
        const SourceLevel& source = c.levels[at];
        // Both readers count the boards alike; the rows make sure of it.
        if (trim_rows(source.rows) != trim_rows(levels[i].rows)) continue;
        Published& p = out[i];
        p.title = source.title;
        if (source.solution.empty()) continue;
        p.given = true;
        CheckedLevel level = check_level(source.rows);
        if (!level.fault.empty()) {
            p.fault = level.fault;
            continue;
        }
        Proof proof = replay_solution(level.board, source.solution);
        p.replays = proof.fault.empty();
        p.pushes = proof.pushes;
        p.fault = proof.fault;
    }
    return "";
}

bool false_unsolvable(const Published& p, const std::string& status) {
    return p.replays && status == "unsolvable";
}

std::string published_note(const Published& p, const std::string& status) {
    if (!p.given) return "";
    if (false_unsolvable(p, status))
        return "[FALSE \"unsolvable\": its solution replays, " + std::to_string(p.pushes) + " pushes]";
    if (p.replays) return "[its solution replays, " + std::to_string(p.pushes) + " pushes]";
    return "[its solution does not replay: " + p.fault + "]";
}
