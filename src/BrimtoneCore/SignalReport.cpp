/*
 * Measures peak, clipping, silence at both ends and stereo correlation of decoded audio, and
 * stores them as JSON. measureChannel scans one channel once. It tracks the largest magnitude,
 * runs of samples at full scale, and the first and last sample above the silence threshold.
 * measure merges the channels by taking the largest peak, the most clipped runs, the earliest
 * first and the latest last loud sample. It then turns the peak into dBFS and the sample indices
 * into seconds at the audio's sample rate.
 */
#include "BrimtoneCore/SignalReport.hpp"

#include "BrimtoneCore/DecodedAudio.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace brimtone {

namespace {

// Runs shorter than this are the ordinary peaks of a loud master, not clipping.
constexpr std::size_t shortestClippedRun = 3;

// firstLoud and lastLoud stay empty when no sample in the channel is louder than silenceThreshold.
struct ChannelStatistics {
    float peak = 0;
    long long clippedRuns = 0;
    std::optional<std::size_t> firstLoud;
    std::optional<std::size_t> lastLoud;
};

ChannelStatistics measureChannel(const std::vector<float>& samples) {
    ChannelStatistics statistics;
    // run counts consecutive samples at or above fullScale and is scored when a quieter sample
    // ends it: magnitudes 1, 1, 1, 0.5 make one run, while 1, 1, 0.5 make none.
    std::size_t run = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const float magnitude = std::fabs(samples[i]);
        statistics.peak = std::max(statistics.peak, magnitude);
        if (magnitude >= SignalReport::fullScale) {
            ++run;
        } else {
            if (run >= shortestClippedRun) ++statistics.clippedRuns;
            run = 0;
        }
        if (magnitude > SignalReport::silenceThreshold) {
            if (!statistics.firstLoud) statistics.firstLoud = i;
            statistics.lastLoud = i;
        }
    }
    // A run that reaches the last sample has no quieter sample after it, so it is scored here.
    if (run >= shortestClippedRun) ++statistics.clippedRuns;
    return statistics;
}

}  // namespace

SignalReport SignalReport::measure(const DecodedAudio& audio) { return measure(audio, audio.stereoCorrelation()); }

SignalReport SignalReport::measure(const DecodedAudio& audio, std::optional<double> correlation) {
    SignalReport report;
    // Starts at minus infinity so that no channels, or all-zero samples, report silence; only a
    // positive peak replaces it.
    report.samplePeak = -std::numeric_limits<double>::infinity();
    if (audio.channels.empty()) return report;

    // Lengths are measured against the first channel; other channels are not checked to be the
    // same length.
    const std::size_t length = audio.channels.front().size();
    float peak = 0;
    // Starts past the end so that the minimum over channels picks the earliest loud sample; if
    // none is loud, lastLoud stays empty and this value is not used.
    std::size_t firstLoud = length;
    std::optional<std::size_t> lastLoud;
    for (const auto& channel : audio.channels) {
        const ChannelStatistics statistics = measureChannel(channel);
        peak = std::max(peak, statistics.peak);
        report.clippedRuns = std::max(report.clippedRuns, statistics.clippedRuns);
        if (statistics.firstLoud) firstLoud = std::min(firstLoud, *statistics.firstLoud);
        // lastLoud is optional so that no loud sample at all is not confused with a loud sample at
        // index 0.
        if (statistics.lastLoud) lastLoud = std::max(lastLoud.value_or(0), *statistics.lastLoud);
    }

    // For example, a peak of 0.5 gives about -6.02 dBFS and a peak of 1 gives 0.
    if (peak > 0) report.samplePeak = 20.0 * std::log10(static_cast<double>(peak));
    const double rate = audio.sampleRate;
    if (lastLoud) {
        // max(rate, 1) avoids a division by zero, and a zero rate then counts samples as seconds.
        // At 48000 Hz, a first loud sample at 4800 gives 0.1 s, and a last loud sample at 95999 of
        // 96000 gives 0 s of trailing silence.
        report.leadingSilence = static_cast<double>(firstLoud) / std::max(rate, 1.0);
        // Signed: a longer later channel may end past the first one's length.
        report.trailingSilence =
            (static_cast<double>(length) - 1.0 - static_cast<double>(*lastLoud)) / std::max(rate, 1.0);
    } else {
        // Silent audio is silence at both ends for its whole length: 96000 samples at 48000 Hz
        // gives 2 s each, and a zero rate gives 0.
        const double whole = rate > 0 ? static_cast<double>(length) / rate : 0.0;
        report.leadingSilence = whole;
        report.trailingSilence = whole;
    }
    report.correlation = correlation;
    return report;
}

Json::Value toJson(const SignalReport& report) {
    Json::Value object = Json::Value::object();
    object["samplePeak"] = Json::number(report.samplePeak);
    object["clippedRuns"] = report.clippedRuns;
    object["leadingSilence"] = Json::number(report.leadingSilence);
    object["trailingSilence"] = Json::number(report.trailingSilence);
    Json::putOptional(object, "correlation", report.correlation, [](double value) { return Json::number(value); });
    return object;
}

// Every field but correlation is required, so a record missing one fails the read.
SignalReport signalReportFromJson(const Json::Value& value) {
    SignalReport report;
    report.samplePeak = Json::readDouble(Json::required(value, "samplePeak"));
    report.clippedRuns = Json::readInteger(Json::required(value, "clippedRuns"));
    report.leadingSilence = Json::readDouble(Json::required(value, "leadingSilence"));
    report.trailingSilence = Json::readDouble(Json::required(value, "trailingSilence"));
    report.correlation = Json::readOptional<double>(value, "correlation", Json::readDouble);
    return report;
}

}  // namespace brimtone
