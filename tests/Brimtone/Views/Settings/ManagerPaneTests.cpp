/*
 * Tests the plugin manager's settings pane at two levels. Pure functions turn an item's install
 * status and work phase into the row's actions and status line, and other helpers build the
 * last-check line, byte sizes, relative dates and the trash confirmation. Widget tests drive
 * ManagerPane and SettingsWindow through PluginManagerFixture, which serves a feed, installs and
 * settles work. Each widget test sets up the feed, installed files and settings before calling
 * make(), since the manager is built from them. Most text tests pin the locale to US English with
 * EnglishLocale, which leaves the C locale behind when it ends.
 */
#include "Brimtone/Views/Settings/ManagerPane.hpp"
#include "Brimtone/Views/Settings/SettingsWindow.hpp"

#include "Brimtone/Plugins/PluginManagerFixture.hpp"
#include "Brimtone/Design/Symbols.hpp"
#include "Brimtone/Platform/SystemFormat.hpp"

#include "Brimtone/Support/Printers.hpp"
#include "Brimtone/Support/Screenshots.hpp"

#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QToolButton>

#include <algorithm>

namespace brimtone {
// Defined in the brimtone namespace so argument-dependent lookup lets gtest find it. A failed
// comparison then prints text, tone, progress ("none" when absent) and the spinner and checkmark
// flags.
inline void PrintTo(const PhaseLineContent& line, std::ostream* out) {
    *out << '"' << line.text.toStdString() << "\" tone " << int(line.tone) << " progress "
         << (line.progress ? std::to_string(*line.progress) : "none") << (line.spinner ? " spinner" : "")
         << (line.checkmark ? " checkmark" : "");
}
}  // namespace brimtone

using namespace brimtone;
using namespace brimtone::testing;

namespace {

const PluginItem& pitchline = PluginItem::pitchline();
const PluginItem& stems = PluginItem::stems();

// Sets US English for the scope; the destructor sets the C locale rather than the one in force
// before.
struct EnglishLocale {
    EnglishLocale() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    ~EnglishLocale() { QLocale::setDefault(QLocale::c()); }
};

}  // namespace

