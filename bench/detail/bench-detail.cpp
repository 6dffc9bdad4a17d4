// Detail page bench.
//   bench-detail selection      switch the page between two analysed files and
//                               paint it whole: wall time per switch
//   bench-detail playback       repaint the waveform of a playing file: CPU
//                               time per frame, as a share of one core at 60 Hz
//   bench-detail long-name      show a file whose name runs to 10 MB and
//                               resize the page: wall time per refresh
//   bench-detail stored-grid long | copies
//                               show, paint and play with clicks an 8 s file
//                               whose stored reading says 31,000,000 s at
//                               1000 BPM, or holds 150,000 copies of one tempo
//                               section: wall time and peak memory
//   bench-detail shots DIR      the page of a finished, an analysing, a failed
//                               and a missing file, as PNG files in DIR

#include "Brimtone/Design/Motion.hpp"
#include "Brimtone/Design/Theme.hpp"
#include "Brimtone/Design/WaveformPainter.hpp"
#include "Brimtone/Model/Player.hpp"
#include "Brimtone/Views/Detail/DetailPage.hpp"
#include "Brimtone/Views/Detail/InsightPanels.hpp"
#include "Brimtone/Views/Detail/PlayerRow.hpp"
#include "Brimtone/Views/Detail/WaveformView.hpp"
#include "Brimtone/Views/Detail/DetailFixture.hpp"
#include "Brimtone/Model/PlayerHarness.hpp"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace brimtone;

namespace {

// This is CPU time of the whole process, all threads included, so work other threads do during a
// measured repaint is counted too.
double cpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// A page over a player on an offline graph, as the tests make it.
struct Bench {
    test::PlayerHarness h;
    // Declared after h, so it is destroyed first, while the player it refers to still exists.
    std::unique_ptr<DetailPage> page;

    Bench() {
        DetailActions actions;
        actions.settings = &h.settings;
        page = std::make_unique<DetailPage>(*h.player, actions);
        page->resize(1100, 1000);
        page->show();
        // Lets the first show and layout happen before anything is timed.
        QCoreApplication::processEvents();
    }
};

// Takes a copy because it sorts. For an even count it returns the upper middle: for 56 values,
// index 28. The vector must not be empty.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int selection() {
    Bench b;
    // Two different results, and for the second a different path, so each switch changes what the
    // page shows.
    auto first = test::trackIn(Track::Done{test::analysedResult(-9.2, -0.4)});
    auto second = test::trackIn(Track::Done{test::analysedResult(-14.1, -1.3)}, "/home/ana/Music/Morning Run.wav");
    std::vector<double> wall;
    std::vector<double> update;
    for (int i = 0; i < 60; ++i) {
        const auto start = std::chrono::steady_clock::now();
        // Even switches show the first track and odd ones the second, so every iteration is a real
        // change.
        b.page->setTrack(i % 2 == 0 ? first.get() : second.get());
        const auto updated = std::chrono::steady_clock::now();
        const QPixmap painted = b.page->grab();  // lays out what changed, paints everything
        const auto end = std::chrono::steady_clock::now();
        update.push_back(std::chrono::duration<double, std::milli>(updated - start).count());
        wall.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        (void)painted;
    }
    // Discarding the first 4 of 60 leaves 56 samples for the median and the worst case.
    wall.erase(wall.begin(), wall.begin() + 4);  // first layouts and font caches
    update.erase(update.begin(), update.begin() + 4);
    std::printf(
        "selection change, page laid out and painted: median %.2f ms, worst %.2f ms over %zu switches "
        "(of which the widgets' update: median %.2f ms)\n",
        median(wall), *std::max_element(wall.begin(), wall.end()), wall.size(), median(update));
    return 0;
}

