// The library at scale: how long until dropped files are listed, and how long
// the main thread is ever kept from its events meanwhile.
//
//   bench-library [--files N] [--analysis-ms M] [--missing K] [--folder-files F] [--spellings S]
//
// A folder of N small audio files, all in the analysis cache, is dropped in
// drops of at most 500 (one addition lists no more), then N new files, which a
// stand-in analyser answers after M ms of work each. A 1 ms heartbeat timer on
// the main thread measures the longest gap between its ticks, and every event
// the main thread handles is timed. Targets: the cached files listed within
// 1 s; no gap above 50 ms.
//
// Then a launch restores a saved list of K files that are gone, whose tokens
// all name one folder of F other files (as a list saved before its files were
// deleted or moved away keeps them), spelled S ways ("folder/.",
// "folder/./.", ...: paths added as typed or pasted): the time the restore
// holds the main thread. Target: under 1 s, as a list without tokens, however
// the folder is spelled.

#include "Brimtone/Model/Library.hpp"
#include "Brimtone/Platform/FileToken.hpp"
#include "Brimtone/Platform/Scheduler.hpp"
#include "BrimtoneCore/Analyzer.hpp"
#include "BrimtoneCore/SavedLibrary.hpp"

#include <QCoreApplication>
#include <QEventLoop>
#include <QElapsedTimer>
#include <QSettings>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace brimtone;

constexpr std::size_t perDrop = 500;

// Ticks every millisecond on the main thread, keeps the longest time between
// two ticks, and ends the event loop once `done` holds.
class Heartbeat {
public:
    explicit Heartbeat(std::function<bool()> done) : done_(std::move(done)) {
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            longest_ = std::max(longest_, clock_.restart());
            if (done_()) loop_.quit();
        });
    }
    // The longest gap, in milliseconds.
    qint64 run() {
        clock_.start();
        timer_.start();
        loop_.exec();
        timer_.stop();
        return longest_;
    }

private:
    std::function<bool()> done_;
    QEventLoop loop_;
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 longest_ = 0;
};

// Times every event the main thread handles: the longest step of our own
// work there, in wall time and in the thread's own processor time (on a busy
// machine the wall time also counts the waits for a processor).
class TimedApplication : public QCoreApplication {
public:
    using QCoreApplication::QCoreApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        if (depth_++ > 0) {
            const bool handled = QCoreApplication::notify(receiver, event);
            --depth_;
            return handled;
        }
        const auto wallStart = std::chrono::steady_clock::now();
        const double cpuStart = threadSeconds();
        const bool handled = QCoreApplication::notify(receiver, event);
        longestWall =
            std::max(longestWall, std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count());
        longestCPU = std::max(longestCPU, threadSeconds() - cpuStart);
        --depth_;
        return handled;
    }

    void reset() { longestWall = longestCPU = 0; }

    double longestWall = 0, longestCPU = 0;

private:
    static double threadSeconds() {
        timespec now{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
    }
    int depth_ = 0;
};

// Small WAV-named files in drops of 500, one folder per drop.
std::vector<fs::path> makeDrops(const fs::path& root, const std::string& name, std::size_t files) {
    std::vector<fs::path> drops;
    for (std::size_t i = 0; i < files; ++i) {
        if (i % perDrop == 0) {
            drops.push_back(root / (name + "-" + std::to_string(drops.size())));
            fs::create_directories(drops.back());
        }
        std::ofstream(drops.back() / ("track " + std::to_string(i) + ".wav"), std::ios::binary)
            << std::string(1024, '\0');
    }
    return drops;
}

AnalysisResult sampleResult() {
    AnalysisResult result;
    result.duration = 210;
    result.sampleRate = 44100;
    result.channelCount = 2;
    result.loudness = -9;
    result.truePeak = -1;
    result.waveform.peaks.assign(1200, 0.5f);
    result.waveform.rms.assign(1200, 0.25f);
    return result;
}

struct Phase {
    double listedSeconds = 0;
    double doneSeconds = 0;
    qint64 longestBlockMs = 0;
    double longestStepMs = 0, longestStepCPUMs = 0;
};

// Drops every folder at once, then runs the event loop until `count` more
// tracks are listed and, when `waitForAnalyses`, every analysis has finished.
Phase drop(Library& library, const std::vector<fs::path>& drops, std::size_t count, bool waitForAnalyses) {
    const std::size_t target = library.tracks().size() + count;
    Phase phase;
    QElapsedTimer clock;
    bool listed = false;
    Heartbeat heartbeat([&] {
        if (!listed && library.tracks().size() >= target) {
            listed = true;
            phase.listedSeconds = clock.nsecsElapsed() / 1e9;
        }
        return listed && (!waitForAnalyses || !library.isAnalyzing());
    });
    auto& application = static_cast<TimedApplication&>(*QCoreApplication::instance());
    application.reset();
    clock.start();
    for (const auto& folder : drops) library.add({folder});
    phase.longestBlockMs = heartbeat.run();
    phase.doneSeconds = clock.nsecsElapsed() / 1e9;
    phase.longestStepMs = application.longestWall * 1000;
    phase.longestStepCPUMs = application.longestCPU * 1000;
    return phase;
}

Library::Environment environment(const AnalysisCache& cache, const fs::path& savedList, const AnalysisOptions& options,
                                 const AnalysisResult& result, int analysisMs) {
    return Library::Environment{
        cache,
        savedList,
        Library::Analysis{[](const fs::path&, MemoryBudget::Reservation&, std::stop_token) {
                              return Expected<DecodedAudio, AudioDecoder::Failure>(DecodedAudio{});
                          },
                          [&result, analysisMs](const DecodedAudio&, const AnalysisOptions&, std::stop_token) {
                              std::this_thread::sleep_for(std::chrono::milliseconds(analysisMs));
                              return std::optional<AnalysisResult>(result);
                          }},
        [&options] { return options; },
        [](const fs::path&) { return false; },
        Library::maxConcurrent(),
        nullptr,
        [](const fs::path&) { return std::uint64_t(0); },
        {}};
}

