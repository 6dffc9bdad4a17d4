/*
 * Two filters that the key voice chains. The first is a biquad high shelf: its coefficients are
 * fixed at construction, and its two state values make each instance mono, so stereo needs one per
 * channel. The second is a stereo reverb: both channels are summed into one input, each side runs
 * eight parallel combs into four all-passes in series, and the wet result is blended back over the
 * dry signal in place.
 */
#include "BrimtoneAudio/Filters.hpp"

#include <cmath>
#include <numbers>

namespace brimtone::audio {

HighShelf::HighShelf(double frequency, double gainDB, double rate) {
    // The shelf amplitude is the square root of the linear gain, so -2 dB gives a ≈ 0.891.
    const double a = std::pow(10.0, gainDB / 40.0);
    const double w0 = 2 * std::numbers::pi * frequency / rate;
    const double cosW = std::cos(w0);
    const double alpha = std::sin(w0) / 2 * std::numbers::sqrt2;
    const double root = 2 * std::sqrt(a) * alpha;
    const double a0 = (a + 1) - (a - 1) * cosW + root;
    b0_ = a * ((a + 1) + (a - 1) * cosW + root) / a0;
    b1_ = -2 * a * ((a - 1) + (a + 1) * cosW) / a0;
    b2_ = a * ((a + 1) + (a - 1) * cosW - root) / a0;
    a1_ = 2 * ((a - 1) - (a + 1) * cosW) / a0;
    a2_ = ((a + 1) - (a - 1) * cosW - root) / a0;
}

void HighShelf::process(float* samples, int frames) {
    for (int i = 0; i < frames; ++i) {
        const double x = samples[i];
        // Transposed direct form II: z1_ and z2_ carry state across calls, so blocks must arrive
        // in order, and reset() clears them between unrelated signals.
        const double y = b0_ * x + z1_;
        z1_ = b1_ * x - a1_ * y + z2_;
        z2_ = b2_ * x - a2_ * y;
        samples[i] = static_cast<float>(y);
    }
}

namespace {
// Freeverb's delay lengths at 44.1 kHz, and the right channel's offset.
constexpr std::array<int, 8> combLengths{1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr std::array<int, 4> allPassLengths{556, 441, 341, 225};
constexpr int stereoSpread = 23;
constexpr float inputGain = 0.015f;
constexpr float wetScale = 3.0f;
}  // namespace

// roomSize maps linearly onto comb feedback, so 0 gives 0.7, 0.5 gives 0.84 and 1 gives 0.98.
Room::Room(double roomSize, double damping, double wet, double rate)
    : feedback_(static_cast<float>(roomSize * 0.28 + 0.7)),
      damping_(static_cast<float>(damping * 0.4)),
      wet_(static_cast<float>(wet * wetScale)),
      dry_(static_cast<float>(1 - wet)) {
    // Delay lengths scale with the rate. At 48 kHz the first left comb is 1116 × 48000/44100 ≈
    // 1214 samples and the right one is 1139 → 1239, so the 23-sample offset keeps the sides
    // apart.
    const double scale = rate / 44100.0;
    for (std::size_t side = 0; side < 2; ++side) {
        const int spread = side == 0 ? 0 : stereoSpread;
        for (std::size_t i = 0; i < combs_[side].size(); ++i)
            combs_[side][i].buffer.assign(static_cast<std::size_t>((combLengths[i] + spread) * scale), 0.0f);
        for (std::size_t i = 0; i < allPasses_[side].size(); ++i)
            allPasses_[side][i].buffer.assign(static_cast<std::size_t>((allPassLengths[i] + spread) * scale), 0.0f);
    }
}

void Room::reset() {
    for (auto& side : combs_)
        for (Line& line : side) line.buffer.assign(line.buffer.size(), 0.0f), line.store = 0, line.at = 0;
    for (auto& side : allPasses_)
        for (Line& line : side) line.buffer.assign(line.buffer.size(), 0.0f), line.at = 0;
}

float Room::comb(Line& line, float input) const {
    const float output = line.buffer[line.at];
    // A one-pole low-pass in the feedback path: a higher damping_ keeps more of the previous
    // store, so the tail darkens as it repeats.
    line.store = output * (1 - damping_) + line.store * damping_;
    line.buffer[line.at] = input + line.store * feedback_;
    if (++line.at == line.buffer.size()) line.at = 0;
    return output;
}

float Room::allPass(Line& line, float input) {
    const float delayed = line.buffer[line.at];
    line.buffer[line.at] = input + delayed * 0.5f;
    if (++line.at == line.buffer.size()) line.at = 0;
    return delayed - input;
}

void Room::process(float* left, float* right, int frames) {
    for (int i = 0; i < frames; ++i) {
        // Both channels feed one input, so the left and right outputs differ only through their
        // delay lengths.
        const float input = (left[i] + right[i]) * inputGain;
        float out[2] = {0, 0};
        for (std::size_t side = 0; side < 2; ++side) {
            for (Line& line : combs_[side]) out[side] += comb(line, input);
            for (Line& line : allPasses_[side]) out[side] = allPass(line, out[side]);
        }
        left[i] = left[i] * dry_ + out[0] * wet_;
        right[i] = right[i] * dry_ + out[1] * wet_;
    }
}

}  // namespace brimtone::audio
