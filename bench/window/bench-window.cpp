// The main window at scale: 10,000 files dropped in, analysed by a stand-in
// analyser, then the table sorted by each of its columns, searched and
// scrolled, with the window shown (offscreen) so that every row and cell
// the user would see is laid out and painted.
//
//   bench-window [--files N] [--analysis-ms M] [--sort COLUMN] [--query TEXT]
//
// With --sort (a column's raw value: format, bpm…) or --query the files
// arrive into the table in that order or under that search, which the rows
// follow as the readings come in.
//
// A 1 ms heartbeat timer on the main thread measures the longest gap between
// its ticks while the files arrive, and every event the main thread handles
// is timed. Targets: no stall over 50 ms, all rows listed within 1 s of the
// last addition's scan, a sort or a search under 100 ms, scrolling a page
// well inside a frame.

#include "Brimtone/App/BrimtoneCommands.hpp"
#include "Brimtone/App/ShellWindow.hpp"
#include "Brimtone/App/WindowRegistry.hpp"
#include "Brimtone/Model/AppModel.hpp"
#include "Brimtone/Platform/Scheduler.hpp"
#include "Brimtone/Views/Main/MainContent.hpp"
#include "Brimtone/Views/Main/ResultsTable.hpp"
#include "Brimtone/Views/Main/Sidebar.hpp"
#include "BrimtoneAudio/ManualDriver.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QListView>
#include <QScrollBar>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace brimtone;

constexpr std::size_t perDrop = 500;  // one addition lists no more

// Times every event the main thread handles, in wall time and in the
// thread's own processor time (on a busy machine the wall time also counts
// the waits for a processor).
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        if (depth_++ > 0) {
            const bool handled = QApplication::notify(receiver, event);
            --depth_;
            return handled;
        }
        const char* receiverClass = receiver->metaObject()->className();  // the receiver may not outlive its event
        const int eventType = int(event->type());
        const QString receiverName = receiver->objectName();
        const auto wallStart = std::chrono::steady_clock::now();
        const double cpuStart = threadSeconds();
        const bool handled = QApplication::notify(receiver, event);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        if (wall > longestWall) {
            longestWall = wall;
            longestWhat = QStringLiteral("%1%3, event type %2")
                              .arg(QString::fromLatin1(receiverClass))
                              .arg(eventType)
                              .arg(receiverName.isEmpty() ? QString() : QStringLiteral(" \"%1\"").arg(receiverName));
        }
        longestCPU = std::max(longestCPU, threadSeconds() - cpuStart);
        --depth_;
        return handled;
    }

    void reset() { longestWall = longestCPU = 0; }
    double longestWall = 0, longestCPU = 0;
    QString longestWhat;  // the receiver and the event type of the longest step

private:
    static double threadSeconds() {
        timespec now{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
    }
    int depth_ = 0;
};

// A result that differs from file to file, so every sort has work to do.
AnalysisResult resultFor(std::size_t i) {
    AnalysisResult result;
    result.duration = 90 + double(i * 7 % 400);
    result.sampleRate = i % 3 ? 44100 : 48000;
    result.channelCount = 2;
    TempoReading tempo;
    tempo.bpm = 70 + double(i * 37 % 1300) / 10.0;
    result.tempo = tempo;
    KeyReading key;
    key.key = MusicalKey(int(i % 12), i % 2 ? Mode::minor : Mode::major);
    result.key = key;
    result.loudness = -20 + double(i % 150) / 10.0;
    result.truePeak = -3 + double(i % 40) / 10.0;
    LoudnessProfile profile;
    profile.rangeLow = -20 + double(i % 7);
    profile.rangeHigh = -8 + double(i % 5);
    result.loudnessProfile = profile;
    SourceFormat format;
    format.codec = i % 4 ? "PCM" : "FLAC";
    format.bitDepth = i % 2 ? 24 : 16;
    result.format = format;
    return result;
}

std::vector<fs::path> makeDrops(const fs::path& root, std::size_t files) {
    std::vector<fs::path> drops;
    for (std::size_t i = 0; i < files; ++i) {
        if (i % perDrop == 0) {
            drops.push_back(root / ("drop-" + std::to_string(drops.size())));
            fs::create_directories(drops.back());
        }
        std::ofstream(drops.back() / ("track " + std::to_string(i) + ".wav"), std::ios::binary)
            << std::string(64, '\0');
    }
    return drops;
}