// The phase decides first. Downloading and installing offer Cancel, with the third field true
// while downloading and false while installing, and waiting offers Install Now. Idle and failed
// fall through to the status: installed gives a menu, an update gives a menu plus "Update" (or
// "Try Again" after a failure), not installed gives "Install" or "Try Again", and unavailable
// gives default actions whatever the phase.
TEST(PluginActions, ByPhaseFirstAndStatusSecond) {
    using Kind = PluginActions::Kind;
    namespace S = PluginStatus;
    namespace P = PluginPhase;
    struct Case {
        const char* name;
        PluginInstallStatus status;
        PluginWorkPhase phase;
        PluginActions expected;
    };
    const Case cases[] = {
        {"downloading", S::NotInstalled{}, P::Downloading{1, 2}, {Kind::cancel, "Cancel", true}},
        {"installing", S::Installed{}, P::Installing{}, {Kind::cancel, "Cancel", false}},
        {"waiting", S::UpdateAvailable{"1", "2"}, P::Waiting{{"REAPER"}}, {Kind::installNow, "Install Now", true}},
        {"installed", S::Installed{"1"}, P::Idle{}, {Kind::menu, {}, true}},
        {"installed after a failure", S::Installed{"1"}, P::Failed{"x"}, {Kind::menu, {}, true}},
        {"update", S::UpdateAvailable{"1", "2"}, P::Idle{}, {Kind::menuAndButton, "Update", true}},
        {"update failed", S::UpdateAvailable{"1", "2"}, P::Failed{"x"}, {Kind::menuAndButton, "Try Again", true}},
        {"not installed", S::NotInstalled{}, P::Idle{}, {Kind::button, "Install", true}},
        {"install failed", S::NotInstalled{}, P::Failed{"x"}, {Kind::button, "Try Again", true}},
        {"unavailable", S::Unavailable{"Not here"}, P::Idle{}, {}},
        {"unavailable after a failure", S::Unavailable{"Not here"}, P::Failed{"x"}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(PluginActions::forState(c.status, c.phase), c.expected) << c.name;
}

using PhaseLine = PluginManagerFixture;

// Downloading 5000 bytes of an unknown (0) total shows no sizes and progress 0. 250,000 of
// 1,000,000 reads "250 KB of 1 MB" at 0.25. 1200 of 1000 is clamped to 1.0, and both sizes read "1
// KB". Waiting joins the hosts with "and" in caution tone, and a failure shows its own message in
// alert tone. Installing shows the spinner, and installed shows the checkmark with its version
// when one is known. An update uses tint tone. An unavailable item shows its reason. Not installed
// before any feed is a single space.
TEST_F(PhaseLine, TextsByPhaseAndStatus) {
    EnglishLocale english;
    using Tone = PhaseLineContent::Tone;
    namespace S = PluginStatus;
    namespace P = PluginPhase;
    // The manager is built after the locale is set, the same order as in the other
    // locale-dependent tests.
    make();
    struct Case {
        const char* name;
        const PluginItem& item;
        PluginInstallStatus status;
        PluginWorkPhase phase;
        PhaseLineContent expected;
    };
    const Case cases[] = {
        {"total unknown",
         pitchline,
         S::NotInstalled{},
         P::Downloading{5000, 0},
         {"Downloading…", Tone::secondary, 0.0, false, false}},
        {"part of the total",
         pitchline,
         S::NotInstalled{},
         P::Downloading{250'000, 1'000'000},
         {"Downloading… 250 KB of 1 MB", Tone::secondary, 0.25, false, false}},
        {"more than the total",
         pitchline,
         S::NotInstalled{},
         P::Downloading{1200, 1000},
         {"Downloading… 1 KB of 1 KB", Tone::secondary, 1.0, false, false}},
        {"waiting",
         pitchline,
         S::Installed{},
         P::Waiting{{"Ardour", "REAPER"}},
         {"Ready. Installs when Ardour and REAPER quits.", Tone::caution, {}, false, false}},
        {"failed",
         pitchline,
         S::NotInstalled{},
         P::Failed{"The download link has expired. Try again."},
         {"The download link has expired. Try again.", Tone::alert, {}, false, false}},
        {"installing",
         pitchline,
         S::Installed{},
         P::Installing{},
         {"Checking and installing…", Tone::secondary, {}, true, false}},
        {"installed", pitchline, S::Installed{"1.4"}, P::Idle{}, {"Installed · 1.4", Tone::secondary, {}, false, true}},
        {"installed, no receipt",
         pitchline,
         S::Installed{},
         P::Idle{},
         {"Installed", Tone::secondary, {}, false, true}},
        {"update",
         pitchline,
         S::UpdateAvailable{{}, "2.0"},
         P::Idle{},
         {"Version 2.0 is ready to install", Tone::tint, {}, false, false}},
        {"unavailable",
         stems,
         S::Unavailable{"Not available on your update channel yet"},
         P::Idle{},
         {"Not available on your update channel yet", Tone::secondary, {}, false, false}},
        {"not installed before the feed",
         pitchline,
         S::NotInstalled{},
         P::Idle{},
         {" ", Tone::secondary, {}, false, false}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PhaseLineContent::forState(c.item, c.status, c.phase, *manager), c.expected) << c.name;
}

// Once the feed is checked, an idle item that is not installed shows its download size, formatted
// as fileBytes formats it. After installing, pitchline shows its howTo text in good tone with the
// checkmark, and stems shows "Installed · 3".
TEST_F(PhaseLine, JustInstalledItemsShowWhatToDoNext) {
    EnglishLocale english;
    serveFeed({{"pitchline", "1.4", 2}, {"stems", "3", 3}});
    make();
    check();
    auto size = manager->offers().at("pitchline").size;
    EXPECT_EQ(PhaseLineContent::forState(pitchline, manager->status(pitchline), PluginPhase::Idle{}, *manager).text,
              SystemFormat::fileBytes(size));
    installAndWait(pitchline);
    installAndWait(stems);
    auto line = [&](const PluginItem& item) {
        return PhaseLineContent::forState(item, manager->status(item), manager->phase(item), *manager);
    };
    EXPECT_EQ(line(pitchline), (PhaseLineContent{pitchline.howTo, PhaseLineContent::Tone::good, {}, false, true}));
    EXPECT_EQ(line(stems).text, "Installed · 3");  // no next step to tell
}

// now is passed in so results do not depend on the clock. A failure replaces even a check 3
// minutes old, and an invalid time reads "Not checked yet". 180 s reads "3 minutes". 2 h 59 s
// reads "2 hours", so the leftover seconds are dropped. One day back reads "yesterday".
TEST(ManagerPaneTexts, LastCheckLine) {
    EnglishLocale english;
    const QDateTime now(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC);
    struct Case {
        const char* name;
        bool failed;
        QDateTime lastCheck;
        QString expected;
    };
    const Case cases[] = {
        {"failed hides the last good check", true, now.addSecs(-180), "Couldn’t reach the update server."},
        {"never checked", false, {}, "Not checked yet"},
        {"minutes", false, now.addSecs(-180), "Checked 3 minutes ago"},
        {"hours", false, now.addSecs(-2 * 3600 - 59), "Checked 2 hours ago"},
        {"yesterday", false, now.addDays(-1), "Checked yesterday"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ManagerPane::checkDescription(c.failed, c.lastCheck, now), c.expected) << c.name;
}

// Decimal units with a singular "byte" at 1. 1000 gives "1 KB" and 250,400 gives "250 KB". 999,600
// rounds up across the unit boundary to "1 MB". MB shows one decimal (1,260,000 gives "1.3 MB").
// GB shows up to two decimals: 3,254,000,000 gives "3.25 GB" and 3,200,000,000 gives "3.2 GB",
// with the trailing zero dropped.
TEST(SystemFormat, FileBytes) {
    EnglishLocale english;
    struct Case {
        qint64 bytes;
        const char* text;
    };
    const Case cases[] = {
        {0, "0 bytes"},
        {1, "1 byte"},
        {999, "999 bytes"},
        {1000, "1 KB"},
        {250'400, "250 KB"},
        {999'600, "1 MB"},
        {1'260'000, "1.3 MB"},
        {12'000'000, "12 MB"},
        {3'254'000'000, "3.25 GB"},
        {3'200'000'000, "3.2 GB"},
    };
    for (const Case& c : cases) EXPECT_EQ(SystemFormat::fileBytes(c.bytes), c.text) << c.bytes;
}

// Each catalogue item's symbol must be present in Symbols; the failure message names the symbol.
TEST(ManagerPaneTexts, EveryItemHasItsOwnSymbol) {
    for (const PluginItem& item : PluginItem::all())
        EXPECT_TRUE(Symbols::has(item.symbol)) << item.symbol.toStdString();
}

// Under LANG=C the locale names no language; the dates still read as English.
TEST(SystemFormat, RelativeDateInTheCLocale) {
    // Sets the C locale and leaves it set when the test ends.
    QLocale::setDefault(QLocale::c());
    const QDateTime now(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC);
    EXPECT_EQ(SystemFormat::relativeDate(now.addSecs(-60), now), "1 minute ago");
    EXPECT_EQ(SystemFormat::relativeDate(now.addSecs(-3 * 3600), now), "3 hours ago");
}

// The title and message come as a pair. The stems message names what stops working, and the
// pitchline message talks about projects that use it.
TEST(ManagerPaneTexts, TrashQuestions) {
    EXPECT_EQ(
        ManagerPane::removalQuestion(stems),
        std::make_pair(QString("Move Stem model to the Trash?"),
                       QString("Brimtone Stemdeck can’t split songs without it. You can install it again here.")));
    EXPECT_EQ(
        ManagerPane::removalQuestion(pitchline).second,
        "Projects that use it will show it as missing until it’s installed again. You can install it again here.");
}

// Built with no parent. The single destructive-role button is "Move to Trash". Cancel is both the
// default and the escape button, so Return and Escape keep the item. The text format is plain, so
// a name cannot be read as markup.
TEST(ManagerPaneTexts, TrashConfirmationDefaultsToCancel) {
    const auto [title, message] = ManagerPane::removalQuestion(stems);
    const auto box = ManagerPane::trashConfirmation(nullptr, title, message);
    QAbstractButton* trash = nullptr;
    for (QAbstractButton* button : box->buttons())
        if (box->buttonRole(button) == QMessageBox::DestructiveRole) trash = button;
    ASSERT_NE(trash, nullptr);
    EXPECT_EQ(trash->text(), QStringLiteral("Move to Trash"));
    // Return and Escape both keep the item.
    EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Cancel));
    EXPECT_EQ(box->escapeButton(), box->button(QMessageBox::Cancel));
    EXPECT_EQ(box->text(), title);
    EXPECT_EQ(box->informativeText(), message);
    EXPECT_EQ(box->textFormat(), Qt::PlainText) << "a catalogue name is never markup";
}

using ManagerPaneWidget = PluginManagerFixture;

// Showing the pane starts a check, and "Check Now" stays disabled until it ends (waited for up to
// 10 s). The feed has then been requested once, and clicking the button requests it a second time.
TEST_F(ManagerPaneWidget, ShowingChecksAndCheckNowWaitsForTheCheck) {
    serveFeed({{"pitchline", "1.0", 1}});
    make();
    ManagerPane pane(*manager);
    auto* checkNow = pane.findChild<QPushButton*>("Check Now");
    ASSERT_NE(checkNow, nullptr);
    pane.show();
    EXPECT_TRUE(manager->isChecking());
    EXPECT_FALSE(checkNow->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !manager->isChecking(); }, 10000));
    EXPECT_TRUE(checkNow->isEnabled());
    EXPECT_EQ(requests(feedPath), 1);
    checkNow->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !manager->isChecking(); }, 10000));
    EXPECT_EQ(requests(feedPath), 2);
}

// Stemdeck is installed at version 1 with a receipt, and the feed offers version 2. Keeping up to
// date is off so the update does not start on its own. The test takes row 0 as pitchline and row 1
// as stemdeck. Install turns the row into Cancel at once, then into a menu with the how-to line
// once work settles.
TEST_F(ManagerPaneWidget, ButtonsInstallUpdateAndInstallNow) {
    putInstalled(PluginItem::stemdeck(), "1");
    putReceipt("stemdeck", "1", 1);
    serveFeed({{"pitchline", "1.0", 1}, {"stemdeck", "2", 2}});
    defaults.setValue(PluginManager::keepsUpToDateKey, false);
    make();
    check();
    ManagerPane pane(*manager);
    PluginRow* pitchRow = pane.rows()[0];
    PluginRow* deckRow = pane.rows()[1];

    auto* install = pitchRow->findChild<QPushButton*>("Install");
    ASSERT_NE(install, nullptr);
    install->click();
    EXPECT_EQ(pitchRow->actions().kind, PluginActions::Kind::cancel);
    settle();
    QCoreApplication::processEvents();
    EXPECT_EQ(pitchRow->actions().kind, PluginActions::Kind::menu);
    EXPECT_EQ(pitchRow->line().text, pitchline.howTo);

    // A running host makes the update wait, so the row reads "Ready…" and offers Install Now.
    hosts->hosts = {"REAPER"};
    auto* update = deckRow->findChild<QPushButton*>("Update");
    ASSERT_NE(update, nullptr);
    update->click();
    settle();
    QCoreApplication::processEvents();
    EXPECT_EQ(deckRow->line().text, "Ready. Installs when REAPER quits.");
    auto* now = deckRow->findChild<QPushButton*>("Install Now");
    ASSERT_NE(now, nullptr);
    now->click();
    // Checked right after the click, with no settle, so Install Now must have put version 2 in
    // place by the time click() returns.
    EXPECT_EQ(installedMarker(PluginItem::stemdeck()), "2");
    EXPECT_EQ(deckRow->actions().kind, PluginActions::Kind::menu);
}

// The confirm hook replaces the dialog. It records each question and checks that removing() names
// stems while the question is asked. Declining clears removing() and keeps the item. Accepting
// removes the item, and the row falls back to an Install button.
TEST_F(ManagerPaneWidget, MoveToTrashAsksFirst) {
    putInstalled(stems, "1");
    make();
    ManagerPane pane(*manager);
    std::vector<std::pair<QString, QString>> asked;
    bool answer = false;
    pane.setConfirm([&](QWidget*, const QString& title, const QString& message) {
        asked.emplace_back(title, message);
        EXPECT_EQ(pane.removing(), std::optional<PluginItem>(stems));
        return answer;
    });
    // Row 2 is taken as the stems row; its "More" menu must hold four entries, with the trash
    // entry last after a separator. An ASSERT inside the lambda returns only from the lambda.
    auto trash = [&] {
        auto* more = pane.rows()[2]->findChild<QToolButton*>("More");
        ASSERT_NE(more, nullptr);
        QList<QAction*> entries = more->menu()->actions();
        ASSERT_EQ(entries.size(), 4);
        EXPECT_EQ(entries[0]->text(), "Show in Folder");
        EXPECT_EQ(entries[1]->text(), "Install Again");
        EXPECT_TRUE(entries[2]->isSeparator());
        EXPECT_EQ(entries[3]->text(), "Move to Trash…");
        entries[3]->trigger();
    };
    trash();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], ManagerPane::removalQuestion(stems));
    EXPECT_FALSE(pane.removing());
    EXPECT_TRUE(manager->isInstalled(stems));

    answer = true;
    trash();
    EXPECT_FALSE(pane.removing());
    EXPECT_FALSE(manager->isInstalled(stems));
    EXPECT_EQ(pane.rows()[2]->actions().kind, PluginActions::Kind::button);
}

