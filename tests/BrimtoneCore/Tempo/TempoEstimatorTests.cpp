/*
 * Checks the tempo estimator end to end and piece by piece: the onset envelope's frame count, band
 * count and rate, the tempogram's transform size and interpolation, the tempo prior, the beat
 * phase, sections and the whole reading. The sounds are click trains and drums from the fixtures,
 * plus held and softly pulsed sounds from SustainedSounds.hpp, each first brought to the working
 * rate. Held sounds must give no reading and no envelope bands, while pulses, soft or sharp, must
 * read their tempo with high confidence at 0, -20 and -40 dB. Several tests rely on frame counts
 * following (samples - 1024) / 256 + 1.
 */
#include "BrimtoneCore/Analyzer.hpp"
#include "BrimtoneCore/Tempo/TempoEstimator.hpp"
#include "BrimtoneCore/Tones.hpp"
#include "SustainedSounds.hpp"
#include "TempoFixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace brimtone {
namespace {

using namespace tempofixtures;
using TempoEstimator::FrameRange;
using TempoEstimator::OnsetEnvelope;
using TempoEstimator::Tempogram;

// 30 ms is about 2.6 envelope frames at 86.13 frames a second.
constexpr double firstBeatTolerance = 0.030;
// The fixtures' beats are expected to start at 0.1 s, the same offset the sustained sounds default
// to.
constexpr double fixtureFirstBeat = 0.1;

// Runs the whole path, samples to envelope to reading, in the automatic range unless told
// otherwise.
std::optional<TempoReading> estimateOf(const std::vector<float>& samples, TempoRange range = TempoRange::automatic) {
    return TempoEstimator::estimate(TempoEstimator::onsetEnvelope(samples, workingRate), range);
}

// Samples that make an envelope of exactly `frames` frames.
std::vector<float> trimmedToFrames(std::vector<float> samples, std::size_t frames) {
    // Inverts frames = (size - 1024) / 256 + 1. For 173 frames that is 172 * 256 + 1024 = 45056
    // samples. Sounds shorter than that are padded with zeros.
    samples.resize((frames - 1) * 256 + 1024);
    return samples;
}

// Where no bands are expected, the frame count is expected to be zero too, so the 1024-sample
// case, which would make one frame, still reports none.
TEST(TempoEstimatorEnvelope, FramesBandsAndRate) {
    struct Case {
        const char* name;
        std::vector<float> samples;
        std::size_t bands, frames;
    };
    std::vector<float> clicks = clickTrain(120, 4);
    // A low sine plus clicks: the steady sine is flat in the low band, which is dropped.
    std::vector<float> sineAndClicks(clicks);
    for (std::size_t i = 0; i < sineAndClicks.size(); ++i)
        sineAndClicks[i] +=
            static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 80 * static_cast<double>(i) / workingRate));
    // The low-sine-and-clicks mix is built here but is not in the cases below.
    const Case cases[] = {
        {"1023 samples", std::vector<float>(1023, 0.1f), 0, 0},
        {"1024 samples: one frame of zero flux", clickTrain(120, 1024 / workingRate, 0.01), 0, 0},
        {"silence", std::vector<float>(44100, 0.0f), 0, 0},
        {"clicks", clicks, 5, (clicks.size() - 1024) / 256 + 1},
    };
    for (const auto& c : cases) {
        OnsetEnvelope envelope = TempoEstimator::onsetEnvelope(c.samples, workingRate);
        // 86.1328125 * 256 = 22050: one frame per 256-sample hop at that sample rate. It is
        // compared exactly, so it must come out as that exact double.
        EXPECT_EQ(envelope.rate, 86.1328125) << c.name;
        EXPECT_EQ(envelope.bands.size(), c.bands) << c.name;
        // For the clicks case this is the frame formula used throughout: (size - 1024) / 256 + 1.
        EXPECT_EQ(envelope.frameCount(), c.frames) << c.name;
        // The combined onset curve must have one value per frame, including zero values when there
        // are no frames.
        EXPECT_TRUE(TempoEstimator::combinedOnsets(envelope).size() == c.frames) << c.name;
    }
}