// Runs the event loop until `done` holds, ticking every millisecond; returns
// the longest gap between two ticks in milliseconds.
qint64 runUntil(const std::function<bool()>& done) {
    QEventLoop loop;
    QTimer timer;
    QElapsedTimer clock;
    qint64 longest = 0;
    timer.setInterval(1);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        longest = std::max(longest, clock.restart());
        if (done()) loop.quit();
    });
    clock.start();
    timer.start();
    loop.exec();
    return longest;
}

// Milliseconds for `step`, then the events it posted and a repaint of `view`.
double timed(const std::function<void()>& step, QWidget* view) {
    QElapsedTimer clock;
    clock.start();
    step();
    QCoreApplication::processEvents();
    view->repaint();
    return double(clock.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t files = 10000;
    int analysisMs = 1;
    std::optional<TableSort::Column> arrivalSort;
    QString arrivalQuery;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--files") files = std::strtoul(argv[i + 1], nullptr, 10);
        if (option == "--analysis-ms") analysisMs = std::atoi(argv[i + 1]);
        if (option == "--sort") arrivalSort = tableSortColumn(QString::fromUtf8(argv[i + 1]));
        if (option == "--query") arrivalQuery = QString::fromUtf8(argv[i + 1]);
    }
    // Settings of its own: the user's are neither read nor changed.
    QTemporaryDir settingsHome;
    qputenv("XDG_CONFIG_HOME", settingsHome.path().toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    TimedApplication application(argc, argv);
    QTemporaryDir folder;
    const fs::path root(folder.path().toStdString());
    std::fprintf(stderr, "making %zu files...\n", files);
    const auto drops = makeDrops(root / "music", files);

    AppModel::Parts parts;
    std::atomic<std::size_t> analysed = 0;
    parts.library = std::make_unique<Library>(
        Library::Environment{AnalysisCache(root / "Cache"),
                             root / "library.json",
                             Library::Analysis{[](const fs::path&, MemoryBudget::Reservation&, std::stop_token) {
                                                   return Expected<DecodedAudio, AudioDecoder::Failure>(DecodedAudio{});
                                               },
                                               [&](const DecodedAudio&, const AnalysisOptions&, std::stop_token) {
                                                   std::this_thread::sleep_for(std::chrono::milliseconds(analysisMs));
                                                   return std::optional<AnalysisResult>(resultFor(analysed++));
                                               }},
                             [] { return AnalysisOptions{}; },
                             [](const fs::path&) { return false; },
                             Library::maxConcurrent(),
                             nullptr,
                             [](const fs::path&) { return std::uint64_t(0); },
                             {}});
    parts.library->setServices({nullptr,
                                nullptr,
                                nullptr,
                                std::make_shared<TimerScheduler>(),
                                std::make_shared<QSettings>(folder.filePath("settings.conf"), QSettings::IniFormat),
                                {}});
    Player::Setup player;
    player.graph = std::make_unique<audio::AudioGraph>(audio::AudioGraph::Options{.offline = true});
    player.makeDriver = [](audio::AudioGraph& graph) { return std::make_unique<audio::ManualDriver>(graph); };
    player.loadVoice = [] { return std::unique_ptr<audio::KeyVoice>(); };
    parts.player = std::make_unique<Player>(std::move(player));
    parts.services.isApplicationActive = [] { return true; };
    parts.services.postNotification = [](const QString&) {};
    parts.services.chooseFile = [](const AppModel::LocateRequest&) { return std::optional<fs::path>(); };
    parts.services.now = [] { return QDateTime::currentDateTime(); };
    parts.services.downloadsFolder = [&folder] { return folder.path(); };
    AppModel model(std::move(parts));
    Library& library = model.library();

    // The whole main window: its menus follow the models too.
    ShellWindow shell(model);
    WindowRegistry registry;
    BrimtoneCommands commands(model, shell, registry);
    MainContent& window = *shell.content();
    shell.resize(1280, 800);
    if (arrivalSort || !arrivalQuery.isEmpty()) {
        model.setTableSort({arrivalSort.value_or(TableSort::Column::added), true});
        model.setQuery(arrivalQuery);
        model.setMode(ViewMode::table);
    }
    shell.show();
    QCoreApplication::processEvents();

    // Phase 1: every drop at once; the rows come in as each addition lands.
    application.reset();
    QElapsedTimer clock;
    clock.start();
    double listedSeconds = 0;
    for (const auto& drop : drops) library.add({drop});
    const qint64 longestGap = runUntil([&] {
        // Under a search the rows are the matches: then every file in the list.
        const int listed = arrivalQuery.isEmpty() ? window.sidebar()->rows()->rowCount() : int(library.tracks().size());
        if (listedSeconds == 0 && listed >= int(files)) listedSeconds = double(clock.nsecsElapsed()) / 1e9;
        return listedSeconds > 0 && !library.isAnalyzing();
    });
    const double analysedSeconds = double(clock.nsecsElapsed()) / 1e9;
    const double longestStep = application.longestWall * 1000, longestStepCPU = application.longestCPU * 1000;
    const QString longestWhat = application.longestWhat;

    // Phase 2: the table, sorted by each column both ways.
    model.setMode(ViewMode::table);
    runUntil([&] { return window.currentPage() == window.table(); });
    QTableView* table = window.table()->view();
    std::printf("%zu files (%d ms analysis each, %d at once), arriving into %s, search \"%s\"\n", files, analysisMs,
                Library::maxConcurrent(),
                arrivalSort ? ("the table by " + rawValue(*arrivalSort)).toUtf8().constData() : "the list",
                arrivalQuery.toUtf8().constData());
    model.setQuery({});
    std::printf("listed (every sidebar row) after %.3f s, analysed after %.3f s\n", listedSeconds, analysedSeconds);
    std::printf("main thread while adding: longest gap %lld ms, longest step %.1f ms (%.1f ms of processor time; %s)\n",
                static_cast<long long>(longestGap), longestStep, longestStepCPU, longestWhat.toUtf8().constData());
    double slowestSort = 0;
    for (const auto column : TableSort::allColumns)
        for (const bool ascending : {true, false}) {
            const double ms = timed([&] { model.setTableSort({column, ascending}); }, table->viewport());
            slowestSort = std::max(slowestSort, ms);
            std::printf("sort by %-9s %-4s %7.1f ms\n", rawValue(column).toUtf8().constData(),
                        ascending ? "asc" : "desc", ms);
        }

    // Phase 3: searches typed into the field, as the sidebar and the table follow.
    double slowestSearch = 0;
    for (const char* text : {"8A", "128", "track 12", "minor", "nothing at all", ""}) {
        const double ms = timed([&] { model.setQuery(QString::fromUtf8(text)); }, table->viewport());
        slowestSearch = std::max(slowestSearch, ms);
        std::printf("search %-16s %7.1f ms (%s)\n", (std::string("\"") + text + "\"").c_str(), ms,
                    window.table()->countText().toUtf8().constData());
    }

    // Phase 4: a page down at a time through the table and the sidebar.
    double slowestPage = 0, pages = 0, total = 0;
    for (QAbstractItemView* view :
         {static_cast<QAbstractItemView*>(table), static_cast<QAbstractItemView*>(window.sidebar()->list())}) {
        QScrollBar* bar = view->verticalScrollBar();
        for (int i = 0; i < 100; ++i) {
            const double ms = timed([&] { bar->setValue(bar->value() + bar->pageStep()); }, view->viewport());
            slowestPage = std::max(slowestPage, ms);
            total += ms;
            ++pages;
        }
    }
    std::printf("scrolling a page: mean %.2f ms, slowest %.2f ms\n", total / pages, slowestPage);

    // Phase 5: back to one file and to the table again, and a notice, with
    // their animations running; the longest gap while they run.
    application.reset();
    QElapsedTimer moving;
    moving.start();
    model.setMode(ViewMode::detail);
    library.setSelection({library.tracks().front()->id()});
    library.setNotice(QStringLiteral("Saved 10,000 files."));
    const qint64 detailGap = runUntil([&] { return moving.elapsed() > 800; });
    moving.restart();
    model.setMode(ViewMode::table);
    const qint64 tableGap = runUntil([&] { return moving.elapsed() > 800 && window.currentPage() == window.table(); });
    std::printf(
        "to one file with a notice: longest gap %lld ms; back to the table: longest gap %lld ms "
        "(longest step %.1f ms)\n",
        static_cast<long long>(detailGap), static_cast<long long>(tableGap), application.longestWall * 1000);
    std::printf("targets: stall < 50 ms %s; listed < 1 s %s; sort < 100 ms %s; search < 100 ms %s\n",
                std::max<double>(double(longestGap), longestStep) < 50 ? "met" : "MISSED",
                listedSeconds < 1 ? "met" : "MISSED", slowestSort < 100 ? "met" : "MISSED",
                slowestSearch < 100 ? "met" : "MISSED");
    return 0;
}
