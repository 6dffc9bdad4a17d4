#pragma once
// The tempo of a file from its mono 22,050 Hz working copy: a multi-band onset
// envelope, tempograms (tempo spectra of stretches of that envelope), tempo
// candidates weighted by a prior that favours 78-152 BPM, tempo sections, and
// the whole-file reading with its runner-up and confidence.
//
// In:  onsetEnvelope(samples, sampleRate), then estimate(envelope, range).
// Out: a TempoReading, or nothing when the signal is too short or has no pulse.
// Pure functions; every call makes its own spectrum workspaces.

#include "BrimtoneCore/Tempo/TempoReading.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace brimtone::TempoEstimator {

// The onset envelope's spectrum frames, in samples of the working copy.
inline constexpr std::size_t onsetFrameLength = 1024;
inline constexpr std::size_t onsetHopLength = 256;
// An onset shows 0.7 of the way into its spectrum frame; beat times are moved
// back by that much, in envelope frames.
inline constexpr double beatOffsetFrames = 0.7 * onsetFrameLength / onsetHopLength;

struct OnsetEnvelope {
    std::vector<std::vector<float>> bands;  // retained bands' onset strength, low band first, one length
    double rate = 0;                        // frames per second: sample rate / onsetHopLength

    std::size_t frameCount() const { return bands.empty() ? 0 : bands.front().size(); }
};

// Envelope frames lower up to, not including, upper.
struct FrameRange {
    std::size_t lower = 0;
    std::size_t upper = 0;
};

struct Tempogram {
    std::vector<float> magnitudes;  // summed band magnitude spectra, n/2 values
    double binWidth = 0;            // Hz per element: envelope rate / n

    // Transform buffers kept from one tempogram to the next of a run of them,
    // so that a search over many windows does not map fresh pages for each.
    class Workspace {
    public:
        Workspace();
        ~Workspace();
        Workspace(const Workspace&) = delete;
        Workspace& operator=(const Workspace&) = delete;

    private:
        friend struct Tempogram;
        struct Buffers;
        std::map<std::size_t, std::unique_ptr<Buffers>> bySize_;
    };

    Tempogram() = default;
    // resolution: the smallest transform size; sizes stop at 2^22 points.
    Tempogram(const OnsetEnvelope& envelope, FrameRange frames, std::size_t resolution);
    Tempogram(const OnsetEnvelope& envelope, FrameRange frames, std::size_t resolution, Workspace& workspace);

    // Linear interpolation between elements; 0 outside the spectrum.
    double magnitude(double hz) const;
};

struct Candidate {
    double bpm = 0;    // refined tempo
    double score = 0;  // harmonic score x tempo prior
    double raw = 0;    // harmonic score alone
};

inline constexpr std::size_t wholeResolution = std::size_t{1} << 20;
inline constexpr std::size_t checkResolution = std::size_t{1} << 17;
inline constexpr std::size_t windowResolution = std::size_t{1} << 16;

// No bands under one spectrum frame or for flat bands. The flux is 0 outside
// stretches where the sound changes often enough to carry a pulse (judged the
// same at any gain), so a steady tone, chord or noise, held or faded, has none.
OnsetEnvelope onsetEnvelope(const std::vector<float>& samples, double sampleRate);
// One value per frame: 1.5 x the first retained band plus the others.
std::vector<float> combinedOnsets(const OnsetEnvelope& envelope);

// S(x) = M(f) + 0.5 M(2f) + 0.25 M(4f) + 0.5 M(f/2), f = x / 60.
double harmonicScore(const Tempogram& tempogram, double bpm);
// 1 from 78 to 152 BPM, a Gaussian in octaves (sigma 0.12) outside.
double tempoPrior(double bpm);
// The best-scoring tempo within around +- width (0.005 BPM steps), snapped to
// a whole or half BPM that scores nearly as well.
double refine(const Tempogram& tempogram, double around, double width);
// Harmonic-score peaks inside the range, best prior-weighted score first.
std::vector<Candidate> candidates(const Tempogram& tempogram, const TempoRange& range);
// The top candidate when it stands clearly above the range's median score.
std::optional<double> pulse(const Tempogram& tempogram, const TempoRange& range);
// The time in seconds of the beat grid at bpm that best fits the onsets over the frames.
std::optional<double> beatPhase(const OnsetEnvelope& envelope, double bpm, FrameRange frames);

// Empty, or at least two contiguous sections covering the envelope.
std::vector<TempoSection> sections(const OnsetEnvelope& envelope, double global, const TempoRange& range);
std::vector<TempoSection> sections(const OnsetEnvelope& envelope, double global, const TempoRange& range,
                                   Tempogram::Workspace& workspace);

std::optional<TempoReading> estimate(const OnsetEnvelope& envelope, const TempoRange& range);

// What a reading of an envelope of `frames` frames at `rate` frames per second
// can hold, for checking one that was stored.
// The windows its confidence compares at most; never fewer for more frames.
std::int64_t crossCheckWindows(std::size_t frames, double rate);
// Sections come only from an envelope at least this long, in frames.
std::size_t fewestSectionedFrames(double rate);
// The shortest section, in frames.
std::size_t shortestSectionFrames(std::size_t frames, double rate);
// Every tempo a reading searched in `searched` holds (main, runner-up and
// sections' tempos) lies within an octave of it: candidates are found in the
// range, and a section's tempo is a window's pulse folded to within half an
// octave of the main one (then refined by at most 1.5 % or half a BPM), or its
// half or double inside the range.
TempoRange writtenTempos(const TempoRange& searched);

}  // namespace brimtone::TempoEstimator
