#pragma once
// The one rate the audition graph runs at: every source is resampled to it,
// clicks and cues are made at it, and its frame counter is the graph's clock.

namespace brimtone::audio {

inline constexpr int graphRate = 48000;  // Hz, float stereo

inline constexpr long long framesOf(double seconds) { return static_cast<long long>(seconds * graphRate); }

}  // namespace brimtone::audio
