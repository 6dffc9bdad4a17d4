/*
 * Checks the detail page and its parts, under GoogleTest in a Qt application: the header, the
 * headline readings, the insight panels, the waveform, the player row and the failure and missing
 * panels. Most tests build a PageHarness, show a track with setTrack, then change it with
 * Track::setState and read back what the widgets expose. PageHarness turns every DetailActions
 * callback into a recorded string or URL, so button clicks can be compared as lists.
 * Motion::setInstant and the shared MotionSetting are global. Tests that turn instant motion off,
 * or Reduce Motion on, set them back before they end. QCoreApplication::processEvents is called
 * wherever a check needs layout or a first draw to have happened.
 */
#include "Brimtone/Model/PlayerHarness.hpp"
#include "Brimtone/Platform/Haptics.hpp"
#include "Brimtone/Platform/MotionSetting.hpp"
#include "Brimtone/Design/Controls.hpp"
#include "Brimtone/Design/Ink.hpp"
#include "Brimtone/Design/Motion.hpp"
#include "Brimtone/Design/Surfaces.hpp"
#include "Brimtone/Design/Theme.hpp"
#include "Brimtone/Views/Detail/AuditionRow.hpp"
#include "Brimtone/Views/Detail/DetailFixture.hpp"
#include "Brimtone/Views/Detail/DetailPage.hpp"
#include "Brimtone/Views/Detail/DetailTexts.hpp"
#include "Brimtone/Views/Detail/GraphicWidgets.hpp"
#include "Brimtone/Views/Detail/HeadlineReadings.hpp"
#include "Brimtone/Views/Detail/InsightPanels.hpp"
#include "Brimtone/Views/Detail/PlayerRow.hpp"
#include "Brimtone/Views/Detail/PlayerTracks.hpp"
#include "Brimtone/Views/Detail/ReadingLabel.hpp"
#include "Brimtone/Support/Screenshots.hpp"
#include "Brimtone/Views/Detail/StatePanels.hpp"
#include "Brimtone/Views/Detail/WaveformView.hpp"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <QUrlQuery>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace brimtone {
namespace {

using test::analysedResult;
using test::PlayerHarness;
using test::trackIn;

// A page over a harness player, with every action recorded.
struct PageHarness {
    // Each action adds a line to calls, naming the action and the track's id, so the tests can
    // compare clicks in order. The exception is openUrl, which collects its URLs in opened. The
    // lambdas capture this, so a PageHarness has to stay where it was built.
    PageHarness() {
        DetailActions actions;
        actions.copyReadings = [this](const QUuid& id) { calls << "copy " + id.toString(); };
        actions.revealInFolder = [this](const QUuid& id) { calls << "reveal " + id.toString(); };
        actions.analyseAgain = [this](const QUuid& id) { calls << "again " + id.toString(); };
        actions.locate = [this](Track& t) { calls << "locate " + t.id().toString(); };
        actions.remove = [this](const QUuid& id, const QString& name) {
            calls << "remove " + id.toString() + " " + name;
        };
        actions.openDeliverySettings = [this] { calls << "settings"; };
        actions.openUrl = [this](const QUrl& url) { opened << url; };
        // The page is given a pointer to the harness's settings. Members are destroyed in reverse
        // order, so page goes before calls, opened and h, and the settings outlive the page.
        actions.settings = &h.settings;
        page = std::make_unique<DetailPage>(*h.player, actions);
        // Paths under this folder are shown with ~ in its place; the missing-panel test expects
        // "~/Music/Set" from a path under it.
        page->setHomeFolder("/home/ana");
        // A wide window by default. ControlsTakeFocusByTabOnly narrows it to 600 to reach the
        // narrow insight layout.
        page->resize(1100, 900);
        // The page is shown so that visibility, geometry and grabs behave as on screen. The label
        // and wheel tests show that animations start only for widgets on screen.
        page->show();
    }
    PlayerHarness h;
    QStringList calls;
    QList<QUrl> opened;
    std::unique_ptr<DetailPage> page;
};

// Visibility is judged relative to the page, so a block the page hides counts as not shown even
// when the whole window is not on screen. A null widget also counts as not shown.
bool shown(const QWidget* w, const QWidget* page) { return w && w->isVisibleTo(page); }

TEST(DetailPage, BlocksFollowTheFileState) {
    // Each row gives, for one Track::State, the expected header metadata prefix, the enabled state
    // of copy, reveal and play, and whether each block or panel is present.
    struct Case {
        const char* name;
        Track::State state;
        QString metadata;  // what the line starts with
        bool copy, reveal, readings, earChecks, failure, missing, play;
    };
    // Copy and play are enabled only for Done. Reveal is enabled for every state but Missing.
    // Readings and ear checks stay while queued or analysing but go for Failed and Missing. Each
    // state panel exists only in its own state.
    const Case cases[] = {
        {"done", Track::Done{analysedResult()}, "FLAC", true, true, true, true, false, false, true},
        {"queued", Track::Queued{}, "FLAC", false, true, true, true, false, false, false},
        {"analysing", Track::Analyzing{}, "FLAC", false, true, true, true, false, false, false},
        {"failed", Track::Failed{Failure{"The file is damaged.", "Try exporting it again.", true}}, "FLAC", false, true,
         false, false, true, false, false},
        {"missing", Track::Missing{}, "Missing", false, false, false, false, false, true, false},
    };
    // One page serves all cases. Clearing it with setTrack(nullptr) at the end of each pass means
    // every case is shown starting from no track.
    PageHarness p;
    for (const auto& c : cases) {
        const auto track = trackIn(c.state);
        p.page->setTrack(track.get());
        DetailPage& page = *p.page;
        EXPECT_EQ(page.header()->title(), "Night Drive") << c.name;
        EXPECT_TRUE(page.header()->metadata().startsWith(c.metadata))
            << c.name << page.header()->metadata().toStdString();
        EXPECT_EQ(page.header()->copyButton()->isEnabled(), c.copy) << c.name;
        EXPECT_EQ(page.header()->revealButton()->isEnabled(), c.reveal) << c.name;
        EXPECT_EQ(shown(page.headline(), &page), c.readings) << c.name;
        EXPECT_EQ(shown(page.insights(), &page), c.readings) << c.name;
        EXPECT_EQ(shown(page.earChecks(), &page), c.earChecks) << c.name;
        // The panels are compared by pointer: the page is expected to return null for a panel that
        // does not belong to the current state.
        EXPECT_EQ(page.failurePanel() != nullptr, c.failure) << c.name;
        EXPECT_EQ(page.missingPanel() != nullptr, c.missing) << c.name;
        EXPECT_EQ(page.playerRow()->playButton()->isEnabled(), c.play) << c.name;
        p.page->setTrack(nullptr);
    }
}

// The header's title is the name without its extension; a name longer than
// any header shows keeps its first and last 2,000 characters around an
// ellipsis, so a name of megabytes is never decoded or elided whole.
TEST(DetailPage, TitlesKeepTheEndsOfLongNames) {
    // Ten million bytes, far past the 4,001 characters a title may hold, so the title must be
    // built from the two ends of the name.
    const std::string huge(10'000'000, 'a');
    // 5,000 repetitions of a pair of characters that are 2 and 4 bytes in UTF-8. In UTF-16 each
    // repetition is three units, one plus a surrogate pair, which makes 15,000 units in all.
    const std::string accents = [] {
        std::string text;
        for (int i = 0; i < 5000; ++i) text += "\xC3\xA9\xF0\x9F\x8E\xB5";  // é and a note, 2 and 4 bytes
        return text;
    }();
    const QString note = QString::fromUtf8("\xC3\xA9\xF0\x9F\x8E\xB5");
    struct Case {
        const char* name;
        std::string file;
        QString starts;
        QString ends;
        qsizetype length;
        // Names are measured in UTF-16 units, the unit of QString::size.
        bool cut;  // an ellipsis stands for the middle
    };
    // Only the last extension is removed: "mix.v2.final" keeps its inner dots, and a name that
    // starts with a dot keeps it whole. 4,001 characters is the longest uncut title. The 10 MB
    // case becomes 2,000 + 1 ellipsis + 2,000 = 4,001.
    const Case cases[] = {
        {"a name", "Night Drive.flac", "Night Drive", "Night Drive", 11, false},
        {"dots", "mix.v2.final.wav", "mix.v2.final", "mix.v2.final", 12, false},
        {"a hidden file", ".intro", ".intro", ".intro", 6, false},
        {"at the bound", std::string(4001, 'b') + ".wav", "bbb", "bbb", 4001, false},
        {"a line break shows as a symbol", "First\nSecond.wav", "First\u23CESecond", "First\u23CESecond", 12, false},
        {"10 MB", "begin " + huge + " end.wav", "begin aaa", "aaa end", 4001, true},
        // The cut would split a four-byte character: the half is left out.
        {"long, in characters of 2 and 4 bytes", accents + ".wav", note + note, note + note, 4000, true},
    };
    // In the last case the first 2,000 units end on the high half of a surrogate pair (666 × 3 =
    // 1,998, plus the 2-byte character makes 1,999). That half is dropped, giving 1,999 + 1 +
    // 2,000 = 4,000.
    PageHarness p;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case's file name sits under the music folder, and the title is taken from the file
        // name alone.
        const auto track = trackIn(Track::Done{analysedResult()}, "/home/ana/Music/" + c.file);
        p.page->setTrack(track.get());
        const QString title = p.page->header()->title();
        EXPECT_TRUE(title.startsWith(c.starts));
        EXPECT_TRUE(title.endsWith(c.ends));
        EXPECT_EQ(title.size(), c.length);
        // No replacement character is allowed, so no piece of a split character may show.
        EXPECT_FALSE(title.contains(QChar::ReplacementCharacter));
        // U+2026 is the horizontal ellipsis. It appears only when the middle of the name was cut.
        EXPECT_EQ(title.contains(QChar(0x2026)), c.cut);
        p.page->setTrack(nullptr);
    }
}

