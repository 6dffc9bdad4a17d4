#pragma once
// The comparison the file manager sorts names by: locale-aware, letter case
// ignored, runs of digits compared by their numeric value ("track 1",
// "Track 2", "track 10").

#include <QCollator>

namespace brimtone {

// A collator is not safe to share between threads; make one per sort.
QCollator standardCollator();

}  // namespace brimtone
