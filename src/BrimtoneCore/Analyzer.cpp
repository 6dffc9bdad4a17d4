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

namespace brimtone {

namespace {

constexpr double keyHop = 4096;  // samples per key frame at the working rate

enum Job : std::size_t { tempoJob, keyJob, loudnessJob, truePeakJob, signalJob, jobCount };

int decimationFactor(double sampleRate) {
    double ratio = sampleRate / Analyzer::workingRate;
    return ratio >= 2 ? static_cast<int>(ratio) : 1;
}

}  // namespace

std::vector<float> Analyzer::workingCopy(const DecodedAudio& audio) {
    return workingCopy(audio.mono(), audio.sampleRate);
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
    {
        // The mix lives only as long as it takes to make the working copy and
        // the overview, so the five measurements run beside neither. A single
        // channel is its own mix.
        std::vector<float> mix;
        if (audio.channels.size() != 1) mix = audio.mono();
        const std::vector<float>& mono = audio.channels.size() == 1 ? audio.channels[0] : mix;
        result.waveform = Waveform::make(mono, Waveform::overviewColumns);
        working = workingCopy(mono, audio.sampleRate);
    }
    if (stop.stop_requested()) return std::nullopt;

    result.truePeak = -std::numeric_limits<double>::infinity();
    // Each job reads the shared inputs and writes only its own slots.
    parallelFor(jobCount, [&](std::size_t job) {
        if (stop.stop_requested()) return;
        switch (job) {
        case tempoJob: {
            auto envelope = TempoEstimator::onsetEnvelope(working, workingRate);
            result.tempo = TempoEstimator::estimate(envelope, options.tempoRange);
            break;
        }
        case keyJob: {
            auto [tuning, chroma] = KeyEstimator::analyze(working, workingRate);
            result.tuningCents = tuning;
            result.key = KeyEstimator::estimate(chroma, workingRate / keyHop);
            break;
        }
        case loudnessJob: result.loudnessProfile = Loudness::profile(audio); break;
        case truePeakJob: result.truePeak = TruePeak::measure(audio); break;
        case signalJob: result.signal = SignalReport::measure(audio); break;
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
    auto decoded = AudioDecoder::decode(file);
    if (!decoded) return Failure{decoded.error()};
    if (stop.stop_requested()) return Failure{Cancelled{}};
    auto result = analyze(decoded.value(), options, stop);
    if (!result) return Failure{Cancelled{}};
    return std::move(*result);
}

KeyProbe::Frames KeyProbe::frames(const DecodedAudio& audio) {
    auto analysis = KeyEstimator::analyze(Analyzer::workingCopy(audio), Analyzer::workingRate);
    Frames frames;
    frames.frameRate = Analyzer::workingRate / keyHop;
    frames.notes.assign(analysis.chroma.notes.begin(), analysis.chroma.notes.end());
    frames.bass.assign(analysis.chroma.bass.begin(), analysis.chroma.bass.end());
    return frames;
}

}  // namespace brimtone