// Setting a new state on the track already shown is enough for the page to update; a second
// setTrack is not needed.
TEST(DetailPage, FollowsTheShownTrackAndItsActions) {
    PageHarness p;
    const auto track = trackIn(Track::Queued{});
    p.page->setTrack(track.get());
    // A queued track shows the headline in its analysing form: the checks are disabled, while the
    // output menu and the waiting Hear chip stay available.
    EXPECT_TRUE(p.page->headline()->isAnalysing());
    EXPECT_FALSE(p.page->earChecks()->checks()->isEnabled());
    EXPECT_TRUE(p.page->earChecks()->outputMenu()->isEnabled());
    EXPECT_TRUE(p.page->earChecks()->waitingHearChip()->isVisibleTo(p.page.get()));
    // Every placeholder of the headline covers its reading while nothing is analysed.
    for (Placeholder* ph : p.page->headline()->placeholders()) EXPECT_TRUE(ph->isActive());

    // The same Track object turns Done, and the headline, the Hear chip and the checks all follow
    // it.
    track->setState(Track::Done{analysedResult()});
    EXPECT_FALSE(p.page->headline()->isAnalysing());
    EXPECT_EQ(p.page->headline()->keyValue(), "A minor");
    EXPECT_EQ(p.page->earChecks()->hearChip()->text(), "Hear A minor");
    EXPECT_TRUE(p.page->earChecks()->checks()->isEnabled());
    for (Placeholder* ph : p.page->headline()->placeholders()) EXPECT_FALSE(ph->isActive());

    // The header buttons call the recorded copy and reveal actions with the track's id, in the
    // order they were clicked.
    p.page->header()->copyButton()->click();
    p.page->header()->revealButton()->click();
    EXPECT_EQ(p.calls, (QStringList{"copy " + track->id().toString(), "reveal " + track->id().toString()}));

    // Double time, with the file loaded: the readings and the player's grid follow.
    p.h.player->seek(PlayerTrack{track->id(), track->url(), track->result()}, 0);
    // chip(2.0) picks double time. The analysed 124.00 BPM then reads 124 × 2 = 248.00, and the
    // factor is stored on the track.
    p.page->headline()->picker()->chip(2.0)->click();
    EXPECT_EQ(track->tempoFactor(), 2.0);
    EXPECT_EQ(p.page->headline()->tempoValue(), "248.00");
    p.page->headline()->picker()->chip(2.0)->click();  // already chosen: nothing
    EXPECT_EQ(track->tempoFactor(), 2.0);
}

// The match chip's detail is filled only when loudness matching is on and the player holds the
// shown track. In every other case it is empty.
TEST(EarChecks, MatchChipShowsTheGainOnlyForTheLoadedFile) {
    PageHarness p;
    // Two 5 s files. By the headline cases, the two arguments of analysedResult are loudness and
    // true peak, so the second file reads −20 and −6.
    const auto track = trackIn(Track::Done{analysedResult()}, p.h.wav("a.wav", 5.0));
    const auto other = trackIn(Track::Done{analysedResult(-20, -6)}, p.h.wav("b.wav", 5.0));
    p.page->setTrack(track.get());
    ChipToggle* match = p.page->earChecks()->matchChip();
    // Matching is turned on before anything is loaded, so the first check sees only the "nothing
    // loaded" rule.
    p.h.player->setMatchesLoudness(true);
    EXPECT_EQ(match->detail(), "") << "nothing loaded";
    p.h.player->seek(playerTrack(*track), 0);
    // The gain is read only after the harness has settled the seek.
    p.h.settle();
    EXPECT_EQ(match->detail(), DetailTexts::matchGainText(p.h.player->matchGain()));
    // The first file is expected to be turned down, so its gain text begins with U+2212, the minus
    // sign, rather than a hyphen.
    EXPECT_TRUE(match->detail().startsWith("−")) << "a loud file is turned down";
    p.h.player->seek(playerTrack(*other), 0);
    p.h.settle();
    EXPECT_EQ(match->detail(), "") << "another file is loaded";
    // Loading the shown file again and then turning matching off must still leave the detail
    // empty.
    p.h.player->seek(playerTrack(*track), 0);
    p.h.player->setMatchesLoudness(false);
    EXPECT_EQ(match->detail(), "") << "match off";
}

