#pragma once
// The key cue without a sampler: the same notes on a small additive sine
// voice (fundamental with two quiet overtones, a quick attack, a slow decay
// and a 0.25 s release), rendered whole into one mono buffer at the graph rate.

#include "BrimtoneAudio/KeyPhrase.hpp"

#include <vector>

namespace brimtone::audio {

// levelDB: the cue level (dB RMS); cents: the tuning, applied in full.
std::vector<float> synthesizedCue(const std::vector<KeyNote>& notes, double cents, double levelDB);

}  // namespace brimtone::audio