// The magnitude count is not simply half the resolution: 20,000 frames at 2^16 yield 65536
// magnitudes. Only the resulting sizes are pinned here.
TEST(TempoEstimatorTempogram, TransformSizeAndMagnitudeEdges) {
    OnsetEnvelope envelope = TempoEstimator::onsetEnvelope(clickTrain(120, 240), workingRate);
    struct Case {
        const char* name;
        FrameRange frames;
        std::size_t resolution, magnitudes;
    };
    const Case cases[] = {
        {"100 frames at 2^16", {0, 100}, TempoEstimator::windowResolution, 32768},
        {"20,000 frames at 2^16", {100, 20100}, TempoEstimator::windowResolution, 65536},
        {"whole file at 2^20", {0, envelope.frameCount()}, TempoEstimator::wholeResolution, 524288},
    };
    for (const auto& c : cases) {
        Tempogram tempogram(envelope, c.frames, c.resolution);
        EXPECT_EQ(tempogram.magnitudes.size(), c.magnitudes) << c.name;
        // The bin width is the envelope rate over the transform length, twice the magnitude count.
        // For 32768 magnitudes that is 86.1328125 / 65536 ≈ 0.00131 Hz, about 0.079 BPM per bin.
        EXPECT_DOUBLE_EQ(tempogram.binWidth, envelope.rate / static_cast<double>(2 * c.magnitudes)) << c.name;
    }

    Tempogram ramp;
    ramp.magnitudes = {1, 3, 5, 7};
    ramp.binWidth = 0.5;
    EXPECT_EQ(ramp.magnitude(0), 1);
    // Frequency 0.25 is bin 0.5 at a width of 0.5, halfway between 1 and 3, giving 2. Likewise
    // 1.25 is bin 2.5, halfway between 5 and 7, giving 6.
    EXPECT_EQ(ramp.magnitude(0.25), 2);
    EXPECT_EQ(ramp.magnitude(1.25), 6);
    EXPECT_EQ(ramp.magnitude(1.5), 0);  // the last element has no right neighbour
    // Negative frequencies fall before the first bin and read as zero.
    EXPECT_EQ(ramp.magnitude(-0.5), 0);

    Tempogram silent;
    silent.magnitudes.assign(1024, 0.0f);
    silent.binWidth = 0.01;
    // An all-zero tempogram must yield neither candidates nor a pulse, rather than picking an
    // arbitrary bin.
    EXPECT_TRUE(TempoEstimator::candidates(silent, TempoRange::automatic).empty());
    EXPECT_EQ(TempoEstimator::pulse(silent, TempoRange::automatic), std::nullopt);
}

// The expected values agree with a Gaussian in octaves away from the flat 78 to 152 band, with a
// width of 0.12 octave.
TEST(TempoEstimatorTempogram, PriorFavours78To152) {
    EXPECT_EQ(TempoEstimator::tempoPrior(78), 1);
    EXPECT_EQ(TempoEstimator::tempoPrior(152), 1);
    // 304 is one octave above 152, so the weight is exp(-0.5 / 0.12²), about 8e-16. Hence the
    // absolute tolerance of 1e-18.
    EXPECT_NEAR(TempoEstimator::tempoPrior(304), std::exp(-0.5 / (0.12 * 0.12)), 1e-18);
    // log2(174 / 152) ≈ 0.195 octave, so exp(-0.5 * (0.195 / 0.12)²) ≈ exp(-1.32) ≈ 0.267.
    EXPECT_NEAR(TempoEstimator::tempoPrior(174), 0.2667, 1e-3);
}

TEST(TempoEstimatorBeatPhase, NoPhaseWithoutRoomOrTempo) {
    OnsetEnvelope envelope = TempoEstimator::onsetEnvelope(clickTrain(120, 10), workingRate);
    // A one-frame range leaves no room to place a beat.
    EXPECT_EQ(TempoEstimator::beatPhase(envelope, 120, {10, 11}), std::nullopt);
    EXPECT_EQ(TempoEstimator::beatPhase(envelope, 0, {0, 500}), std::nullopt);
    // 60 / 2600 ≈ 0.023 s, about 1.99 frames at 86.13 frames a second.
    EXPECT_EQ(TempoEstimator::beatPhase(envelope, 2600, {0, 500}), std::nullopt);  // under two frames a beat
    EXPECT_EQ(TempoEstimator::beatPhase(OnsetEnvelope{}, 120, {0, 500}), std::nullopt);
    // The frame range runs far past the envelope's end, yet the phase is still expected, found
    // from the frames that exist.
    auto phase = TempoEstimator::beatPhase(envelope, 120, {0, 100000});  // clamped to the envelope
    ASSERT_TRUE(phase);
    EXPECT_NEAR(*phase, fixtureFirstBeat, firstBeatTolerance);
}

