#pragma once
// True peak of decoded audio in dBTP: every channel oversampled through a
// polyphase windowed-sinc interpolator, never below the sample peak.
//
// In:  DecodedAudio at its source rate.
// Out: dBTP of the loudest channel; minus infinity for no channels or silence.

#include "BrimtoneCore/DecodedAudio.hpp"

#include <cstddef>
#include <vector>

namespace brimtone::TruePeak {

constexpr int tapsPerPhase = 32;
constexpr double kaiserBeta = 8.0;
constexpr std::size_t chunkLength = 65536;  // input samples convolved at a time
constexpr double doubleRateHz = 88200.0;    // from here on oversample 2 times, below it 4 times
constexpr double plainRateHz = 176400.0;    // from here on the samples themselves suffice

// 4 below 88.2 kHz, 2 below 176.4 kHz, else 1 (no oversampling).
int oversamplingFactor(double sampleRate);

// One list of tapsPerPhase taps per phase, each in reverse order, for factor
// 2 or more; empty for a factor below 2.
std::vector<std::vector<float>> polyphaseFilter(int factor);

// The largest absolute value of the channel oversampled `factor` times
// (the plain sample peak for a factor below 2); 0 for an empty channel.
float channelPeak(const std::vector<float>& samples, int factor);

double measure(const DecodedAudio& audio);

}  // namespace brimtone::TruePeak