TEST(HeadlineReadings, TextsForTheEdgeCases) {
    PlayerHarness h;
    // The band is built standalone, and setTrack(nullptr, result) feeds it a result with no track.
    HeadlineReadings band(h.player.get());
    band.resize(900, 200);
    // A silent result: loudness, key, tempo and profile are absent, and the true peak is minus
    // infinity.
    auto silent = analysedResult();
    silent.loudness.reset();
    silent.truePeak = -std::numeric_limits<double>::infinity();
    silent.key.reset();
    silent.tempo.reset();
    silent.loudnessProfile.reset();
    struct Case {
        const char* name;
        std::optional<AnalysisResult> result;
        QString key, keySub, tempo, tempoSub, loudness, range, peak, pill, plr, length, tuning;
    };
    const Case cases[] = {
        {"analysed", analysedResult(), "A minor", "", "124.00", "", "−9.2", "Range 7.3 LU", "−0.4", "Hot", "PLR 8.8 dB",
         "3:45", "Tuning +12¢ · A = 443.1"},
        {"silent file", silent, "—", "No tonal centre", "—", "No steady pulse", "−∞", "Range —", "−∞", "", "PLR —",
         "3:45", "Tuning +12¢ · A = 443.1"},
        {"clipping", analysedResult(-7, 0.3), "A minor", "", "124.00", "", "−7.0", "Range 7.3 LU", "+0.3", "Clips",
         "PLR 7.3 dB", "3:45", "Tuning +12¢ · A = 443.1"},
        {"analysing", std::nullopt, "A minor", "", "000.00", "", "−0.0", "Range —", "−0.0", "", "PLR —", "0:00",
         "Tuning A = 440 Hz"},
        {"loudness of minus infinity from the cache", analysedResult(-std::numeric_limits<double>::infinity(), -3),
         "A minor", "", "124.00", "", "−∞", "Range 7.3 LU", "−3.0", "", "PLR —", "3:45", "Tuning +12¢ · A = 443.1"},
    };
    for (const auto& c : cases) {
        band.setTrack(nullptr, c.result);
        EXPECT_EQ(band.keyValue(), c.key) << c.name;
        EXPECT_EQ(band.keySubText(), c.keySub) << c.name;
        EXPECT_EQ(band.tempoValue(), c.tempo) << c.name;
        EXPECT_EQ(band.tempoSubText(), c.tempoSub) << c.name;
        EXPECT_EQ(band.loudnessValue(), c.loudness) << c.name;
        EXPECT_EQ(band.rangeText(), c.range) << c.name;
        EXPECT_EQ(band.peakValue(), c.peak) << c.name;
        EXPECT_EQ(band.pillText(), c.pill) << c.name;
        EXPECT_EQ(band.plrText(), c.plr) << c.name;
        EXPECT_EQ(band.lengthValue(), c.length) << c.name;
        EXPECT_EQ(band.tuningText(), c.tuning) << c.name;
    }
    // A true peak above 0 dBFS takes the alert colour.
    band.setTrack(nullptr, analysedResult(-7, 0.3));
    EXPECT_EQ(band.peakColor(), Brand::alert());
    EXPECT_EQ(band.confidenceWord(), "Sure");
    EXPECT_EQ(band.keyHelp(), "Brimtone is sure of the key: 8 of 8 sections agree.");
    // While analysing, the help texts are empty, so there is no tooltip about readings that do not
    // exist yet.
    band.setTrack(nullptr, std::nullopt);
    EXPECT_EQ(band.keyHelp(), "");
    EXPECT_EQ(band.peakHelp(), "");
    // Assistive technology reads an analysing band as one element.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&band);
    ASSERT_TRUE(accessible);
    EXPECT_EQ(accessible->text(QAccessible::Name), "Analysing");
    EXPECT_EQ(accessible->childCount(), 0);
    // With a result, the band is named Readings and exposes its readings as children.
    band.setTrack(nullptr, analysedResult());
    EXPECT_EQ(accessible->text(QAccessible::Name), "Readings");
    EXPECT_GT(accessible->childCount(), 0);
}

TEST(DetailPage, NumbersRollOnlyForTheFileAlreadyShown) {
    PageHarness p;
    const auto first = trackIn(Track::Done{analysedResult(-9.2, -0.4)});
    const auto second = trackIn(Track::Done{analysedResult(-14, -2)}, "/home/ana/Music/Morning Run.wav");
    // Index 2 is the loudness reading; the values run key, tempo, loudness, true peak, length, as
    // the dragging test names them.
    ReadingLabel* loudness = p.page->headline()->values()[2];
    // The page-wide flag and the label's own flag must agree, and lastChange gives the animation
    // the last reading used.
    const auto check = [&](const char* step, bool rolls, ReadingChange change) {
        EXPECT_EQ(p.page->rollsReadings(), rolls) << step;
        EXPECT_EQ(loudness->rolls(), rolls) << step;
        EXPECT_EQ(loudness->lastChange(), change) << step;
    };
    // Right after setTrack the page does not roll yet. The first value of a file cross-fades in.
    p.page->setTrack(first.get());
    check("first shown", false, ReadingChange::crossFade);
    // Once events have run and the page has been drawn, later changes to the same file roll.
    QCoreApplication::processEvents();
    check("drawn once", true, ReadingChange::crossFade);
    // From −9.2 to −8 is louder, so the reading rolls up. From −8 to −11 is quieter, so it rolls
    // down.
    first->setState(Track::Done{analysedResult(-8, -0.4)});
    check("louder after a new analysis", true, ReadingChange::rollUp);
    first->setState(Track::Done{analysedResult(-11, -0.4)});
    check("quieter", true, ReadingChange::rollDown);
    // Another file turns rolling off again until it has been drawn, so it cross-fades.
    p.page->setTrack(second.get());
    check("another file cross-fades", false, ReadingChange::crossFade);
    QCoreApplication::processEvents();
    // Reduce Motion is global and shared. It is turned back off before the test ends, and the page
    // rolls again once it is off.
    MotionSetting::shared().setReduceMotion(true);
    second->setState(Track::Done{analysedResult(-6, -2)});
    check("never under Reduce Motion", false, ReadingChange::crossFade);
    MotionSetting::shared().setReduceMotion(false);
    EXPECT_TRUE(p.page->rollsReadings());
}

// The block of the page's column that holds `widget`.
QWidget* blockOf(QWidget* widget, const DetailPage& page) {
    while (widget && widget->parentWidget() != page.column()) widget = widget->parentWidget();
    // The loop climbs the parent chain until it reaches the child of the page's column. A widget
    // outside the column runs off the top of the chain and gives null.
    return widget;
}

// The page keeps its identity from one file to the next: the headline and
// insight blocks rise into place only when they come in, never when the
// other file shows them too.
TEST(DetailPage, OnlyBlocksThatComeInPlayTheirEntrance) {
    // A failure with no advice and no report line.
    const Track::State failed = Track::Failed{Failure{"The file is damaged.", "", false}};
    struct Case {
        const char* name;
        Track::State from, to;
        bool enters;
    };
    // An entrance plays only when the previous file hid the headline and insights, which Failed
    // and Missing do. Done, queued and analysing all show them, so moving among those three enters
    // nothing.
    const Case cases[] = {
        {"done to done", Track::Done{analysedResult()}, Track::Done{analysedResult(-14, -2)}, false},
        {"done to queued", Track::Done{analysedResult()}, Track::Queued{}, false},
        {"analysing to done", Track::Analyzing{}, Track::Done{analysedResult()}, false},
        {"failed to done", failed, Track::Done{analysedResult()}, true},
        {"missing to analysing", Track::Missing{}, Track::Analyzing{}, true},
    };
    for (const auto& c : cases) {
        // A fresh page for each case, so no effect from the previous case can remain on a block.
        PageHarness p;
        const auto first = trackIn(c.from);
        const auto second = trackIn(c.to, "/home/ana/Music/Morning Run.wav");
        p.page->setTrack(first.get());
        // The first file is fully settled before the switch, so only the switch itself can start
        // an entrance.
        QCoreApplication::processEvents();
        Motion::setInstant(false);  // from here an entrance leaves its effect on the block
        p.page->setTrack(second.get());
        // Instant motion is restored right after the switch. The effect an entrance placed on a
        // block is still there for the checks.
        Motion::setInstant(true);
        EXPECT_EQ(blockOf(p.page->headline(), *p.page)->graphicsEffect() != nullptr, c.enters) << c.name;
        EXPECT_EQ(blockOf(p.page->insights(), *p.page)->graphicsEffect() != nullptr, c.enters) << c.name;
        // The header never plays an entrance.
        EXPECT_EQ(p.page->header()->graphicsEffect(), nullptr) << c.name;
    }
}

// Keys belong to the page, which plays and pauses on Space: no control of
// it keeps them after a click, yet each is reached with Tab.
TEST(DetailPage, ControlsTakeFocusByTabOnly) {
    const std::pair<const char*, Track::State> states[] = {
        {"done", Track::Done{analysedResult()}},
        {"queued", Track::Queued{}},
        {"failed", Track::Failed{Failure{"The file is damaged.", "Try exporting it again.", true}}},
        {"missing", Track::Missing{}},
    };
    PageHarness p;
    p.page->resize(600, 900);  // the narrow insight panels with their segments
    for (const auto& [name, state] : states) {
        const auto track = trackIn(state);
        p.page->setTrack(track.get());
        QCoreApplication::processEvents();
        // Every button visible in each state must take focus from Tab but never from a click. A
        // click therefore leaves key focus where the page's Space key keeps working.
        for (const QAbstractButton* control : p.page->findChildren<QAbstractButton*>()) {
            if (!control->isVisibleTo(p.page.get())) continue;
            // The message names the state, the control's class and its text together with its
            // accessible name, so buttons that show only an icon can be told apart.
            const std::string which = std::string(name) + ": " + control->metaObject()->className() + " " +
                                      (control->text() + control->accessibleName()).toStdString();
            EXPECT_FALSE(control->focusPolicy() & Qt::ClickFocus) << which;
            EXPECT_TRUE(control->focusPolicy() & Qt::TabFocus) << which;
        }
    }
}