TEST(TempoEstimator, SteadyRhythmsReadExactly) {
    struct Case {
        const char* name;
        std::vector<float> samples;
        double bpm;
    };
    const Case cases[] = {
        {"clicks at 90", clickTrain(90, 30), 90},
        {"drums at 90", drums({{90, 30}}), 90},
        {"clicks at 120", clickTrain(120, 30), 120},
        {"drums at 120", drums({{120, 30}}), 120},
        {"clicks at 128", clickTrain(128, 30), 128},
        {"drums at 128", drums({{128, 30}}), 128},
        {"clicks at 140", clickTrain(140, 30), 140},
        {"drums at 140", drums({{140, 30}}), 140},
        {"steady drums, two minutes", drums({{120, 120}}), 120},
    };
    for (const auto& c : cases) {
        auto reading = estimateOf(c.samples);
        ASSERT_TRUE(reading) << c.name;
        // The tempo is compared with EXPECT_EQ, so the estimator must return these integral values
        // exactly, not merely values near them.
        EXPECT_EQ(reading->bpm, c.bpm) << c.name;
        EXPECT_EQ(reading->confidence.level, Confidence::Level::high) << c.name;
        EXPECT_TRUE(reading->sections.empty()) << c.name;
        ASSERT_TRUE(reading->firstBeat) << c.name;
        EXPECT_NEAR(*reading->firstBeat, fixtureFirstBeat, firstBeatTolerance) << c.name;
        // An alternative tempo and its relation must be present or absent together.
        EXPECT_EQ(reading->alternative.has_value(), reading->alternativeRelation.has_value()) << c.name;
    }
}

// Steady sounds as a 44.1 kHz file gives them, through the working copy.
constexpr double fileRate = 44100;

// Three sines at -12 dB, roughly a C major triad, shaped by a linear fade. At t = 1 s with a 2 s
// fade in, the gain is 0.5.
std::vector<float> chordWithFades(double seconds, double fadeIn, double fadeOut) {
    std::vector<float> mix(static_cast<std::size_t>(seconds * fileRate), 0.0f);
    for (double frequency : {261.63, 329.63, 392.00}) {
        const auto tone = tones::sine(frequency, fileRate, seconds, -12);
        for (std::size_t i = 0; i < mix.size(); ++i) mix[i] += tone[i];
    }
    for (std::size_t i = 0; i < mix.size(); ++i) {
        const double t = static_cast<double>(i) / fileRate;
        // The smaller of the fade-in and fade-out ramps wins, and the clamp holds it to 1 through
        // the middle. A zero fade length would divide by zero, so callers pass positive fades.
        mix[i] *= static_cast<float>(std::clamp(std::min(t / fadeIn, (seconds - t) / fadeOut), 0.0, 1.0));
    }
    return mix;
}

// A tone whose level jumps on every beat and decays until the next.
std::vector<float> pulsedTone(double frequency, double bpm, double seconds) {
    // Built directly at the working rate, so it skips the working-copy step the other sounds take.
    auto tone = tones::sine(frequency, workingRate, seconds);
    for (std::size_t i = 0; i < tone.size(); ++i) {
        // Beats fall at 0, 60/bpm, and so on. The level jumps to 0.7 and decays toward 0.2: at 120
        // BPM it is about 0.201 by the next beat.
        const double sinceBeat = std::fmod(static_cast<double>(i) / workingRate, 60 / bpm);
        tone[i] *= static_cast<float>(0.2 + 0.5 * std::exp(-sinceBeat * 12));
    }
    return tone;
}

std::vector<float> mixed(std::vector<float> a, const std::vector<float>& b) {
    // Sums only the overlap. The result keeps a's length, and any extra samples in b are dropped.
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) a[i] += b[i];
    return a;
}

