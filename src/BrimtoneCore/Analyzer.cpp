#include "BrimtoneCore/Analyzer.hpp"

#include "BrimtoneCore/AudioDecoder.hpp"
#include "BrimtoneCore/DSP.hpp"
#include "BrimtoneCore/Key/KeyEstimator.hpp"
#include "BrimtoneCore/Loudness.hpp"
#include "BrimtoneCore/Parallel.hpp"
#include "BrimtoneCore/Tempo/TempoEstimator.hpp"
#include "BrimtoneCore/TruePeak.hpp"

#include <chrono>
#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>

namespace brimtone {

namespace {

constexpr double keyFrameRate = Analyzer::workingRate / KeyEstimator::frameHop;
// What the estimators keep beside the working copy, as a share of it: the key
// estimator's spectra (a frame of about 1,560 bins every 4,096 samples) and
// the tempo estimator's onset bands (a frame every 256 samples), with room to spare.
constexpr double estimatorsShare = 0.6;

enum Job : std::size_t { workingCopyJob, loudnessJob, truePeakJob, signalJob, channelJobCount };

int decimationFactor(double sampleRate) {
    double ratio = sampleRate / Analyzer::workingRate;
    return ratio >= 2 ? static_cast<int>(ratio) : 1;
}

// The mono mix, made a block at a time when asked for, so that it is never
// held whole beside the decoded channels.
DSP::SampleSource monoMix(const DecodedAudio& audio, bool asDifference) {
    return [&audio, asDifference](std::size_t first, std::size_t count, float* into) {
        audio.mixInto(first, count, into, asDifference);
    };
}

// Only the working copy is held whole: the mix, and its decimation, are made
// a block at a time as the resampler reads them.
std::vector<float> workingCopyOf(const DecodedAudio& audio, bool asDifference) {
    return DSP::decimateAndResample(audio.frameCount(), decimationFactor(audio.sampleRate),
                                    monoMix(audio, asDifference), audio.sampleRate, Analyzer::workingRate);
}

}  // namespace

std::uint64_t Analyzer::memoryFor(const AudioDecoder::StatedSound& sound, AudioDecoder::Use use) {
    const double frames = static_cast<double>(sound.frames);
    double bytes = frames * static_cast<double>(sound.channelCount) * sizeof(float);
    if (use == AudioDecoder::Use::analysis && sound.sampleRate > 0) {
        const double working = frames * workingRate / sound.sampleRate * sizeof(float);
        bytes += working * (1 + estimatorsShare);
    }
    return bytes < 1.8e19 ? static_cast<std::uint64_t>(bytes) : std::numeric_limits<std::uint64_t>::max();
}

std::vector<float> Analyzer::workingCopy(const DecodedAudio& audio) {
    return workingCopyOf(audio, audio.mixesAsDifference());
}

std::vector<float> Analyzer::workingCopy(const std::vector<float>& mono, double sampleRate) {
    int factor = decimationFactor(sampleRate);
    if (factor == 1) return DSP::resample(mono, sampleRate, workingRate);
    return DSP::resample(DSP::decimate(mono, factor), sampleRate / factor, workingRate);
}

std::optional<AnalysisResult> Analyzer::analyze(const DecodedAudio& audio, const AnalysisOptions& options,
                                                std::stop_token stop) {
    const auto started = std::chrono::steady_clock::now();
    std::vector<float> working;
    AnalysisResult result;
    // Measured once: the mix and the signal statistics both need it.
    const auto correlation = audio.stereoCorrelation();
    const bool asDifference = DecodedAudio::mixesAsDifference(correlation);
    result.truePeak = -std::numeric_limits<double>::infinity();
    // Loudness, true peak and the statistics read the decoded channels and start
    // at once; key and tempo wait only for the working copy. Each job writes
    // only its own slots.
    parallelFor(channelJobCount, [&](std::size_t job) {
        if (stop.stop_requested()) return;
        switch (job) {
        case workingCopyJob:
            working = workingCopyOf(audio, asDifference);
            parallelFor(2, [&](std::size_t estimator) {
                if (stop.stop_requested()) return;
                if (estimator == 0) {
                    auto envelope = TempoEstimator::onsetEnvelope(working, workingRate);
                    result.tempo = TempoEstimator::estimate(envelope, options.tempoRange);
                } else {
                    auto [tuning, chroma] = KeyEstimator::analyze(working, workingRate);
                    result.tuningCents = tuning;
                    result.key = KeyEstimator::estimate(chroma, keyFrameRate);
                }
            });
            break;
        case loudnessJob: result.loudnessProfile = Loudness::profile(audio); break;
        case truePeakJob: result.truePeak = TruePeak::measure(audio); break;
        case signalJob:
            result.signal = SignalReport::measure(audio, correlation);
            result.waveform =
                Waveform::make(audio.frameCount(), Waveform::overviewColumns, monoMix(audio, asDifference));
            break;
        }
    });
    working = {};
    if (stop.stop_requested()) return std::nullopt;

    result.duration = audio.sampleRate > 0 ? static_cast<double>(audio.frameCount()) / audio.sampleRate : 0.0;
    result.sampleRate = audio.sampleRate;
    result.channelCount = static_cast<std::int64_t>(audio.channels.size());
    if (result.loudnessProfile) result.loudness = result.loudnessProfile->integrated;
    result.format = audio.source;
    result.analysisTime = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return result;
}

AnalysisResult Analyzer::analyze(const DecodedAudio& audio, const AnalysisOptions& options) {
    return *analyze(audio, options, std::stop_token{});
}

Expected<AnalysisResult, Analyzer::Failure> Analyzer::analyze(const std::filesystem::path& file,
                                                              const AnalysisOptions& options, std::stop_token stop) {
    MemoryBudget::Reservation unbounded;
    return analyze(file, options, unbounded, std::move(stop));
}

Expected<AnalysisResult, Analyzer::Failure> Analyzer::analyze(const std::filesystem::path& file,
                                                              const AnalysisOptions& options,
                                                              MemoryBudget::Reservation& room, std::stop_token stop) {
    try {
        auto decoded = AudioDecoder::decode(file, room, AudioDecoder::Use::analysis, stop);
        // A stop that ended a wait for room is no failure of the file.
        if (stop.stop_requested()) return Failure{Cancelled{}};
        if (!decoded) return std::visit([](const auto& error) { return Failure{error}; }, decoded.error());
        auto result = analyze(decoded.value(), options, stop);
        if (!result) return Failure{Cancelled{}};
        return std::move(*result);
    } catch (const std::bad_alloc&) {
        return Failure{ResourceError::outOfMemory()};
    } catch (const std::length_error&) {
        return Failure{ResourceError::outOfMemory()};
    }
}

KeyProbe::Frames KeyProbe::frames(const DecodedAudio& audio) {
    auto analysis = KeyEstimator::analyze(Analyzer::workingCopy(audio), Analyzer::workingRate);
    Frames frames;
    frames.frameRate = keyFrameRate;
    frames.notes.assign(analysis.chroma.notes.begin(), analysis.chroma.notes.end());
    frames.bass.assign(analysis.chroma.bass.begin(), analysis.chroma.bass.end());
    return frames;
}

}  // namespace brimtone