// The five large values are selected by dragging across them, as the
// band's other texts are, and copied from there.
TEST(HeadlineReadings, ReadingsAreSelectedByDragging) {
    PageHarness p;
    const auto track = trackIn(Track::Done{analysedResult()});
    p.page->setTrack(track.get());
    QCoreApplication::processEvents();
    // Names for the failure messages, in the order of values().
    const char* names[] = {"key", "tempo", "loudness", "true peak", "length"};
    const auto values = p.page->headline()->values();
    for (std::size_t i = 0; i < values.size(); ++i) {
        ReadingLabel* label = values[i];
        // All presses are made halfway down the label, on the line of its text.
        const int middle = label->height() / 2;
        ASSERT_FALSE(label->text().isEmpty()) << names[i];
        // A drag from the left edge to the last pixel must select the whole reading, and copy must
        // put exactly that text on the clipboard.
        QTest::mousePress(label, Qt::LeftButton, {}, QPoint(0, middle));
        QTest::mouseMove(label, QPoint(label->width() - 1, middle));
        QTest::mouseRelease(label, Qt::LeftButton, {}, QPoint(label->width() - 1, middle));
        EXPECT_EQ(label->selectedText(), label->text()) << names[i];
        label->copy();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), label->text()) << names[i];
        // From the start to the text's middle: its first half.
        QTest::mousePress(label, Qt::LeftButton, {}, QPoint(0, middle));
        QTest::mouseMove(label, QPoint(label->width() / 2, middle));
        QTest::mouseRelease(label, Qt::LeftButton, {}, QPoint(label->width() / 2, middle));
        const QString half = label->selectedText();
        // The half selection must be a non-empty proper prefix of the text.
        EXPECT_TRUE(!half.isEmpty() && half.size() < label->text().size() && label->text().startsWith(half))
            << names[i] << " " << half.toStdString();
        // A double-click in the middle selects the whole reading.
        QTest::mouseDClick(label, Qt::LeftButton, {}, QPoint(label->width() / 2, middle));
        EXPECT_EQ(label->selectedText(), label->text()) << names[i];
    }
    // A new reading starts with nothing selected.
    track->setState(Track::Done{analysedResult(-14, -2)});
    // values[2] is the loudness reading. Its selection is cleared when the new analysis arrives.
    EXPECT_EQ(values[2]->selectedText(), QString());
}

// A reading selected on one file is not selected on the next, even where
// the next reads the same: the Copy key would copy it from a file that
// shows it unselected. A reading that changes loses its selection too, and
// the page says so, for the Edit menu's Copy.
TEST(DetailPage, ASelectedReadingGoesWithItsFileOrText) {
    struct Case {
        const char* name;
        bool anotherFile;
        double loudness;  // of what is shown next
    };
    // Only the first case shows the same text next (−9.2, the default loudness), which shows that
    // the selection is dropped even when the text does not change.
    const Case cases[] = {
        {"another file reading the same", true, -9.2},
        {"another file reading otherwise", true, -14},
        {"the same file read again otherwise", false, -14},
    };
    // A fresh page for each case, so the signal spy and the selection start clean.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageHarness p;
        const auto first = trackIn(Track::Done{analysedResult()});
        const auto second = trackIn(Track::Done{analysedResult()}, "/home/ana/Music/Morning Run.wav");
        p.page->setTrack(first.get());
        QCoreApplication::processEvents();
        ReadingLabel* loudness = p.page->headline()->values()[2];
        // The selection is made in code, and the page must report it through hasSelectedReading.
        loudness->selectAll();
        ASSERT_TRUE(p.page->hasSelectedReading());
        const QString selected = loudness->text();
        // The spy must see readingSelectionChanged when the selection is lost, so the Edit menu's
        // Copy can update.
        QSignalSpy told(p.page.get(), &DetailPage::readingSelectionChanged);
        if (c.anotherFile) {
            // For another file, the second track gets its loudness before it is shown.
            second->setState(Track::Done{analysedResult(c.loudness)});
            p.page->setTrack(second.get());
        } else {
            first->setState(Track::Done{analysedResult(c.loudness)});
        }
        // The label's text stays unchanged only when the next loudness is −9.2.
        EXPECT_EQ(loudness->text() == selected, c.loudness == -9.2);
        EXPECT_FALSE(p.page->hasSelectedReading());
        EXPECT_EQ(loudness->selectedText(), QString());
        EXPECT_FALSE(told.isEmpty());
        // With nothing selected, copySelectedReading returns false and leaves the clipboard as it
        // was.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        EXPECT_FALSE(p.page->copySelectedReading());
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    }
}

TEST(ReadingLabel, MovesOnlyOnScreenAndNotInstantly) {
    // A standalone label of the headline's size, with no page around it.
    ReadingLabel label(Typeface::font(28, QFont::DemiBold), 0.7);
    label.resize(200, 36);
    label.setRolls(true);
    label.setReading("120.00", 120);
    // With instant motion off, a change still does not animate while the label is not on screen.
    Motion::setInstant(false);
    label.setReading("128.00", 128);
    EXPECT_FALSE(label.isMoving()) << "not on screen";
    label.show();
    // 128 down to 64 is a drop, so it rolls down.
    label.setReading("64.00", 64);
    EXPECT_TRUE(label.isMoving());
    EXPECT_EQ(label.lastChange(), ReadingChange::rollDown);
    EXPECT_FALSE(label.grab().isNull());  // draws mid-roll
    // With rolling off, a change cross-fades instead.
    label.setRolls(false);
    label.setReading("1:05", 65);
    EXPECT_EQ(label.lastChange(), ReadingChange::crossFade);
    EXPECT_FALSE(label.grab().isNull());  // draws mid-fade
    // Under Reduce Motion the new reading appears at once even on screen. The setting is shared,
    // so it is turned off again.
    MotionSetting::shared().setReduceMotion(true);
    label.setReading("1:07", 67);
    EXPECT_FALSE(label.isMoving()) << "Reduce Motion: at once";
    MotionSetting::shared().setReduceMotion(false);
    // With instant motion back on, the text is final as soon as it is set.
    Motion::setInstant(true);
    label.setReading("1:06", 66);
    EXPECT_FALSE(label.isMoving());
    EXPECT_EQ(label.text(), "1:06");
}

TEST(HeadlineReadings, OneRowFrom660Wide) {
    PlayerHarness h;
    HeadlineReadings band(h.player.get());
    band.show();
    struct Case {
        int width;
        bool oneRow;
    };
    // The switch lies between 659 and 660: at 659 two rows, at 660 one. processEvents lets the
    // resize's layout run before each check.
    for (const auto& c : {Case{900, true}, Case{659, false}, Case{660, true}, Case{400, false}}) {
        band.resize(c.width, 300);
        QCoreApplication::processEvents();
        EXPECT_EQ(band.oneRow(), c.oneRow) << c.width;
    }
}