TEST(TempoEstimator, SteadySoundsHaveNoPulseWhileOnsetsKeepTheirs) {
    struct Case {
        const char* name;
        std::vector<float> samples;  // at the working rate
        std::optional<double> bpm;   // none: no reading
    };
    // Converts a 44.1 kHz sound to the working rate, as a loaded file would be.
    const auto working = [](const std::vector<float>& samples) { return Analyzer::workingCopy(samples, fileRate); };
    const auto chord = chordWithFades(30, 2, 3);
    // The drums case layers 30 s of drums over the 30 s chord, so the pulse sits on a steady
    // background from start to end.
    const Case cases[] = {
        {"997 Hz sine", working(tones::sine(997, fileRate, 20, -1)), std::nullopt},
        {"440 Hz sine", working(tones::sine(440, fileRate, 20, -1)), std::nullopt},
        {"held chord faded in and out", working(chordWithFades(20, 2, 3)), std::nullopt},
        {"DC", working(std::vector<float>(static_cast<std::size_t>(20 * fileRate), 0.5f)), std::nullopt},
        {"pink noise", working(sustained::pinkNoise(20)), std::nullopt},
        {"clicks at 120", clickTrain(120, 20), 120},
        {"440 Hz tone pulsing at 120", pulsedTone(440, 120, 20), 120},
        {"drums at 120 over the held chord", mixed(working(chord), drums({{120, 30}})), 120},
    };
    for (const auto& c : cases) {
        auto reading = estimateOf(c.samples);
        if (!c.bpm) {
            // The message after << is only evaluated when the expectation fails, which is when a
            // reading exists, so dereferencing it there is valid.
            EXPECT_FALSE(reading) << c.name << " reads " << reading->bpm;
            // Beyond giving no reading, a steady sound must leave no envelope bands at all.
            EXPECT_TRUE(TempoEstimator::onsetEnvelope(c.samples, workingRate).bands.empty()) << c.name;
            continue;
        }
        ASSERT_TRUE(reading) << c.name;
        EXPECT_EQ(reading->bpm, *c.bpm) << c.name;
        EXPECT_EQ(reading->confidence.level, Confidence::Level::high) << c.name;
    }
}

