/*
 * These tests drive a fake update engine through three moments: after an update, an offered update
 * (installable or information-only) and an update ready to install. They check that the overlay
 * shows a WhatsNewPanel exactly while the updater holds notes, and cover its footer buttons,
 * keyboard focus, scrolling and restart note. Each test gets a fresh PanelTest with instant motion
 * and an overlay over a Host window. The helpers offer, ready and afterUpdate put the engine into
 * a moment and then ask the updater to show its notes. The restart list and the restart test both
 * write into the shared calls vector, so one vector records the order of save and restart. The
 * last test checks that ChannelBadge follows the channel stored in defaults.
 */
#include "Brimtone/Views/Updates/WhatsNewPanel.hpp"

#include "Brimtone/BuildInfo.hpp"
#include "Brimtone/Design/Motion.hpp"
#include "Brimtone/Design/Theme.hpp"
#include "Brimtone/Support/Screenshots.hpp"
#include "Brimtone/Updates/EngineFixture.hpp"
#include "Brimtone/Views/Updates/ChannelBadge.hpp"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

using namespace brimtone;
using test::Engine;
using test::FakeRestartList;

namespace {

// A window behind the overlay that counts the clicks reaching it.
class Host final : public QWidget {
public:
    // Counts presses that get through the overlay; the dimmed-area test expects it to stay 0.
    int clicks = 0;

protected:
    // The event itself is ignored; only its arrival counts.
    void mousePressEvent(QMouseEvent*) override { ++clicks; }
};

// Builds count changes numbered from 0, and only odd ones carry a bold lead: notes(3) gives
// changes 0, 1 and 2, with a lead on 1 alone.
ReleaseNotes notes(int count) {
    ReleaseNotes result;
    for (int i = 0; i < count; ++i) {
        result.changes.push_back(
            {i, QStringLiteral("sparkles"), i % 2 ? std::optional<QString>(QStringLiteral("Bold lead")) : std::nullopt,
             QStringLiteral("A change that takes a line or two of text to tell properly, number %1.").arg(i)});
    }
    return result;
}

// Member order matters: calls is declared before files, which is built from it. The overlay is
// declared last, so it is destroyed first, before the host it sits on.
struct PanelTest : ::testing::Test {
    Engine e;
    std::vector<std::string> calls;
    FakeRestartList files{calls};
    Host host;
    std::unique_ptr<WhatsNewOverlay> overlay;

    void SetUp() override {
        // Set before the engine and overlay are built, so every view made in the test sees it.
        Motion::setInstant(true);
        e.make();
        e.updater->setAutomaticallyDownloads(false);
        host.resize(900, 700);
        // Parented to host; the first test expects the overlay to cover host.rect() exactly.
        overlay = std::make_unique<WhatsNewOverlay>(*e.updater, files, &host);
        host.show();
    }
    // An information-only item with a link gives the "Learn More" footer. An installable item at
    // notDownloaded gives "Update".
    void offer(bool informationOnly = false) {
        e.driver().updateFound(
            informationOnly ? test::informationOnly(QUrl("https://brimtone.invalid/1.5")) : test::installable(),
            {UpdateStage::notDownloaded, false}, e.framework->reply());
        e.updater->showWhatsNew();
    }
    // withReply false passes an empty UpdateReply, which leaves the restart with nothing to
    // answer; RestartThatCannotHappenSavesNothing relies on this.
    void ready(bool withReply = true) {
        e.driver().updateFound(test::installable(), {UpdateStage::installing, false},
                               withReply ? e.framework->reply() : UpdateReply());
        e.updater->showWhatsNew();
    }
    // The build key is set to "-1" before make() so the engine built next treats this launch as
    // following an update.
    void afterUpdate() {
        e.defaults.setValue(WhatsNew::lastLaunchedBuildKey, QStringLiteral("-1"));
        e.make();
        // Rebuilt after make() so the overlay is bound to the updater now held in e.updater.
        overlay = std::make_unique<WhatsNewOverlay>(*e.updater, files, &host);
        e.updater->showWhatsNewAfterUpdate();
    }
    // Null whenever the updater holds no notes; tests use that as "panel closed".
    WhatsNewPanel* panel() const { return overlay->panel(); }
    void keepShot(const QString& name) { test::keepScreenshot(host, name); }
};

}  // namespace