// A widget made without an owner is a window of its own that nothing deletes.
TEST(HeadlineReadings, EveryPartBelongsToTheBand) {
    PlayerHarness h;
    // The top-level widgets that already exist. Any new one afterwards, other than the band, is a
    // part built without a parent.
    const QWidgetList before = QApplication::topLevelWidgets();
    HeadlineReadings band(h.player.get());
    // Returns the class names of the stray windows, joined, so a failure shows what leaked.
    const auto strays = [&] {
        QStringList names;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != &band && !before.contains(w)) names << w->metaObject()->className();
        return names.join(QStringLiteral(", ")).toStdString();
    };
    // No stray window right after construction, and none after the relayouts at a narrow and a
    // wide size.
    EXPECT_EQ(strays(), "") << "made";
    band.show();
    for (const int width : {400, 900}) {
        band.resize(width, 300);
        QCoreApplication::processEvents();
        EXPECT_EQ(strays(), "") << width;
    }
}

TEST(InsightPanels, SideBySideFrom720WideElseTheStoredChoice) {
    PlayerHarness h;
    DetailActions actions;
    actions.settings = &h.settings;
    InsightPanels panels(h.player.get(), actions);
    panels.show();
    struct Case {
        const char* name;
        QVariant stored;
        int width;
        bool sideBySide;
        Insight shown;
    };
    // Side by side from 720 wide. Below that, one panel shows: the stored choice when it is a raw
    // value, else key and tempo. "Loudness" with a capital letter is not a raw value and falls
    // back.
    const Case cases[] = {
        {"wide", QVariant(), 720, true, Insight::keyTempo},
        {"narrow, nothing stored", QVariant(), 719, false, Insight::keyTempo},
        {"narrow, loudness stored", "loudness", 719, false, Insight::loudness},
        {"narrow, not a raw value", "Loudness", 500, false, Insight::keyTempo},
        {"wide again keeps the choice", "delivery", 1000, true, Insight::delivery},
    };
    for (const auto& c : cases) {
        // The choice lives under the detailInsight key. It is set or removed before each resize,
        // so each case reads its own value.
        if (c.stored.isValid()) h.settings.setValue("detailInsight", c.stored);
        else h.settings.remove("detailInsight");
        panels.resize(c.width, 400);
        QCoreApplication::processEvents();
        EXPECT_EQ(panels.sideBySide(), c.sideBySide) << c.name;
        EXPECT_EQ(panels.shown(), c.shown) << c.name;
    }
    panels.resize(600, 400);
    QCoreApplication::processEvents();
    // Choosing a panel while narrow stores its raw name and shows only that panel.
    panels.choose(Insight::loudness);
    EXPECT_EQ(h.settings.value("detailInsight").toString(), "loudness");
    EXPECT_TRUE(panels.loudness()->isVisibleTo(&panels));
    EXPECT_FALSE(panels.keyTempo()->isVisibleTo(&panels));
}

TEST(InsightPanels, KeyTempoLoudnessAndDeliveryContent) {
    PlayerHarness h;
    DetailActions actions;
    QStringList calls;
    actions.settings = &h.settings;
    actions.openDeliverySettings = [&] { calls << "settings"; };
    InsightPanels panels(h.player.get(), actions);
    panels.resize(1000, 400);
    panels.setResult(analysedResult());
    EXPECT_EQ(panels.keyTempo()->keyText(), "A minor");
    EXPECT_EQ(panels.keyTempo()->bpmText(), "124.00 BPM");
    // A minor is 8A on the Camelot wheel. Its mixes are the adjacent 7A and 9A and the relative
    // major 8B.
    EXPECT_EQ(panels.keyTempo()->mixesCodes(), (QStringList{"7A", "9A", "8B"}));
    EXPECT_TRUE(panels.keyTempo()->hasCloseSecond());
    EXPECT_TRUE(panels.keyTempo()->hasWheel());
    EXPECT_EQ(panels.loudness()->readings(), (QStringList{"−6.8 LUFS", "−5.1 LUFS", "−0.9 dBFS", "+0.82 healthy"}));
    EXPECT_TRUE(panels.loudness()->showsCurve());
    // The first streaming cell is the only one checked here.
    EXPECT_EQ(panels.loudness()->streamingTexts().first(), "Spotify −4.8 dB");
    EXPECT_EQ(panels.delivery()->specLinkText(), "Streaming master · Edit…");
    EXPECT_TRUE(panels.delivery()->verdict()->isVisibleTo(&panels));

    // A finished file without a key, without a tempo, silent, mono.
    auto bare = analysedResult();
    bare.key.reset();
    bare.tempo.reset();
    // A silent, mono file. Correlation is removed, and only three short-term values are left,
    // which the expectations below treat as too few for a curve.
    bare.loudness = -std::numeric_limits<double>::infinity();
    bare.signal->correlation.reset();
    bare.loudnessProfile->shortTerm.resize(3);
    panels.setResult(bare);
    EXPECT_EQ(panels.keyTempo()->keyText(), "No clear key");
    EXPECT_EQ(panels.keyTempo()->bpmText(), "No steady pulse");
    // The mix codes are unchanged with no key. The Placeholder test shows such mixes at a resting
    // opacity of 0.3.
    EXPECT_EQ(panels.keyTempo()->mixesCodes(), (QStringList{"7A", "9A", "8B"}));
    EXPECT_FALSE(panels.keyTempo()->hasKeyboard());
    EXPECT_FALSE(panels.keyTempo()->hasWheel());
    EXPECT_FALSE(panels.loudness()->showsCurve());
    // The last loudness reading, the correlation, becomes a dash once it is absent.
    EXPECT_EQ(panels.loudness()->readings().last(), "—");
    // Each streaming cell ends in a dash, since a gain cannot be given for −∞ loudness.
    for (const QString& cell : panels.loudness()->streamingTexts())
        EXPECT_TRUE(cell.endsWith(" —")) << cell.toStdString();

    // While analysing: seven skeleton rows and no verdict.
    panels.setResult(std::nullopt);
    EXPECT_EQ(panels.delivery()->skeletonRows(), 7);
    EXPECT_FALSE(panels.delivery()->verdict()->isVisibleTo(&panels));
    EXPECT_EQ(panels.keyTempo()->bpmText(), "000.00 BPM");

    // The "Checked against" link opens the Delivery tab.
    h.settings.setValue("deliverySpec", QByteArray("not json"));
    panels.delivery()->refresh();
    EXPECT_EQ(panels.delivery()->specLinkText(), "Streaming master · Edit…");
    // The last QLabel of the delivery panel is taken as the "Checked against" line. Activating its
    // link stores delivery as the settings tab and then calls openDeliverySettings.
    emit panels.delivery()->findChildren<QLabel*>().last()->linkActivated("delivery");
    EXPECT_EQ(h.settings.value("settingsTab").toString(), "delivery");
    EXPECT_EQ(calls, QStringList{"settings"});
}

TEST(InsightPanels, NarrowPanelsStackTheMixesAndKeepTheDeliveryLink) {
    // The mixes stand under their label, and the "Checked against" line drops its
    // prefix (never the link), when one line does not fit.
    PlayerHarness h;
    DetailActions actions;
    actions.settings = &h.settings;
    KeyTempoInsight keyTempo(h.player.get());
    DeliveryInsight delivery(actions);
    keyTempo.setResult(analysedResult());
    delivery.setResult(analysedResult());
    keyTempo.show();
    delivery.show();
    struct Case {
        int width;
        bool stacked, prefix;
    };
    // At 150 wide the mixes stack and the prefix is dropped. At 500 both fit on one line. The link
    // text stays whole at both widths.
    for (const auto& c : {Case{150, true, false}, Case{500, false, true}}) {
        keyTempo.resize(c.width, 300);
        delivery.resize(c.width, 300);
        EXPECT_EQ(keyTempo.mixesStacked(), c.stacked) << c.width;
        EXPECT_EQ(delivery.showsSpecPrefix(), c.prefix) << c.width;
        EXPECT_EQ(delivery.specLinkText(), "Streaming master · Edit…");
    }
}

