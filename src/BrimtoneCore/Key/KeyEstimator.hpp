#pragma once
// Tuning and musical key of a mono signal (the 22,050 Hz working copy).
//
// analyze: 8192-point Hann frames every 4096 samples -> magnitude spectra ->
//   tuning from the spectral peaks -> percussive energy suppressed by median
//   filtering -> 69 semitones (E1...C7) by non-negative least squares against a
//   harmonic dictionary -> two pitch-class profiles per frame (all notes; bass).
// estimate: profiles summed into evidence, the 24 keys scored against a fixed
//   linear model, cross-checked on windows of the file, key sections attached.

#include "BrimtoneCore/Key/KeyReading.hpp"
#include "BrimtoneCore/Key/MusicalKey.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace brimtone::KeyEstimator {

using PitchProfile = std::array<float, 12>;  // index 0 = C ... 11 = B

// Samples of the working copy from one frame to the next.
inline constexpr std::size_t frameHop = 4096;

struct Chroma {
    std::vector<PitchProfile> notes;  // per frame, over all 69 semitones
    std::vector<PitchProfile> bass;   // per frame, over the lowest 28 semitones
};

struct Evidence {
    std::array<double, 12> notes{};
    std::array<double, 12> bass{};
};

struct Analysis {
    double tuning = 0;  // cents from A = 440 Hz, -50...+50
    Chroma chroma;
};

// Magnitude spectra of all frames, frame after frame.
struct Spectra {
    std::size_t bins = 0;           // per frame
    std::vector<float> magnitudes;  // frames x bins

    std::size_t frameCount() const { return bins == 0 ? 0 : magnitudes.size() / bins; }
    float* frame(std::size_t t) { return magnitudes.data() + t * bins; }
    const float* frame(std::size_t t) const { return magnitudes.data() + t * bins; }
};

// The weights of the key model for one mode; index i = i semitones above the tonic.
struct ModeModel {
    std::array<double, 12> notes;
    std::array<double, 12> bass;
};
const ModeModel& model(Mode mode);

struct RankedKey {
    MusicalKey key;
    double score = 0;
};

Analysis analyze(const std::vector<float>& samples, double sampleRate);
// Absent when the chroma holds no positive note energy.
std::optional<KeyReading> estimate(const Chroma& chroma, double frameRate);
// Key changes over the file; empty unless two keys each hold a long stretch.
std::vector<KeySection> sections(const Chroma& chroma, double frameRate, const MusicalKey& home);

// What a reading of `frames` chroma frames at `frameRate` can hold, for
// checking one that was stored.
// The windows its confidence compares at most; never fewer for more frames.
std::int64_t crossCheckWindows(std::size_t frames, double frameRate);
// Sections come only from chroma at least this long, in frames.
std::size_t fewestSectionedFrames(double frameRate);
// The shortest section, in frames.
std::size_t shortestSectionFrames(std::size_t frames);

// The steps, exposed for the key sections and for tests.
Spectra harmonicPart(Spectra spectra, std::size_t lowBin, std::size_t highBin);
Chroma transcribe(const Spectra& spectra, std::size_t lowBin, std::size_t highBin, double binHz, double reference);
std::array<double, 12> summed(std::span<const PitchProfile> frames);
// Frames first ... end - 1.
Evidence evidence(const Chroma& chroma, std::size_t first, std::size_t end);
double score(const MusicalKey& key, const Evidence& evidence);
// All 24 keys, best first; equal scores keep the order of MusicalKey::all().
std::array<RankedKey, 24> rank(const Evidence& evidence);

}  // namespace brimtone::KeyEstimator
