// The list services the views recompute on every keystroke and every change:
// the search filter, the duplicate labels and the table sort, over a list of
// analysed tracks.
//
//   bench-list-services [--tracks N]
//
// Target: a search plus a sort of 5,000 tracks within one frame (16 ms), so
// typing in the search field never stutters.

#include "Brimtone/Model/Library.hpp"
#include "Brimtone/Model/TableSort.hpp"
#include "Brimtone/Platform/Scheduler.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

namespace {

using namespace brimtone;

// Milliseconds per call, over enough calls to take about half a second.
double timePerCall(const std::function<void()>& call) {
    QElapsedTimer timer;
    timer.start();
    int calls = 0;
    while (timer.elapsed() < 500 || calls < 3) {
        call();
        ++calls;
    }
    return double(timer.nsecsElapsed()) / 1e6 / calls;
}

AnalysisResult resultFor(int i) {
    AnalysisResult result;
    result.duration = 120 + i % 300;
    result.sampleRate = 44100;
    result.channelCount = 2;
    TempoReading tempo;
    tempo.bpm = 70 + (i * 37 % 1300) / 10.0;
    result.tempo = tempo;
    KeyReading key;
    key.key = MusicalKey(i % 12, i % 2 ? Mode::minor : Mode::major);
    result.key = key;
    result.loudness = -20 + i % 15;
    result.truePeak = -3 + (i % 30) / 10.0;
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    int count = 5000;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--tracks") == 0) count = std::atoi(argv[i + 1]);

    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir folder;
    const std::filesystem::path root(folder.path().toStdString());

    // Tracks are listed by restoring a saved list of files that do not exist:
    // no decoding, no cache, every track at hand at once. Then each gets a result.
    std::vector<SavedLibrary::File> saved;
    for (int i = 0; i < count; ++i)
        saved.push_back({root / ("Track " + std::to_string(i) + (i % 3 ? ".wav" : ".mp3")), std::nullopt, 1, false});
    if (SavedLibrary(saved).write(root / "library.json")) return 1;
    auto environment = Library::Environment::standard();
    environment.cache = AnalysisCache(root / "Cache");
    environment.savedList = root / "library.json";
    Library library(environment);
    // Settings of its own: the user's are neither read nor changed.
    library.setServices({nullptr,
                         nullptr,
                         nullptr,
                         std::make_shared<TimerScheduler>(),
                         std::make_shared<QSettings>(folder.filePath("settings.conf"), QSettings::IniFormat),
                         {}});
    library.restoreSavedList();
    for (std::size_t i = 0; i < library.tracks().size(); ++i)
        library.tracks()[i]->setState(Track::Done{resultFor(int(i))});

    std::size_t kept = 0;
    std::printf("%d tracks\n", count);
    for (const char* search : {"", "track 12", "128", "128.5", "8a", "minor", "wav"}) {
        const double ms = timePerCall([&] { kept = library.matching(QString::fromUtf8(search)).size(); });
        std::printf("matching %-10s %8.3f ms  (%zu kept)\n", (std::string("\"") + search + "\"").c_str(), ms, kept);
    }
    std::printf("duplicateLabels     %8.3f ms\n", timePerCall([&] { kept = library.duplicateLabels().size(); }));
    for (const auto column : {TableSort::Column::name, TableSort::Column::bpm, TableSort::Column::key}) {
        const TableSort sort{column, true};
        const double ms = timePerCall([&] { kept = sort.apply(library.tracks()).size(); });
        std::printf("sort by %-12s %8.3f ms\n", rawValue(column).toUtf8().constData(), ms);
    }
    return 0;
}