TEST(InsightPanels, MixesFitWhenTheReadingsArriveAtTheirWidth) {
    // While a file is analysed the panel is laid out with the stand-in key's
    // neighbours; the real key's are wider, and no resize follows. Each badge
    // keeps its whole width inside the panel, beside the label or under it.
    PlayerHarness h;
    auto result = analysedResult();
    result.key->key = MusicalKey(5, Mode::minor);  // neighbours B♭m, Cm and A♭
    // The panel is laid out at four column widths, from narrow to wide.
    for (const int width : {214, 236, 260, 400}) {
        QWidget column;  // the detail column: as wide as the window leaves it
        auto* layout = new QVBoxLayout(&column);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* panel = new KeyTempoInsight(h.player.get());
        layout->addWidget(panel);
        // A fixed column size makes the panel exactly as wide as the column, as the assertion
        // checks.
        column.setFixedSize(width, 300);
        column.show();
        QCoreApplication::processEvents();
        // The result arrives after layout, and no resize follows it.
        panel->setResult(result);
        QCoreApplication::processEvents();

        ASSERT_EQ(panel->width(), width);
        const auto badges = panel->findChildren<CamelotBadgeLabel*>();
        for (const CamelotBadgeLabel* badge : badges) {
            if (!badge->isVisibleTo(panel)) continue;
            // Each visible badge keeps its size-hint width, unsqueezed, and its right edge stays
            // within the panel.
            EXPECT_EQ(badge->width(), badge->sizeHint().width()) << width;
            EXPECT_LE(badge->mapTo(panel, QPoint(badge->width(), 0)).x(), width) << width;
        }
    }
}

// A file with no reading (refused as too long) still plays: its length is
// the play's, and the playhead moves along it.
TEST(WaveformView, AFileWithNoReadingShowsThePlaysLengthAndItsPlayhead) {
    PlayerHarness h;
    // A 20 s file that failed as too long, so it has no result.
    const auto track = trackIn(Track::Failed{Failure{"The file is too long.", "", false}}, h.wav("a.wav", 20.0));
    WaveformView view(h.player.get());
    view.resize(200, 48);
    view.setTrack(track.get());
    view.show();
    TimeReadout readout(h.player.get());
    readout.setTrack(track.get());
    // With no result and nothing playing, there is no length to show yet.
    EXPECT_EQ(readout.lengthText(), "0:00") << "nothing loaded, nothing read";

    // The file is played with no result (std::nullopt), and the harness moves 5.05 s ahead.
    h.player->toggle(PlayerTrack{track->id(), track->url(), std::nullopt});
    h.advance(5.05);
    readout.refresh();  // as its ticks do while it plays
    // The length comes from the play: 20 s shows as 0:20.
    EXPECT_EQ(readout.lengthText(), "0:20");
    EXPECT_EQ(readout.positionText(), "0:05");
    // The playhead, a quarter of the way along.
    const QImage shown = view.grab().toImage();
    const int at = static_cast<int>(std::lround(0.25 * shown.width()));
    int differ = 0;
    for (int y = 0; y < shown.height(); ++y)
        if (shown.pixel(at, y) != shown.pixel(shown.width() * 3 / 4, y)) ++differ;
    EXPECT_GT(differ, shown.height() / 2);
}

TEST(WaveformView, ScrubbingSeeksAndStepsByFiveSeconds) {
    PlayerHarness h;
    const auto file = h.wav("a.wav", 20.0);
    auto result = analysedResult();
    // With a 200 px view, 20 s is 10 px a second: a press at x 50 seeks to 5 s, and a drag to 100
    // reaches 10 s.
    result.duration = 20;
    const auto track = trackIn(Track::Done{result}, file);
    WaveformView view(h.player.get());
    view.resize(200, 48);
    view.setTrack(track.get());
    view.show();

    // The element assistive technology sees: "Waveform", no value, no
    // children, and 5 s steps as its increase and decrease actions.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&view);
    ASSERT_TRUE(accessible && accessible->actionInterface());
    EXPECT_EQ(accessible->text(QAccessible::Name), "Waveform");
    EXPECT_EQ(accessible->text(QAccessible::Value), "");
    EXPECT_EQ(accessible->childCount(), 0);
    const QString increase = QAccessibleActionInterface::increaseAction();
    const QString decrease = QAccessibleActionInterface::decreaseAction();
    EXPECT_EQ(accessible->actionInterface()->actionNames(), (QStringList{increase, decrease}));
    const auto act = [&](const QString& action) { accessible->actionInterface()->doAction(action); };

    // Steps do nothing while another file (or none) is loaded.
    act(increase);
    EXPECT_FALSE(h.player->trackID());

    // A press on the shown file's waveform loads it and seeks to the pressed point.
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(50, 20));
    h.settle();
    EXPECT_EQ(h.player->trackID(), track->id());
    EXPECT_NEAR(h.player->currentTime(), 5.0, 1e-6);
    QTest::mouseMove(&view, QPoint(100, 20));
    // A move event with the left button held is also sent by hand, so the view sees it as a drag.
    QMouseEvent drag(QEvent::MouseMove, QPointF(100, 20), view.mapToGlobal(QPointF(100, 20)), Qt::NoButton,
                     Qt::LeftButton, {});
    QCoreApplication::sendEvent(&view, &drag);
    EXPECT_NEAR(h.player->currentTime(), 10.0, 1e-6);
    // While dragging, the hover label shows the time under the pointer.
    EXPECT_EQ(view.hoverLabel(), "0:10");
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(100, 20));

    // The increase action moves 5 s: 10 to 15, then to 20 at the end. Decrease moves back to 15.
    act(increase);
    EXPECT_NEAR(h.player->currentTime(), 15.0, 1e-6);
    act(increase);
    EXPECT_NEAR(h.player->currentTime(), 20.0, 1e-6);  // no further than the end
    act(decrease);
    EXPECT_NEAR(h.player->currentTime(), 15.0, 1e-6);

    // A dragged-off pointer clamps to the ends.
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(-30, 20));
    // x −30 lies before the start, so the seek lands at 0.
    EXPECT_NEAR(h.player->currentTime(), 0.0, 1e-6);
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(-30, 20));

    // No result: a press does nothing.
    const auto queued = trackIn(Track::Queued{}, file);
    view.setTrack(queued.get());
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(50, 20));
    // The queued track has no result, so the press loads nothing and the earlier file stays in the
    // player.
    EXPECT_EQ(h.player->trackID(), track->id());
}