// The accessible name carries the offered version, 1.5.
TEST_F(PanelTest, ShownExactlyWhileTheEngineHoldsNotes) {
    EXPECT_TRUE(overlay->isHidden());
    offer();
    ASSERT_TRUE(panel());
    EXPECT_FALSE(overlay->isHidden());
    EXPECT_EQ(overlay->geometry(), host.rect());
    EXPECT_EQ(panel()->accessibleName(), QStringLiteral("What’s New in Brimtone 1.5"));
    e.updater->clearWhatsNew();
    EXPECT_TRUE(overlay->isHidden());
    EXPECT_FALSE(panel());
}

// Walks all three footers in one test: Continue (no Later button), Learn More, then Update.
TEST_F(PanelTest, FooterFitsTheMoment) {
    afterUpdate();
    ASSERT_TRUE(panel());
    EXPECT_EQ(panel()->primaryButton()->text(), QStringLiteral("Continue"));
    EXPECT_FALSE(panel()->laterButton());
    keepShot(QStringLiteral("panel-after-update"));
    panel()->primaryButton()->click();
    EXPECT_FALSE(e.updater->whatsNew());

    offer(true);
    EXPECT_EQ(panel()->primaryButton()->text(), QStringLiteral("Learn More"));
    e.driver().dismissUpdateCycle();  // idle closes an offered-update panel
    EXPECT_FALSE(panel());

    offer();
    EXPECT_EQ(panel()->primaryButton()->text(), QStringLiteral("Update"));
    keepShot(QStringLiteral("panel-available"));
    panel()->primaryButton()->click();
    EXPECT_FALSE(e.updater->whatsNew());
    // Update answers install exactly once and moves the phase to downloading.
    EXPECT_EQ(e.phase().kind, UpdatePhase::Kind::downloading);
    EXPECT_EQ(e.record.answers, std::vector<UpdateChoice>{UpdateChoice::install});
}

TEST_F(PanelTest, AvailableMomentAfterThePhaseMovedOnOnlyCloses) {
    offer(true);
    // The phase leaves `available` while the panel is open (panel kept by a direct set).
    e.driver().userInitiatedCheckStarted();
    // The primary button now reads Update even though the offer was information-only. Clicking it
    // only closes: nothing is opened and nothing is answered.
    ASSERT_TRUE(panel());
    EXPECT_EQ(panel()->primaryButton()->text(), QStringLiteral("Update"));
    panel()->primaryButton()->click();
    EXPECT_FALSE(e.updater->whatsNew());
    EXPECT_TRUE(e.opened.empty());
    EXPECT_TRUE(e.record.answers.empty());
}

TEST_F(PanelTest, EscapeClosesInEveryMoment) {
    afterUpdate();
    QTest::keyClick(panel(), Qt::Key_Escape);
    EXPECT_FALSE(e.updater->whatsNew());
    offer();
    QTest::keyClick(panel(), Qt::Key_Escape);
    EXPECT_FALSE(e.updater->whatsNew());
    ready();
    QTest::keyClick(panel(), Qt::Key_Escape);
    EXPECT_FALSE(e.updater->whatsNew());
    // Escape in every moment saves no files and sends no answer.
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(e.record.answers.empty());
}

// The card is modal: Tab and Shift+Tab go round its own controls, so Escape
// still closes it and Space never presses a button of the window behind.
TEST_F(PanelTest, FocusStaysInsideThePanel) {
    QPushButton behind(QStringLiteral("Add Files"), &host);
    int pressedBehind = 0;
    QObject::connect(&behind, &QPushButton::clicked, [&] { ++pressedBehind; });
    behind.show();
    host.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    // Each case names a way to show the panel, a key repeated to move focus, and a final key.
    const struct {
        const char* name;
        std::function<void()> show;
        Qt::Key move;
        Qt::Key last;
    } cases[] = {
        {"after an update, Tab, Escape", [&] { afterUpdate(); }, Qt::Key_Tab, Qt::Key_Escape},
        {"available, Tab, Escape", [&] { offer(); }, Qt::Key_Tab, Qt::Key_Escape},
        {"available, Shift+Tab, Escape", [&] { offer(); }, Qt::Key_Backtab, Qt::Key_Escape},
        {"ready, Tab, Escape", [&] { ready(); }, Qt::Key_Tab, Qt::Key_Escape},
        {"available, Tab, Space", [&] { offer(); }, Qt::Key_Tab, Qt::Key_Space},
    };
    for (const auto& c : cases) {
        c.show();
        ASSERT_TRUE(panel()) << c.name;
        // Every one of the five presses is checked, not only the last, so focus that leaves the
        // panel even once fails.
        for (int i = 1; i <= 5; ++i) {
            QTest::keyClick(QApplication::focusWidget(), c.move);
            const QWidget* focus = QApplication::focusWidget();
            EXPECT_TRUE(focus == panel() || panel()->isAncestorOf(focus)) << c.name << ", key " << i;
        }
        QTest::keyClick(QApplication::focusWidget(), c.last);
        // The Space case only checks that the button behind was never pressed; it does not expect
        // the panel to close.
        if (c.last == Qt::Key_Escape) {
            EXPECT_FALSE(e.updater->whatsNew()) << c.name;
        }
        EXPECT_EQ(pressedBehind, 0) << c.name;
        // Clears the notes so the next case starts with no panel; the Space case leaves them set.
        e.updater->clearWhatsNew();
    }
}

