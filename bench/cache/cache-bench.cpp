// Analysis cache speed: the store of one result, and the look-up of many
// cached files at once (fingerprint of the file, read and decode of its entry),
// as when a large folder of files analysed before is dropped onto the window.
//
//   cache-bench [--files N] [--folder PATH]
//
// Works in a temporary folder (or PATH): N small audio stand-in files and a
// cache holding one four-minute result for each. Times are wall times.

#include "BrimtoneCore/AnalysisCache.hpp"
#include "BrimtoneCore/Analyzer.hpp"
#include "BrimtoneCore/Loudness.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace brimtone;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double fourMinutes = 240;
constexpr double targetLookUpMs = 1.0;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A result the size of a four-minute track: a full overview, a short-term
// curve with a point per second, key and tempo sections.
AnalysisResult fourMinuteResult(std::size_t seed) {
    AnalysisResult result;
    result.duration = fourMinutes;
    result.sampleRate = 44100;
    result.channelCount = 2;
    TempoReading tempo;
    tempo.bpm = 120 + static_cast<double>(seed % 400) / 100;
    tempo.confidence = {Confidence::Level::high, 7, 8};
    tempo.firstBeat = 0.25;
    tempo.sections = {{0, 120, 120, 0.25}, {120, fourMinutes, 124, 120.1}};
    result.tempo = tempo;
    KeyReading key;
    key.key = MusicalKey(static_cast<int>(seed % 12), Mode::minor);
    key.confidence = {Confidence::Level::medium, 5, 8};
    key.sections = {{0, 100, key.key}, {100, fourMinutes, MusicalKey(4, Mode::minor)}};
    result.key = key;
    result.tuningCents = -3.25;
    result.loudness = -9.87;
    result.truePeak = -0.41;
    LoudnessProfile profile;
    profile.integrated = result.loudness;
    profile.rangeLow = -14.2;
    profile.rangeHigh = -7.9;
    profile.momentaryMax = -5.1;
    profile.shortTermMax = -6.8;
    // A point per second of the whole 3 s windows, as the engine writes them.
    const std::size_t points = Loudness::curvePoints(static_cast<std::size_t>(fourMinutes * 44100), 44100);
    for (int second = 0; second < static_cast<int>(points); ++second)
        profile.shortTerm.push_back(-10.0f + 3.0f * static_cast<float>(std::sin(second * 0.1)));
    result.loudnessProfile = profile;
    result.signal = SignalReport{-0.2, 0, 0.01, 1.5, 0.83};
    result.format = SourceFormat{"FLAC", 24, false, true};
    for (std::size_t column = 0; column < Waveform::overviewColumns; ++column) {
        float shape = 0.5f + 0.45f * static_cast<float>(std::sin(static_cast<double>(column + seed) * 0.05));
        result.waveform.peaks.push_back(shape);
        result.waveform.rms.push_back(shape * 0.6f);
    }
    result.analysisTime = 1.4;
    return result;
}

double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
    return values[index];
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t count = 5000;
    fs::path folder;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--files" && i + 1 < argc) count = std::strtoul(argv[++i], nullptr, 10);
        else if (argument == "--folder" && i + 1 < argc) folder = argv[++i];
        else {
            std::fprintf(stderr, "Usage: cache-bench [--files N] [--folder PATH]\n");
            return 2;
        }
    }
    bool temporary = folder.empty();
    if (temporary) {
        std::string pattern = (fs::temp_directory_path() / "cache-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) return 1;
        folder = pattern;
    }
    const AnalysisCache cache(folder / "Cache");
    const AnalysisOptions options{};

    std::vector<fs::path> files;
    for (std::size_t index = 0; index < count; ++index) {
        files.push_back(folder / ("Track " + std::to_string(index) + ".flac"));
        std::ofstream(files.back()) << index;
    }

    // Stores, one after another: each writes a temporary file, syncs it and renames it.
    std::vector<double> storeMs;
    storeMs.reserve(count);
    auto storesStart = Clock::now();
    for (std::size_t index = 0; index < count; ++index) {
        auto fingerprint = AnalysisCache::Fingerprint::of(files[index]);
        AnalysisResult result = fourMinuteResult(index);
        auto start = Clock::now();
        cache.store(result, *fingerprint, options, Analyzer::version);
        storeMs.push_back(since(start) * 1000);
    }
    double storesSeconds = since(storesStart);
    auto usage = cache.usage();

    // Look-ups of every file at once, one worker per core, as the library does.
    const unsigned workers = std::max(1u, std::thread::hardware_concurrency());
    std::vector<double> lookUpMs(count);
    std::atomic<std::size_t> next{0}, hits{0};
    auto lookUpsStart = Clock::now();
    {
        std::vector<std::jthread> threads;
        for (unsigned worker = 0; worker < workers; ++worker)
            threads.emplace_back([&] {
                for (std::size_t index; (index = next.fetch_add(1)) < count;) {
                    auto start = Clock::now();
                    auto fingerprint = AnalysisCache::Fingerprint::of(files[index]);
                    if (fingerprint && cache.reading(*fingerprint, options, Analyzer::version)) ++hits;
                    lookUpMs[index] = since(start) * 1000;
                }
            });
    }
    double lookUpsSeconds = since(lookUpsStart);

    // The same one at a time: the latency of a single cached file.
    std::vector<double> singleMs;
    for (std::size_t index = 0; index < std::min<std::size_t>(count, 1000); ++index) {
        auto start = Clock::now();
        auto fingerprint = AnalysisCache::Fingerprint::of(files[index]);
        if (fingerprint) (void)cache.reading(*fingerprint, options, Analyzer::version);
        singleMs.push_back(since(start) * 1000);
    }

    std::printf("analysis cache: %zu four-minute results, %lld bytes on disk (%.1f KiB per entry)\n", count,
                static_cast<long long>(usage.bytes),
                static_cast<double>(usage.bytes) / 1024 / std::max<double>(1, static_cast<double>(count)));
    std::printf("store:            %.3f ms per result (median %.3f, 95th %.3f), %.2f s for all\n",
                storesSeconds * 1000 / static_cast<double>(count), percentile(storeMs, 0.5), percentile(storeMs, 0.95),
                storesSeconds);
    std::printf(
        "parallel look-up: %zu of %zu found on %u workers in %.1f ms: %.4f ms per file; each took median %.3f ms, 95th %.3f ms, slowest %.3f ms\n",
        hits.load(), count, workers, lookUpsSeconds * 1000, lookUpsSeconds * 1000 / static_cast<double>(count),
        percentile(lookUpMs, 0.5), percentile(lookUpMs, 0.95), percentile(lookUpMs, 1.0));
    std::printf("single look-up:   median %.3f ms, 95th %.3f ms (target under %.0f ms)\n", percentile(singleMs, 0.5),
                percentile(singleMs, 0.95), targetLookUpMs);
    std::printf("2,000 dropped files analysed before appear after %.0f ms\n",
                lookUpsSeconds * 1000 / static_cast<double>(count) * 2000);

    if (temporary) fs::remove_all(folder);
    return hits.load() == count ? 0 : 1;
}