TEST(WaveformView, AStoredBeatGridIsDrawnAtMostOneBeatAPixelAndPlays) {
    // Cache entries for an 8 s file: 31,000,000 s at 1000 BPM (half a billion
    // beats laid whole), and 150,000 copies of one tempo section.
    AnalysisResult fast = analysedResult();
    // 31,000,000 s at 1000 BPM with one beat phase and no sections.
    fast.duration = 31'000'000;
    fast.tempo->bpm = 1000;
    fast.tempo->firstBeat = 0.0;
    fast.tempo->sections.clear();
    AnalysisResult copies = analysedResult();
    // 150,000 identical sections, each spanning the whole duration at 1000 BPM.
    copies.tempo->sections.assign(150'000, TempoSection{0, copies.duration, 1000, 0.0});
    struct Case {
        const char* name;
        AnalysisResult result;
    };
    const Case cases[] = {{"31,000,000 s at 1000 BPM", fast}, {"150,000 copies of one section", copies}};
    for (const Case& c : cases) {
        // A fresh page for each case, so the grids of the two cases are laid separately.
        PageHarness b;
        const auto track = trackIn(Track::Done{c.result}, b.h.wav("a.wav", 8.0));
        b.page->setTrack(track.get());
        WaveformView* waveform = b.page->playerRow()->waveform();
        // The bounds below are measured against the waveform's width, so it must be wide enough to
        // mean something.
        ASSERT_GT(waveform->width(), 100) << c.name;
        b.page->grab();  // the page as shown, its waveform layers drawn
        const auto width = static_cast<std::size_t>(waveform->width());
        // At most one beat a pixel plus one. More than half the width must still be drawn, so the
        // grid is thinned rather than dropped.
        EXPECT_LE(waveform->drawnBeats().size(), width + 1) << c.name;
        EXPECT_GT(waveform->drawnBeats().size(), width / 2) << c.name << ": the grid is still laid, a beat a pixel";

        // The tempo timeline may hold no more chips than fit at their minimum width, plus one.
        const TimelineLayout chips = b.page->playerRow()->tempoTimeline()->layoutNow();
        EXPECT_LE(chips.chips.size(), width / static_cast<std::size_t>(timelineMinimumChipWidth) + 1) << c.name;

        // Halving the width must lay the grid again, within the new bound.
        waveform->resize(waveform->width() / 2, waveform->height());
        EXPECT_LE(waveform->drawnBeats().size(), width / 2 + 1) << c.name << ": laid again for the new width";

        // Playback with the metronome on goes on over the dense grid: after advancing 1 s, the
        // player is still playing, near 0.95 s.
        b.h.player->setMetronome(true);
        b.h.player->toggle(PlayerTrack{track->id(), track->url(), track->result()});
        b.h.advance(1.0);
        EXPECT_TRUE(b.h.player->isPlaying()) << c.name;
        waveform->grab();
        EXPECT_NEAR(b.h.player->currentTime(), 0.95, 0.01) << c.name;
    }
}

TEST(KeyTempoInsight, GuideOpensInAPopoverUnderItsButton) {
    PlayerHarness h;
    KeyTempoInsight insight(h.player.get());
    insight.resize(400, 320);
    insight.show();
    // The guide does not open before a key reading exists.
    EXPECT_FALSE(insight.openGuide()) << "no key reading yet";
    insight.setResult(analysedResult());
    QCoreApplication::processEvents();
    insight.guideButton()->click();
    EXPECT_TRUE(insight.showsGuide());
    Popover* popover = insight.guidePopover();
    ASSERT_TRUE(popover);
    EXPECT_TRUE(popover->isVisible());
    // The popover's top must be at or below the bottom of the guide button.
    const QPoint buttonBottom = insight.guideButton()->mapToGlobal(QPoint(0, insight.guideButton()->height()));
    EXPECT_GE(popover->geometry().top(), buttonBottom.y());
    // The content is 400 wide, the same width as the insight here.
    EXPECT_EQ(popover->content()->width(), 400);
    popover->close();
    EXPECT_FALSE(insight.showsGuide());
}

// At the foot of the screen the guide opens over its button, all of it on
// the screen, its arrow on its lower edge.
TEST(KeyTempoInsight, GuideOpensAboveItsButtonAtTheFootOfTheScreen) {
    PlayerHarness h;
    KeyTempoInsight insight(h.player.get());
    insight.resize(400, 320);
    insight.setResult(analysedResult());
    insight.show();
    QCoreApplication::processEvents();
    // The button 40 pt above the foot of the screen.
    const QRect screen = insight.screen()->availableGeometry();
    // Moves the insight so that the guide button's top lies 40 above the available bottom of the
    // screen.
    insight.move(screen.left() + 20, screen.bottom() - 40 - insight.guideButton()->mapTo(&insight, QPoint(0, 0)).y());
    QCoreApplication::processEvents();
    insight.guideButton()->click();
    Popover* popover = insight.guidePopover();
    ASSERT_TRUE(popover);
    const QRect button(insight.guideButton()->mapToGlobal(QPoint(0, 0)), insight.guideButton()->size());
    // A precondition: the popover is taller than the room below the button, so it has to open
    // upward.
    ASSERT_GT(popover->height(), screen.bottom() - button.bottom()) << "no room below";
    EXPECT_TRUE(popover->opensAbove());
    EXPECT_TRUE(screen.contains(popover->geometry()));
    // Above the button, with its bottom edge no more than 4 px above the button's top.
    EXPECT_LT(popover->geometry().bottom(), button.top());
    EXPECT_GE(popover->geometry().bottom(), button.top() - 4);
    // A screenshot of the open popover is kept under this name.
    test::keepScreenshot(*popover, QStringLiteral("key-guide-above-its-button"));
    popover->close();
}

TEST(CamelotWheelWidget, HoverFollowsThePointer) {
    CamelotWheelWidget wheel;
    // Pitch class 9 in minor is A minor, 8A on the wheel.
    wheel.setSelected(MusicalKey(9, Mode::minor).camelot());
    const QPointF top(46, 46 - 40);  // the outer ring at 12 o'clock: 12B
    // Hovering the top of the outer ring picks 12B at full hover amount. The centre picks nothing.
    wheel.hoverAt(top);
    EXPECT_EQ(wheel.hovered(), CamelotCode(12, CamelotCode::Letter::b));
    EXPECT_EQ(wheel.hover().amount, 1.0);
    wheel.hoverAt(QPointF(46, 46));  // the centre: none
    EXPECT_FALSE(wheel.hovered());
    EXPECT_EQ(wheel.hover().leavingAmount, 0.0);

    // Another key moves the tint with a spring, but only on screen.
    Motion::setInstant(false);
    wheel.setSelected(CamelotCode(9, CamelotCode::Letter::a));
    EXPECT_FALSE(wheel.isChangingKey());
    wheel.show();
    wheel.setSelected(CamelotCode(10, CamelotCode::Letter::a));
    EXPECT_TRUE(wheel.isChangingKey());
    EXPECT_FALSE(wheel.grab().isNull());  // draws both tints mid-way
    Motion::setInstant(true);
    // With instant motion back on, the change is final at once.
    wheel.setSelected(CamelotCode(11, CamelotCode::Letter::a));
    EXPECT_FALSE(wheel.isChangingKey());
    EXPECT_EQ(wheel.selected(), CamelotCode(11, CamelotCode::Letter::a));
}

TEST(WaveformView, ScrubTicksOnMarks) {
    AnalysisResult r = analysedResult();  // key change at 150 s, tempo change at 92 s
    // Downbeats at 0, 8 and 16 s, with a plain beat at 2.
    const auto beats = std::vector<Beat>{{0, true}, {2, false}, {8, true}, {16, true}};
    struct Case {
        const char* name;
        std::optional<double> from;
        double to;
        double width;
        bool ticks;
    };
    // A mark ticks when it lies after the start of the move and at or before its end, so 91→92
    // ticks and 92→93 does not, even though both touch 92. The first change of a drag has no start
    // and never ticks. The result lasts 225 s (3:45), so downbeats 8 s apart are about 36 px apart
    // at width 1000 but about 11 px at 300, which the test expects to count as too close.
    const Case cases[] = {
        {"the first change of a drag", std::nullopt, 100, 1000, false},
        {"crossing a tempo change", 90, 93, 1000, true},
        {"crossing a key change leftwards", 151, 149, 1000, true},
        {"a mark at the later time ticks", 91, 92, 1000, true},
        {"a mark at the earlier time does not", 92, 93, 1000, false},
        {"crossing a downbeat", 7, 9, 1000, true},
        {"downbeats too close on screen", 7, 9, 300, false},
        {"nothing crossed", 3, 5, 1000, false},
        {"no move", 8, 8, 1000, false},
    };
    for (const auto& c : cases) EXPECT_EQ(scrubCrossesMark(c.from, c.to, r, beats, c.width), c.ticks) << c.name;
}

TEST(Haptics, OneTickPerFiftyMilliseconds) {
    QDateTime now(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);
    int played = 0;
    // The clock and the performer are replaced, so time moves only when the test moves it and each
    // played tick is counted.
    Haptics::setClock([&] { return now; });
    Haptics::setPerformer([&] { ++played; });
    Haptics::reset();
    // The first tick plays. One exactly 50 ms later is refused. At 51 ms it plays again, so ticks
    // must be more than 50 ms apart.
    EXPECT_TRUE(Haptics::tick());
    now = now.addMSecs(50);
    EXPECT_FALSE(Haptics::tick());
    now = now.addMSecs(1);
    EXPECT_TRUE(Haptics::tick());
    EXPECT_EQ(played, 2);
    // The hooks are cleared and the state reset, so later code gets the default clock and
    // performer.
    Haptics::setClock(nullptr);
    Haptics::setPerformer(nullptr);
    Haptics::reset();
}

TEST(KeyKeyboardWidget, LightsTheSoundingCue) {
    PlayerHarness h;
    KeyKeyboardWidget keyboard(h.player.get());
    keyboard.setKey(MusicalKey(9, Mode::minor));
    // Nothing is held before any cue plays.
    EXPECT_TRUE(keyboard.held(h.clock).empty());
    h.player->playKey(MusicalKey(9, Mode::minor), 0, std::nullopt, audio::KeyPhrase::homeNote);
    ASSERT_TRUE(h.player->keyCue());
    // 100 ms after the clock's time, the home note of A minor is held: 57 = 4 × 12 + 9, pitch
    // class 9.
    EXPECT_EQ(keyboard.held(h.clock.addMSecs(100)), (std::set<int>{57}));
}

TEST(StatePanels, FailureAndMissingActions) {
    PageHarness p;
    const auto failed = trackIn(Track::Failed{Failure{"The file is damaged.", "Try exporting it again.", true}},
                                "/home/ana/Music/a&cc=x@y.org #1.mp3");
    p.page->setTrack(failed.get());
    FailurePanel* failure = p.page->failurePanel();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->reason()->text(), "The file is damaged.");
    failure->showButton()->click();
    failure->againButton()->click();
    ASSERT_TRUE(failure->reportLine());
    // The report link opens one URL through openUrl. Its query must hold exactly two items, and
    // the body must begin with the whole file name followed by CRLF.
    emit failure->reportLine()->linkActivated("report");
    const QString id = failed->id().toString();
    EXPECT_EQ(p.calls, (QStringList{"reveal " + id, "again " + id}));
    ASSERT_EQ(p.opened.size(), 1);
    const QUrlQuery mail(p.opened[0]);
    EXPECT_EQ(mail.queryItems().size(), 2);
    EXPECT_TRUE(mail.queryItemValue("body", QUrl::FullyDecoded).startsWith("File: a&cc=x@y.org #1.mp3\r\n"));

    // A failure whose third field is false gets no report line.
    const auto protectedFile = trackIn(Track::Failed{Failure{"The file is protected.", "", false}});
    p.page->setTrack(protectedFile.get());
    EXPECT_FALSE(p.page->failurePanel()->reportLine());

    p.calls.clear();
    // The folder under the home folder shows as ~/Music/Set.
    const auto missing = trackIn(Track::Missing{}, "/home/ana/Music/Set/a.wav");
    p.page->setTrack(missing.get());
    MissingPanel* panel = p.page->missingPanel();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->text()->text().startsWith("It was in ~/Music/Set."));
    panel->locateButton()->click();
    panel->removeButton()->click();
    // Remove is called with the track's id and "Remove from List" as the name it passes.
    EXPECT_EQ(p.calls, (QStringList{"locate " + missing->id().toString(),
                                    "remove " + missing->id().toString() + " Remove from List"}));
    // Analyse Again queues the file: the page turns to the readings.
    missing->setState(Track::Queued{});
    EXPECT_FALSE(p.page->missingPanel());
    EXPECT_TRUE(p.page->headline()->isVisibleTo(p.page.get()));
}