// A saved list of `missing` files that are gone, their tokens naming a folder
// that still holds `others` files, in `spellings` spellings taken in turn;
// returns how long the restore took, in seconds, and checks that every file
// came back missing.
double restoreMissing(const fs::path& root, const AnalysisCache& cache, const AnalysisOptions& options,
                      const AnalysisResult& result, std::size_t missing, std::size_t others, std::size_t spellings) {
    const fs::path folder = root / "missing";
    fs::create_directories(folder);
    std::vector<SavedLibrary::File> files;
    for (std::size_t i = 0; i < missing; ++i) {
        fs::path spelled = folder;
        for (std::size_t dots = i % std::max<std::size_t>(spellings, 1); dots > 0; --dots) spelled /= ".";
        const fs::path file = spelled / ("gone " + std::to_string(i) + ".wav");
        std::ofstream(file, std::ios::binary) << std::string(64 + i % 7, '\0');
        files.push_back({file, FileToken::make(file), 1, false});
    }
    for (const auto& file : files) fs::remove(file.path);
    for (std::size_t i = 0; i < others; ++i)
        std::ofstream(folder / ("kept " + std::to_string(i) + ".wav"), std::ios::binary) << std::string(64, '\0');
    const fs::path savedList = root / "restore" / "library.json";
    if (SavedLibrary(files).write(savedList)) {
        std::fprintf(stderr, "could not write the saved list\n");
        std::exit(1);
    }

    Library library(environment(cache, savedList, options, result, 0));
    library.setServices(
        {nullptr,
         nullptr,
         nullptr,
         std::make_shared<TimerScheduler>(),
         std::make_shared<QSettings>(QString::fromStdString((root / "settings.conf").string()), QSettings::IniFormat),
         {}});
    QElapsedTimer clock;
    clock.start();
    library.restoreSavedList();
    const double seconds = clock.nsecsElapsed() / 1e9;
    std::size_t restoredMissing = 0;
    for (const auto& track : library.tracks()) restoredMissing += track->is<Track::Missing>() ? 1 : 0;
    if (restoredMissing != missing) {
        std::fprintf(stderr, "%zu of %zu files came back missing\n", restoredMissing, missing);
        std::exit(1);
    }
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    TimedApplication application(argc, argv);
    std::size_t files = 2000;
    int analysisMs = 5;
    std::size_t missing = 2000, folderFiles = 10000, spellings = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--files") files = std::strtoul(argv[i + 1], nullptr, 10);
        if (option == "--analysis-ms") analysisMs = std::atoi(argv[i + 1]);
        if (option == "--missing") missing = std::strtoul(argv[i + 1], nullptr, 10);
        if (option == "--folder-files") folderFiles = std::strtoul(argv[i + 1], nullptr, 10);
        if (option == "--spellings") spellings = std::strtoul(argv[i + 1], nullptr, 10);
    }

    const fs::path root = fs::temp_directory_path() / ("brimtone-bench-library-" + std::to_string(::getpid()));
    fs::remove_all(root);
    const AnalysisCache cache(root / "Cache");
    const AnalysisOptions options;
    const AnalysisResult result = sampleResult();

    std::fprintf(stderr, "making %zu cached and %zu new files...\n", files, files);
    const auto cachedDrops = makeDrops(root, "cached", files);
    for (const auto& folder : cachedDrops)
        for (const auto& entry : fs::directory_iterator(folder))
            cache.store(result, *AnalysisCache::Fingerprint::of(entry.path()), options, Analyzer::version);
    const auto newDrops = makeDrops(root, "new", files);

    Phase cached, fresh;
    {
        Library library(environment(cache, root / "library.json", options, result, analysisMs));
        cached = drop(library, cachedDrops, files, false);
        fresh = drop(library, newDrops, files, true);
        std::fprintf(stderr, "waiting for the cache writes...\n");
    }
    std::fprintf(stderr, "restoring %zu missing files named in a folder of %zu spelled %zu ways...\n", missing,
                 folderFiles, spellings);
    const double restoreSeconds = restoreMissing(root, cache, options, result, missing, folderFiles, spellings);
    fs::remove_all(root);

    std::printf(
        "%zu cached files: listed in %.3f s; main thread: longest gap %lld ms, longest step %.1f ms "
        "(%.1f ms of processor time)\n",
        files, cached.listedSeconds, static_cast<long long>(cached.longestBlockMs), cached.longestStepMs,
        cached.longestStepCPUMs);
    std::printf(
        "%zu new files (%d ms analysis each, %d at once): listed in %.3f s, analysed in %.3f s; main "
        "thread: longest gap %lld ms, longest step %.1f ms (%.1f ms of processor time)\n",
        files, analysisMs, Library::maxConcurrent(), fresh.listedSeconds, fresh.doneSeconds,
        static_cast<long long>(fresh.longestBlockMs), fresh.longestStepMs, fresh.longestStepCPUMs);
    std::printf("%zu missing files whose tokens name a folder of %zu, spelled %zu ways: restored in %.3f s\n", missing,
                folderFiles, spellings, restoreSeconds);
    std::printf("targets: cached listed < 1 s %s; blocked < 50 ms %s; restore < 1 s %s\n",
                cached.listedSeconds < 1 ? "met" : "MISSED",
                std::max(cached.longestBlockMs, fresh.longestBlockMs) < 50 ? "met" : "MISSED",
                restoreSeconds < 1 ? "met" : "MISSED");
    return 0;
}
