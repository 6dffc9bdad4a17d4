// Renaming files: each file moves without replacing another, and its track
// and its cache entry follow it, so the reading stays without a new analysis.
#include "Brimtone/Model/Library.hpp"

#include "Brimtone/Platform/FileMove.hpp"
#include "Brimtone/Platform/FolderAccess.hpp"
#include "BrimtoneCore/Analyzer.hpp"

#include <algorithm>

namespace brimtone {

namespace fs = std::filesystem;

// Plans are carried out in order, and any plan not ready is skipped. A permission error records
// the source's folder and keeps the plan, so it can be retried once access is granted. Any other
// error is only counted.
Library::RenameOutcome Library::applyRenames(const std::vector<RenamePlan>& plans) {
    RenameOutcome outcome;
    for (const auto& plan : plans) {
        if (plan.status != RenamePlan::Status::ready) continue;
        const auto error = rename(plan.source, plan.destination);
        if (!error) outcome.done.push_back({plan.source, plan.destination});
        else if (FileMove::isPermissionError(error)) {
            outcome.blockedFolders.insert(plan.source.parent_path());
            outcome.refused.push_back(plan);
        } else ++outcome.failures;
    }
    return outcome;
}

std::error_code Library::rename(const fs::path& from, const fs::path& to) {
    // The fingerprint is taken before the move, while the source path still exists. The cache
    // entry follows only when both fingerprints can be read.
    const auto before = AnalysisCache::Fingerprint::of(from);
    if (const auto error = services().move(from, to)) return error;
    for (const auto& track : tracks_) {
        // Only the first listed track at this path is pointed at the new place.
        if (track->url() != from) continue;
        track->setURL(to);
        break;
    }
    if (before)
        if (const auto after = AnalysisCache::Fingerprint::of(to))
            environment_.cache.move(*before, *after, environment_.options(), Analyzer::version);
    return {};
}

int Library::revertRenames(const std::vector<RenamePair>& pairs) {
    // The move itself refuses a name taken since, so nothing is overwritten.
    int notPutBack = 0;
    // Undoing last first unwinds chains. If a went to b and then c went to a, c must leave a
    // before b can return to a.
    for (auto pair = pairs.rbegin(); pair != pairs.rend(); ++pair)
        if (rename(pair->to, pair->from)) ++notPutBack;
    return notPutBack;
}

bool Library::requestAccess(const std::set<fs::path>& folders) {
    if (folders.empty()) return true;
    std::vector<fs::path> ordered(folders.begin(), folders.end());
    // The folders are ordered by their native strings, which is not the set's own path order.
    std::sort(ordered.begin(), ordered.end(),
              [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
    return services().folderAccess->request(ordered);
}

}  // namespace brimtone