// A name, its tags, a path and the system's reason are shown as they are,
// never read as markup, whatever they hold.
TEST(DetailPage, OutsideTextsAreNeverMarkup) {
    PageHarness p;
    // Returns the first label of the page whose text starts with the given text, or null.
    const auto labelWith = [&](const QString& text) -> QLabel* {
        for (QLabel* label : p.page->findChildren<QLabel*>())
            if (label->text().startsWith(text)) return label;
        return nullptr;
    };
    const struct {
        const char* name;
        std::shared_ptr<Track> track;
        QString shown;
    } cases[] = {
        {"the name", trackIn(Track::Done{analysedResult()}, "/home/ana/Music/<b>bold &amp; <i>x.wav"),
         QStringLiteral("<b>bold &amp; <i>x")},
        {"a failure's reason", trackIn(Track::Failed{Failure{"<i>Damaged</i> &amp; cut", "", true}}),
         QStringLiteral("<i>Damaged</i> &amp; cut")},
        {"a missing file's folder", trackIn(Track::Missing{}, "/home/ana/<b>Set</b>/a.wav"),
         QStringLiteral("It was in ~/<b>Set</b>")},
    };
    for (const auto& c : cases) {
        p.page->setTrack(c.track.get());
        const QLabel* label = labelWith(c.shown);
        ASSERT_TRUE(label) << c.name;
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << c.name;
        p.page->setTrack(nullptr);
    }
}

// A title too long for the header is cut, and its tooltip gives the whole
// name as it is: Qt would read a tooltip that looks like markup as markup.
TEST(DetailPage, TheTooltipOfACutTitleIsTheNameAsItIs) {
    PageHarness p;
    // 300 x characters after markup-like text make a name too long for the header, so the title is
    // cut.
    const QString name = QStringLiteral("<b>bold &amp; <i>") + QString(300, QLatin1Char('x'));
    const auto track = trackIn(Track::Done{analysedResult()}, "/home/ana/Music/" + name.toStdString() + ".wav");
    p.page->setTrack(track.get());
    QCoreApplication::processEvents();  // laid out at the header's width
    QLabel* title = nullptr;
    for (QLabel* label : p.page->header()->findChildren<QLabel*>())
        if (label->text().contains(QChar(0x2026))) title = label;
    ASSERT_TRUE(title) << "the title is cut";
    QTextDocument shown;
    // The tooltip is parsed as HTML, the way Qt may read it. Its plain text must be the whole name
    // exactly as written.
    shown.setHtml(title->toolTip());
    EXPECT_EQ(shown.toPlainText(), name);
}

TEST(Placeholder, BlockWidthAndShimmerOnlyWhileMotionIsAllowed) {
    QWidget host;
    auto* content = new QLabel("000.00");
    // A 40-wide block over a 100 × 30 placeholder: x = (100 − 40) / 2 = 30, and a 2 px inset
    // leaves a height of 30 − 2 × 2 = 26.
    auto* ph = new Placeholder(content, 40.0, &host);
    ph->resize(100, 30);
    host.show();
    ph->setActive(true);
    EXPECT_EQ(ph->blockRect(), QRect(30, 2, 40, 26));
    // The shimmer is shared and global. It runs while a placeholder is active and stops under
    // Reduce Motion or once nothing is active.
    EXPECT_TRUE(Shimmer::isRunning());
    MotionSetting::shared().setReduceMotion(true);
    EXPECT_FALSE(Shimmer::isRunning());
    MotionSetting::shared().setReduceMotion(false);
    ph->setActive(false);
    EXPECT_FALSE(Shimmer::isRunning());
    // When inactive, the content is fully opaque.
    EXPECT_EQ(ph->contentOpacity(), 1.0);

    // On screen the block fades in over the content, which fades out; a
    // result arriving mid-way turns the fade back from where it stands.
    Motion::setInstant(false);
    ph->setActive(true);
    EXPECT_TRUE(ph->isFading());
    // Just after the fade starts, the content is still nearly opaque.
    EXPECT_GT(ph->contentOpacity(), 0.9);
    // Turning inactive mid-fade turns the same fade back, so it is still fading.
    ph->setActive(false);
    EXPECT_TRUE(ph->isFading());
    Motion::setInstant(true);
    ph->setActive(true);
    // With instant motion on, activation is final at once: no fade, and the content is hidden.
    EXPECT_FALSE(ph->isFading());
    EXPECT_EQ(ph->contentOpacity(), 0.0);

    // A content at rest at 0.3 (the mixes of a file without a key).
    ph->setRestingOpacity(0.3);
    ph->setActive(false);
    // Once inactive, the content settles at its resting opacity rather than at 1.
    EXPECT_DOUBLE_EQ(ph->contentOpacity(), 0.3);
}

}  // namespace
}  // namespace brimtone
