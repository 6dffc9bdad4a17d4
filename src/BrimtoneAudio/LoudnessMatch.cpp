/*
 * Works out the match gain: it lowers toward targetLUFS without limit, raises only as far as the
 * true peak's room under ceilingDBTP, and trim clamps a gain to its range.
 */
#include "BrimtoneAudio/LoudnessMatch.hpp"

#include <algorithm>
#include <cmath>

namespace brimtone::audio::LoudnessMatch {

double gain(std::optional<double> integrated, double truePeak) {
    if (!integrated || !std::isfinite(*integrated)) return 0;
    const double want = targetLUFS - *integrated;
    if (want < 0) return want;
    const double room = ceilingDBTP - truePeak;
    const double headroom = std::isfinite(truePeak) && room >= 0 ? room : 0.0;
    // For example, loudness -20 and peak -2 give a want of 4 and a room of 1, so the result is 1.
    return std::min(headroom, want);
}

double trim(double gainDB) { return std::clamp(gainDB, lowestTrimDB, highestTrimDB); }

}  // namespace brimtone::audio::LoudnessMatch