int playback() {
    Bench b;
    // A 225-second file, long enough that the 10 seconds of frames below stay within playback.
    auto track = test::trackIn(Track::Done{test::analysedResult()}, b.h.wav("music.wav", 225));
    b.page->setTrack(track.get());
    b.h.player->toggle(PlayerTrack{track->id(), track->url(), track->result()});
    b.h.settle();  // the file is opened on a loading thread
    WaveformView* waveform = b.page->playerRow()->waveform();
    // Without playback and an animating waveform, the repaints below would measure a still view.
    if (!b.h.player->isPlaying() || !waveform->isAnimating()) {
        std::fprintf(stderr, "the file did not start playing\n");
        return 1;
    }
    constexpr int frames = 600;  // 10 s at 60 frames a second
    double painting = 0;
    for (int i = 0; i < frames; ++i) {
        // Only the repaint is timed. Advancing the harness clock and player happens outside the
        // measured span.
        b.h.advance(1.0 / 60);
        const double before = cpuSeconds();
        waveform->repaint();
        painting += cpuSeconds() - before;
    }
    // The painter alone, on an image of the waveform's size.
    QImage image(waveform->size(), QImage::Format_ARGB32_Premultiplied);
    const auto result = track->result();
    const auto beats = drawableBeats(result->tempo, result->duration, image.width());
    double direct = 0;
    for (int i = 0; i < 100; ++i) {
        const double before = cpuSeconds();
        QPainter painter(&image);
        paintWaveform(painter, waveformLayout(QRectF(image.rect()), result->waveform, 0.5, beats, result->duration));
        painter.end();
        direct += cpuSeconds() - before;
    }
    std::printf("the waveform painter alone: %.3f ms CPU per frame\n", direct / 100 * 1000);
    const double perFrame = painting / frames;
    // CPU per frame times 60 frames, as a percentage of one second. For example, 0.5 ms per frame
    // × 60 = 30 ms, which is 3 % of a core.
    std::printf("playback repaint of the waveform: %.3f ms CPU per frame, %.2f %% of one core at 60 frames/s\n",
                perFrame * 1000, perFrame * 60 * 100);
    return 0;
}

int longName() {
    Bench b;
    // The name is 10,000,000 characters, and the path adds a folder and " end.wav" around it.
    const std::string name(10'000'000, 'a');
    auto track = test::trackIn(Track::Done{test::analysedResult()}, "/home/ana/Music/" + name + " end.wav");
    auto other = test::trackIn(Track::Done{test::analysedResult()});
    std::vector<double> wall;
    for (int i = 0; i < 6; ++i) {
        const auto start = std::chrono::steady_clock::now();
        // Even iterations show the long name. Widths cycle through 1100, 1060 and 1020 as i % 3
        // goes 0, 1, 2, so every refresh also relayouts.
        b.page->setTrack(i % 2 == 0 ? track.get() : other.get());
        b.page->resize(1100 - 40 * (i % 3), 1000);
        // Runs the queued layout and paint work, so each timing covers the whole refresh and not
        // just the calls.
        QCoreApplication::processEvents();
        wall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::printf("a 10 MB file name shown and the page resized: median %.1f ms, worst %.1f ms over %zu refreshes\n",
                median(wall), *std::max_element(wall.begin(), wall.end()), wall.size());
    return 0;
}

// ru_maxrss is the process's high-water mark since start. It never falls, so the later reading is
// at least the earlier one.
double peakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024;
}