TEST_F(PanelTest, ClicksOnTheDimmedAreaDoNothing) {
    offer();
    // A point at the overlay's top-left corner, on the dimmed area rather than the card.
    QTest::mouseClick(overlay.get(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(e.updater->whatsNew());
    EXPECT_EQ(host.clicks, 0);
}

TEST_F(PanelTest, ShortListsStandLongListsScrollInsideThePanel) {
    struct Case {
        const char* name;
        int changes;
        bool scrolls;
    };
    // Three and four changes must fit, and forty must scroll.
    for (const Case c : {Case{"short", 3, false}, Case{"four", 4, false}, Case{"long", 40, true}}) {
        QString items;
        // Change texts become HTML list items, which the engine receives as the update's
        // description.
        for (const auto& change : notes(c.changes).changes)
            items += QStringLiteral("<li>") + change.text + QStringLiteral("</li>");
        e.updater->clearWhatsNew();
        e.driver().updateFound({QStringLiteral("1.5"), items, false, std::nullopt}, {UpdateStage::notDownloaded, false},
                               e.framework->reply());
        e.updater->showWhatsNew();
        ASSERT_TRUE(panel()) << c.name;
        QScrollArea* area = panel()->changesArea();
        ASSERT_TRUE(area) << c.name;
        // However long the list, the card keeps WhatsNewOverlay::margin clear above and below
        // inside the host.
        EXPECT_LE(panel()->height(), host.height() - 2 * WhatsNewOverlay::margin) << c.name;
        // The area is shorter than the changes' full height exactly when the list must scroll.
        EXPECT_EQ(area->height() < panel()->changesHeight(), c.scrolls) << c.name;
        // Lets pending layout events run before the scroll bar's range is read.
        QCoreApplication::processEvents();
        EXPECT_EQ(area->verticalScrollBar()->maximum() > 0, c.scrolls) << c.name << ": a list that fits shows whole";
        if (c.scrolls) keepShot(QStringLiteral("panel-long"));
    }

    // Four one-line changes in the program's own style: they fit, so nothing scrolls.
    {
        const QString style = QApplication::style()->name();
        const QPalette palette = QApplication::palette();
        Theme::apply(*qApp);
        QString items;
        for (const char* text :
             {"New: a sidebar that reads every name whole.",
              "Improved: the report draws its symbols sharp on every page.",
              "Fixed: the spinner turns while files analyse.", "Fixed: dates read in English under the C locale."})
            items += QStringLiteral("<li>") + QString::fromUtf8(text) + QStringLiteral("</li>");
        e.updater->clearWhatsNew();
        e.driver().updateFound({QStringLiteral("1.5"), items, false, std::nullopt}, {UpdateStage::notDownloaded, false},
                               e.framework->reply());
        e.updater->showWhatsNew();
        ASSERT_TRUE(panel());
        QCoreApplication::processEvents();
        keepShot(QStringLiteral("panel-four"));
        EXPECT_EQ(panel()->changesArea()->verticalScrollBar()->maximum(), 0) << "four short changes show whole";
        EXPECT_FALSE(panel()->changesArea()->verticalScrollBar()->isVisible());
        QApplication::setStyle(QStyleFactory::create(style));
        QApplication::setPalette(palette);
    }

    // Notes without changes: icon, title, version and footer only.
    WhatsNewPanel empty(WhatsNew{QStringLiteral("1.5"), {}, WhatsNew::Moment::available}, *e.updater, files);
    // With no changes no scroll area is built at all, yet the footer still offers Update.
    EXPECT_FALSE(empty.changesArea());
    EXPECT_EQ(empty.primaryButton()->text(), QStringLiteral("Update"));
}

TEST_F(PanelTest, HugeListsLayOutTheFirstRowsAndCountTheRest) {
    struct Case {
        const char* name;
        int changes;
        int rows;          // laid out, the counting line included
        const char* more;  // the counting line, if any
    };
    // At rowLimit every change gets a row. At rowLimit + 250 there are rowLimit rows plus one
    // label, "and 250 more".
    const int limit = WhatsNewPanel::rowLimit;
    for (const Case c : {Case{"at the limit", limit, limit, nullptr},
                         Case{"past the limit", limit + 250, limit + 1, "and 250 more"}}) {
        // Built directly rather than through the overlay, so the row count is read straight from
        // the panel.
        WhatsNewPanel panel(WhatsNew{QStringLiteral("1.5"), notes(c.changes), WhatsNew::Moment::available}, *e.updater,
                            files);
        ASSERT_TRUE(panel.changesArea()) << c.name;
        QLayout* rows = panel.changesArea()->widget()->layout();
        EXPECT_EQ(rows->count(), c.rows) << c.name;
        auto* last = qobject_cast<QLabel*>(rows->itemAt(rows->count() - 1)->widget());
        // When no counting line is expected, the check passes only if the last row is not a label
        // with empty text.
        EXPECT_EQ(last && last->text() == QLatin1String(c.more ? c.more : ""), c.more != nullptr) << c.name;
        EXPECT_TRUE(panel.primaryButton()) << c.name;
    }
}

TEST_F(PanelTest, ReadyMomentNoteFollowsTheListAndRestartSavesFirst) {
    ready();
    ASSERT_TRUE(panel());
    EXPECT_EQ(panel()->primaryButton()->text(), QStringLiteral("Restart to Update"));
    QLabel* note = panel()->restartNoteLabel();
    ASSERT_TRUE(note);
    EXPECT_EQ(note->text(), QStringLiteral("Brimtone closes, installs the update and opens again in a few seconds."));
    // The same label is read again after each set, so the note must update in place without
    // rebuilding the panel.
    files.set(true, true);
    EXPECT_EQ(note->text(),
              QStringLiteral(
                  "Brimtone reopens in a few seconds with your files. Analysis that’s still running starts over."));
    keepShot(QStringLiteral("panel-ready"));
    files.set(true, false);
    EXPECT_EQ(note->text(), QStringLiteral("Brimtone reopens in a few seconds with your files."));

    // Pushes "restart" into the same vector the restart list writes "save" to, so the expected
    // {"save", "restart"} proves the save came first.
    QObject::connect(e.updater.get(), &Updater::phaseChanged, [&] {
        if (e.phase().kind == UpdatePhase::Kind::installing) calls.push_back("restart");
    });
    // Return presses the primary button, here Restart to Update.
    QTest::keyClick(panel(), Qt::Key_Return);
    EXPECT_EQ(calls, (std::vector<std::string>{"save", "restart"}));
    EXPECT_FALSE(e.updater->whatsNew());
}

// With no reply to answer, the click closes the panel, saves nothing and leaves the phase at
// ready.
TEST_F(PanelTest, RestartThatCannotHappenSavesNothing) {
    ready(false);
    ASSERT_TRUE(panel());
    panel()->primaryButton()->click();
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(e.updater->whatsNew());
    EXPECT_EQ(e.phase().kind, UpdatePhase::Kind::ready);
}

// The replaced build info makes dev the default channel and gives 1.4 as the version shown in the
// tooltip.
TEST(ChannelBadge, FollowsTheStoredChannel) {
    BuildInfo info = BuildInfo::current();
    info.releaseChannel = QStringLiteral("dev");
    info.version = QStringLiteral("1.4");
    BuildInfo::Replacement replacement(info);
    MemoryDefaults defaults;
    ChannelBadge badge(defaults);
    EXPECT_EQ(badge.channel(), ReleaseChannel::dev) << "nothing stored: the build's default";
    EXPECT_EQ(badge.toolTip(), QStringLiteral("Dev Beta · version 1.4"));
    defaults.setValue(ReleaseChannels::defaultsKey, QStringLiteral("beta"));
    EXPECT_EQ(badge.channel(), ReleaseChannel::beta) << "stored beta wins over a dev build";
    EXPECT_EQ(badge.toolTip(), QStringLiteral("Open Beta · version 1.4"));
    // A stored "Dev" with a capital letter still reads as the dev channel.
    defaults.setValue(ReleaseChannels::defaultsKey, QStringLiteral("Dev"));
    EXPECT_EQ(badge.channel(), ReleaseChannel::dev);
}