// A failure message shows whole under its item, however many lines it
// wraps to in the settings window (which has one width), whether the failure
// comes before the window opens or while it is open: the row is as tall as
// its lines need at the width it has. A path longer than a line breaks
// where the line ends, within the item's column and under its summary.
TEST_F(ManagerPaneWidget, AFailureMessageShowsWholeOnAsManyLinesAsItTakes) {
    // Trailing spaces are trimmed after repeating, so the cases with more sentences only grow in
    // length.
    const QString sentence =
        QString::fromUtf8("The download didn’t match Brimtone’s signature, so nothing was installed. ");
    // A folder's name with nowhere to break it between words: a drive named
    // by its serial number.
    const QString path = QStringLiteral("/media/ana/SAMPLES_") + QStringLiteral("0123456789ABCDEF").repeated(4) +
                         QStringLiteral("/Brimtone/Plugin Downloads/pitchline-3");
    struct Case {
        const char* name;
        QString message;
        // The least number of lines the message must take at the window's width.
        int leastLines;
        bool whileOpen;
    };
    const Case cases[] = {
        {"one sentence", sentence.trimmed(), 1, false},
        {"two sentences", sentence.repeated(2).trimmed(), 2, false},
        {"four sentences", sentence.repeated(4).trimmed(), 4, false},
        {"four sentences, failing while the window is open", sentence.repeated(4).trimmed(), 4, true},
        {"a path longer than a line", QString::fromUtf8("Couldn’t create the folder ") + path + ".", 2, false},
        {"a path longer than a line, failing while the window is open",
         QString::fromUtf8("Couldn’t create the folder ") + path + ".", 2, true},
        {"two short lines of its own", QStringLiteral("No room left.\nFree some space."), 2, false},
    };
    // The stored tab is kept and set to the manager tab so that each window opens on the pane; it
    // is restored after the loop.
    const QVariant kept = QSettings().value(QLatin1String(settingsTabKey));
    storeSettingsTab(SettingsTab::manager);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every install in this case fails verification with the case's message; make() rebuilds
        // the manager each round.
        archives->verifyProblem = PluginProblem{c.message};
        serveFeed({{"pitchline", "1", 3}});
        make();
        if (!c.whileOpen) installAndWait(pitchline);
        SettingsWindow window({nullptr, nullptr, nullptr, manager.get()});
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        if (c.whileOpen) installAndWait(pitchline);
        settle();
        QCoreApplication::processEvents();
        auto* pane = qobject_cast<ManagerPane*>(window.page(SettingsTab::manager));
        ASSERT_NE(pane, nullptr);
        PluginRow* row = pane->rows()[0];
        ASSERT_EQ(row->line().tone, PhaseLineContent::Tone::alert);
        auto* message = row->findChild<QLabel*>("phaseLine");
        ASSERT_NE(message, nullptr);
        // The window takes its new size over a turn or two of the event loop.
        (void)QTest::qWaitFor([&] { return message->height() >= message->heightForWidth(message->width()); }, 5000);
        test::keepScreenshot(window, QStringLiteral("manager-failure-") + QString::fromUtf8(c.name).replace(' ', '-'));
        const int needed = message->heightForWidth(message->width());
        // For example, four sentences must need at least four times the font's line spacing.
        EXPECT_GE(needed, c.leastLines * QFontMetrics(message->font()).lineSpacing()) << "too few lines";
        EXPECT_GE(message->height(), needed) << "the message is cut";
        // A label narrower than it can be draws past its edges: cut at the
        // right, and over the summary where it centres the lines it has.
        EXPECT_LE(message->minimumSizeHint().width(), message->width()) << "a word wider than the column";
        EXPECT_GE(row->height(), row->heightForWidth(row->width())) << "the row is cut";
        // Moves the label's rectangle from its parent's coordinates into the row's.
        const QRect shown = message->geometry().translated(message->parentWidget()->mapTo(row, QPoint()));
        EXPECT_TRUE(row->rect().contains(shown));
        // Within the pane, beside the item's buttons, below its summary.
        EXPECT_LE(row->mapTo(&window, shown.topRight()).x(), pane->mapTo(&window, pane->rect().topRight()).x());
        const auto labels = row->findChildren<QLabel*>();
        // The summary label is found by its text, since it has no object name here.
        const auto summary = std::find_if(labels.begin(), labels.end(),
                                          [](const QLabel* label) { return label->text() == pitchline.summary; });
        ASSERT_NE(summary, labels.end());
        EXPECT_GE(shown.top(), (*summary)->geometry().bottom()) << "drawn over the summary";
        EXPECT_LE(shown.right(), (*summary)->geometry().right()) << "wider than the item's column";
    }
    if (kept.isValid()) QSettings().setValue(QLatin1String(settingsTabKey), kept);
    else QSettings().remove(QLatin1String(settingsTabKey));
}