// Any kind other than "long" takes the copies branch. In both cases the file on disk is 8 seconds
// long, whatever the stored reading says.
int storedGrid(const QString& kind) {
    AnalysisResult result = test::analysedResult();
    result.tempo->firstBeat = 0.0;
    result.tempo->bpm = 1000;
    if (kind == "long") {
        // 31,000,000 s at 1000 BPM would be about 516,666,667 beats if each one were expanded.
        result.duration = 31'000'000;
        result.tempo->sections.clear();
    } else {
        result.duration = 8;
        // 150,000 identical sections, each spanning the file's whole 8 seconds.
        result.tempo->sections.assign(150'000, TempoSection{0, 8, 1000, 0.0});
    }
    Bench b;
    auto track = test::trackIn(Track::Done{result}, b.h.wav("music.wav", 8));
    // Taken after the harness and the result are built, so the difference shows what the page and
    // playback added.
    const double before = peakMegabytes();
    const auto start = std::chrono::steady_clock::now();
    b.page->setTrack(track.get());
    const QPixmap painted = b.page->grab();
    const auto shown = std::chrono::steady_clock::now();
    b.h.player->setMetronome(true);
    b.h.player->toggle(PlayerTrack{track->id(), track->url(), track->result()});
    // 60 frames of 1/60 s make the one second of playback with clicks that is reported.
    for (int i = 0; i < 60; ++i) {
        b.h.advance(1.0 / 60);
        b.page->playerRow()->waveform()->repaint();
    }
    const auto played = std::chrono::steady_clock::now();
    (void)painted;
    std::printf(
        "stored grid (%s): page shown and painted in %.1f ms, 1 s played with clicks in %.1f ms; "
        "%zu beats drawn; peak memory %.0f MB (%.0f MB before the page)\n",
        kind.toUtf8().constData(), std::chrono::duration<double, std::milli>(shown - start).count(),
        std::chrono::duration<double, std::milli>(played - shown).count(),
        b.page->playerRow()->waveform()->drawnBeats().size(), peakMegabytes(), before);
    return 0;
}

int shots(const QString& dir) {
    Bench b;
    b.page->setHomeFolder("/home/ana");
    const std::vector<std::pair<const char*, Track::State>> states{
        {"finished", Track::Done{test::analysedResult()}},
        {"analysing", Track::Analyzing{}},
        {"failed",
         Track::Failed{Failure{"This file is damaged.",
                               "Part of it can't be read. Export it again from the program that made it.", true}}},
        {"missing", Track::Missing{}},
    };
    // Each state gets a fresh track, whose screenshot is saved as detail-NAME.png in dir.
    for (const auto& [name, state] : states) {
        auto track = test::trackIn(state);
        b.page->setTrack(track.get());
        QCoreApplication::processEvents();
        const QString path = dir + "/detail-" + name + ".png";
        b.page->grab().save(path);
        std::printf("%s\n", path.toUtf8().constData());
        // The track is destroyed at the end of this iteration, so the page is cleared first and
        // never keeps a pointer to it.
        b.page->setTrack(nullptr);
    }
    // The key guide, in its popover under the panel's button.
    auto track = test::trackIn(Track::Done{test::analysedResult()});
    b.page->setTrack(track.get());
    QCoreApplication::processEvents();
    KeyTempoInsight* keyTempo = b.page->insights()->keyTempo();
    // If the guide does not open or has no popover, no image is written, and the run still returns
    // 0.
    if (keyTempo->openGuide() && keyTempo->guidePopover()) {
        QCoreApplication::processEvents();
        const QString path = dir + "/detail-key-guide.png";
        keyTempo->guidePopover()->grab().save(path);
        std::printf("%s\n", path.toUtf8().constData());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // A QT_QPA_PLATFORM the caller has set is kept. Otherwise the offscreen platform lets the
    // bench run without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Theme::apply(app);
    // Set before any page is built, so every page and shot is made with motion set to instant.
    Motion::setInstant(true);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode == "selection") return selection();
    if (mode == "playback") return playback();
    if (mode == "long-name") return longName();
    // stored-grid and shots need a second argument. Without it they fall through to the usage
    // message and exit 2.
    if (mode == "stored-grid" && argc > 2) return storedGrid(QString::fromLocal8Bit(argv[2]));
    if (mode == "shots" && argc > 2) return shots(QString::fromLocal8Bit(argv[2]));
    std::fprintf(stderr,
                 "usage: bench-detail selection | playback | long-name | stored-grid long|copies | shots DIR\n");
    return 2;
}