// The same sound at 0, -20 and -40 dB: whether it has a pulse, and which, does
// not depend on its level. Held sounds have none, however they start or end;
// a pulse with no sharp attack reads its tempo. A held note with vibrato has
// no pulse either: its pitch swings at 5 Hz or faster, not a beat; nor have two
// sines beating once or twice a second, nor a pad whose voices are detuned,
// while a soft kick under such a pad keeps its pulse. Its beating leaves some
// flux between the kicks, so in a few seconds the tempo is read less closely.
TEST(TempoEstimator, SteadySoundsHaveNoPulseAndSoftPulsesKeepTheirsAtAnyGain) {
    using sustained::arpeggioOverPad, sustained::beatingSines, sustained::crossfadedChords, sustained::faded,
        sustained::heldChord, sustained::heldSine, sustained::kickUnderPad, sustained::legatoOverDrone,
        sustained::swellingChord, sustained::vibratoNote;
    struct Case {
        const char* name;
        std::vector<float> samples;  // at the file rate, peak -1 dBFS
        std::optional<double> bpm;   // none: no reading
        double tolerance = 0.1;      // of the tempo; a fifth of it between gains
    };
    // 12 s is enough for the sustained sounds here; the detuned pads under kicks use 16 s instead.
    constexpr double seconds = 12;
    const Case cases[] = {
        {"sine held from the start", heldSine(440, seconds), std::nullopt},
        {"chord held from the start", heldChord(seconds), std::nullopt},
        {"sine after 1 s of silence", faded(heldSine(440, seconds), 1, 0, 0), std::nullopt},
        {"chord after 1 s of silence, 50 ms fade in", faded(heldChord(seconds), 1, 0.05, 0), std::nullopt},
        {"chord faded in over 2 s and out over 3 s", faded(heldChord(seconds), 0, 2, 3), std::nullopt},
        {"pink noise held from the start", sustained::pinkNoise(seconds), std::nullopt},
        {"pink noise after 1 s of silence, faded in and out", faded(sustained::pinkNoise(seconds), 1, 0.05, 1),
         std::nullopt},
        {"sung A3 with 80-cent vibrato at 6 Hz", vibratoNote(57, 80, 6, seconds), std::nullopt},
        {"sung A3 with 50-cent vibrato at 5 Hz", vibratoNote(57, 50, 5, seconds), std::nullopt},
        {"sung A4 with 30-cent vibrato at 6 Hz", vibratoNote(69, 30, 6, seconds), std::nullopt},
        {"sines at 440 and 441 Hz", beatingSines(440, 1, seconds), std::nullopt},
        {"sines at 440 and 442 Hz", beatingSines(440, 2, seconds), std::nullopt},
        {"organ pad doubled 0.3 % sharp over a held bass", sustained::detunedPad(0.003, seconds, 4), std::nullopt},
        {"organ pad doubled 1 % sharp over a held bass", sustained::detunedPad(0.01, seconds), std::nullopt},
        {"organ pad doubled 1 % sharp over a held bass, faded in over 2 s",
         faded(sustained::detunedPad(0.01, seconds), 0, 2, 0), std::nullopt},
        {"sung legato line over an organ drone", legatoOverDrone(120, seconds), 120},
        {"flute-like legato arpeggio over a pad", arpeggioOverPad(100, seconds), 100},
        {"kick 21 dB under a pad and a held bass", kickUnderPad(120, seconds, 21), 120},
        {"kick 27 dB under a pad and a held bass", kickUnderPad(120, seconds, 27), 120},
        {"chord swelling on each beat, 60 ms attack", swellingChord(120, seconds, 0.06), 120},
        {"chord swelling on each beat, 250 ms attack", swellingChord(96, seconds, 0.25), 96},
        {"chords changing on each beat through a 100 ms crossfade", crossfadedChords(120, seconds, 0.1), 120},
        {"kick 21 dB under an organ pad doubled 0.3 % sharp, 120 BPM",
         sustained::withKicks(sustained::detunedPad(0.003, 16), 120, 21), 120, 0.5},
        {"kick 21 dB under an organ pad doubled 0.3 % sharp, 128 BPM",
         sustained::withKicks(sustained::detunedPad(0.003, 16), 128, 21), 128, 0.5},
    };
    for (const auto& c : cases) {
        std::optional<TempoReading> atFullLevel;
        // Each gain scales the -1 dBFS sound to a peak of -1, -21 or -41 dBFS before it is
        // converted to the working rate.
        for (double gain : {0.0, -20.0, -40.0}) {
            const auto working = Analyzer::workingCopy(sustained::withGain(c.samples, gain), fileRate);
            const auto reading = estimateOf(working);
            const std::string name = std::string(c.name) + " at " + std::to_string(static_cast<int>(gain)) + " dB";
            if (!c.bpm) {
                EXPECT_FALSE(reading) << name << " reads " << reading->bpm;
                continue;
            }
            if (!reading) {
                ADD_FAILURE() << name << " reads no tempo";
                continue;
            }
            EXPECT_NEAR(reading->bpm, *c.bpm, c.tolerance) << name;
            EXPECT_EQ(reading->confidence.level, Confidence::Level::high) << name;
            // The first gain that gives a reading becomes the reference; normally that is 0 dB.
            if (!atFullLevel) atFullLevel = reading;
            // With the default tolerance of 0.1 BPM, readings at different gains may differ by
            // only 0.02 BPM; for the detuned pads with kicks, by 0.1 BPM.
            EXPECT_NEAR(reading->bpm, atFullLevel->bpm, c.tolerance / 5) << name << ": the level moves the tempo";
        }
    }
}

