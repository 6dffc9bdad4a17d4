#pragma once
// Moving an item's unpacked files into place as one step: each target is
// replaced atomically, the old files are kept aside until every target
// succeeded, and put back when one fails.

#include <QString>

#include <optional>
#include <vector>

namespace brimtone::PlacementSwap {

struct Move {
    QString source;
    QString target;
};

// Moves each source onto its target, creating missing parent folders. On
// success the replaced files are gone; on failure every target is as it was
// and the text says what went wrong.
std::optional<QString> replaceAll(const std::vector<Move>& moves);

}  // namespace brimtone::PlacementSwap
