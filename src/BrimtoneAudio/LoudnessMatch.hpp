#pragma once
// The loudness match: every track plays at a common loudness, never raised so
// far that its true peak passes the ceiling; lowering is never limited.

#include <optional>

namespace brimtone::audio::LoudnessMatch {

inline constexpr double targetLUFS = -16.0;
inline constexpr double ceilingDBTP = -1.0;
inline constexpr double lowestTrimDB = -96.0;
inline constexpr double highestTrimDB = 24.0;

// The match gain in dB for a track's integrated loudness and true peak; 0 without
// a loudness. A loudness that is not a finite number counts as none, and a true
// peak that is not finite leaves no headroom.
double gain(std::optional<double> integrated, double truePeak);

// The gain the trim applies: the match gain within the trim's range.
double trim(double gainDB);

}  // namespace brimtone::audio::LoudnessMatch