// Where the pulse is is decided stretch by stretch: a held chord after a
// stretch of drums keeps no onsets of its own once it is a stretch away from them.
TEST(TempoEstimatorEnvelope, HeldStretchAfterAPulseHasNoOnsets) {
    // 20 s of drums at 120, then 40 s of a held triad at -12 dB each, all at the working rate.
    const double drumsSeconds = 20, chordSeconds = 40;
    std::vector<float> samples = drums({{120, drumsSeconds}});
    std::vector<float> chord(static_cast<std::size_t>(chordSeconds * workingRate), 0.0f);
    for (double frequency : {261.63, 329.63, 392.00}) {
        const auto tone = tones::sine(frequency, workingRate, chordSeconds, -12);
        for (std::size_t i = 0; i < chord.size(); ++i) chord[i] += tone[i];
    }
    samples.insert(samples.end(), chord.begin(), chord.end());
    const OnsetEnvelope envelope = TempoEstimator::onsetEnvelope(samples, workingRate);
    ASSERT_FALSE(envelope.bands.empty());
    const std::vector<float> onsets = TempoEstimator::combinedOnsets(envelope);
    const auto frameAt = [&](double seconds) { return static_cast<std::size_t>(seconds * envelope.rate); };
    float duringDrums = 0, duringChord = 0;
    // Skips the first and last second of the drums, away from edge effects.
    for (std::size_t k = frameAt(1); k < frameAt(drumsSeconds - 1); ++k) duringDrums = std::max(duringDrums, onsets[k]);
    // Starts 10 s into the chord (frame 2583), far enough from the last drum that, as the test's
    // comment says, the onsets are gone.
    for (std::size_t k = frameAt(drumsSeconds + 10); k < onsets.size(); ++k)
        duringChord = std::max(duringChord, onsets[k]);
    EXPECT_GT(duringDrums, 1.0f);
    // Exactly zero is required, not merely small: the held stretch must keep no onsets at all.
    EXPECT_EQ(duringChord, 0.0f);
    auto reading = TempoEstimator::estimate(envelope, TempoRange::automatic);
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->bpm, 120);
}

TEST(TempoEstimator, PriorHalvesFastTempoInTheAutomaticRange) {
    // At 174 the prior weighs about 0.27 while 87 weighs 1, and 87 keeps about half
    // of 174's harmonic score: the automatic range reads 87, with 174 as its double.
    for (const auto& samples : {clickTrain(174, 30), drums({{174, 30}})}) {
        // With clicks or drums at 174, the automatic range is expected to prefer half that tempo.
        auto automatic = estimateOf(samples);
        ASSERT_TRUE(automatic);
        EXPECT_EQ(automatic->bpm, 87);
        EXPECT_EQ(automatic->alternative, 174);
        EXPECT_EQ(automatic->alternativeRelation, TempoRelation::doubleTime);

        // Restricting the range to 100 to 200 BPM excludes 87, so the true tempo must be read.
        auto fast = estimateOf(samples, {100, 200});
        ASSERT_TRUE(fast);
        EXPECT_EQ(fast->bpm, 174);
        ASSERT_TRUE(fast->firstBeat);
        EXPECT_NEAR(*fast->firstBeat, fixtureFirstBeat, firstBeatTolerance);
    }
}

TEST(TempoEstimator, TempoChangeGivesTwoSections) {
    const std::vector<float> samples = drums({{100, 60}, {130, 60}});
    auto reading = estimateOf(samples);
    ASSERT_TRUE(reading);
    ASSERT_EQ(reading->sections.size(), 2u);
    const auto& [first, second] = std::pair{reading->sections[0], reading->sections[1]};
    EXPECT_EQ(first.bpm, 100);
    EXPECT_EQ(second.bpm, 130);
    EXPECT_EQ(first.start, 0);
    EXPECT_EQ(first.end, second.start);
    EXPECT_NEAR(second.start, 60, 1.0);
    // The frame count as in trimmedToFrames. The last section must end exactly at frames / rate
    // seconds.
    const std::size_t frames = (samples.size() - 1024) / 256 + 1;
    EXPECT_DOUBLE_EQ(second.end, static_cast<double>(frames) / 86.1328125);
    ASSERT_TRUE(first.firstBeat && second.firstBeat);
    EXPECT_NEAR(*first.firstBeat, fixtureFirstBeat, firstBeatTolerance);
    // The second part's grid starts at 60.1 s; its first beat may lie a period or so earlier.
    const double period = 60.0 / 130, offGrid = std::fmod(60 + fixtureFirstBeat - *second.firstBeat, period);
    // offGrid is the first beat's distance from the 60.1 s grid, taken modulo the period. The
    // smaller of it and period - offGrid covers a beat landing just before or just after a grid
    // line. For example, a first beat of 59.638 s, one period early, gives an offGrid near 0 or
    // near the period.
    EXPECT_LT(std::min(offGrid, period - offGrid), firstBeatTolerance);
    EXPECT_EQ(reading->span(), (std::pair{100.0, 130.0}));
    // The main tempo is the longer section's, its first beat within one period.
    const auto& longer = first.end - first.start > second.end - second.start ? first : second;
    EXPECT_EQ(reading->bpm, longer.bpm);
    ASSERT_TRUE(reading->firstBeat);
    EXPECT_GE(*reading->firstBeat, 0);
    // The whole reading's first beat is expected within one period of the start, in [0, 60 / bpm).
    EXPECT_LT(*reading->firstBeat, 60 / reading->bpm);
}

TEST(TempoEstimatorSections, StretchesShorterThanARunMergeAway) {
    struct Case {
        const char* name;
        double stretchSeconds;
        std::vector<double> boundaries;  // empty: no sections
    };
    // Four minutes at 120 with a stretch at 150 from 100 s; a run lasts at least 24 s here.
    const Case cases[] = {
        {"12 s stretch merges into its neighbours", 12, {}},
        {"40 s stretch stands", 40, {100, 140}},
    };
    for (const auto& c : cases) {
        // The parts always total 240 s: 100 s at 120, the stretch at 150, and the remainder at
        // 120.
        const auto samples = drums({{120, 100}, {150, c.stretchSeconds}, {120, 140 - c.stretchSeconds}});
        auto found =
            TempoEstimator::sections(TempoEstimator::onsetEnvelope(samples, workingRate), 120, TempoRange::automatic);
        if (c.boundaries.empty()) {
            EXPECT_TRUE(found.empty()) << c.name;
            continue;
        }
        // n boundaries make n + 1 sections. Each one's end must equal the next one's start
        // exactly.
        ASSERT_EQ(found.size(), c.boundaries.size() + 1) << c.name;
        for (std::size_t i = 0; i < c.boundaries.size(); ++i) {
            EXPECT_NEAR(found[i + 1].start, c.boundaries[i], 1.0) << c.name;
            EXPECT_EQ(found[i].end, found[i + 1].start) << c.name;
        }
        EXPECT_EQ(found[0].bpm, 120) << c.name;
        EXPECT_EQ(found[1].bpm, 150) << c.name;
    }
}

TEST(TempoEstimator, DurationEdges) {
    struct Case {
        const char* name;
        std::vector<float> samples;
        std::size_t frames;
        bool reading;
        std::int64_t windows;
        std::size_t sections;
    };
    // 10 s of drums at 120 are about 861 frames; every steady case trims this down.
    const auto steady = drums({{120, 10}});
    const auto change = drums({{100, 24}, {130, 25}});
    // At 86.13 frames a second, 172 frames are about 1.997 s and 173 about 2.009 s, 689 about
    // 7.999 s and 690 about 8.011 s, 4133 about 47.98 s and 4134 about 48.00 s.
    const Case cases[] = {
        {"just under 2 s of envelope: no reading", steady, 172, false, 0, 0},
        {"2 s of envelope: no windows", steady, 173, true, 0, 0},
        {"just under 8 s: no windows", steady, 689, true, 0, 0},
        {"8 s: one 6 s window", steady, 690, true, 1, 0},
        {"just under 48 s: no sections", change, 4133, true, 7, 0},
        {"48 s: sections", change, 4134, true, 7, 2},
    };
    for (const auto& c : cases) {
        // The check just below confirms that trimmedToFrames really gives the intended frame count
        // before the reading is judged.
        OnsetEnvelope envelope = TempoEstimator::onsetEnvelope(trimmedToFrames(c.samples, c.frames), workingRate);
        ASSERT_EQ(envelope.frameCount(), c.frames) << c.name;
        auto reading = TempoEstimator::estimate(envelope, TempoRange::automatic);
        ASSERT_EQ(reading.has_value(), c.reading) << c.name;
        if (!reading) continue;
        // The confidence total is taken as the number of analysis windows behind the reading.
        EXPECT_EQ(reading->confidence.total, c.windows) << c.name;
        EXPECT_EQ(reading->sections.size(), c.sections) << c.name;
    }
}

}  // namespace
}  // namespace brimtone
