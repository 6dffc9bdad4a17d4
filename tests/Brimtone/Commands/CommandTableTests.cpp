#include "Brimtone/Commands/CommandMenus.hpp"
#include "Brimtone/Commands/CommandTable.hpp"

#include <QAction>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QSet>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace brimtone;
using enum CommandId;

namespace {

CommandSnapshot emptyList() { return {}; }

CommandSnapshot oneAnalysedSelected()
{
    CommandSnapshot s;
    s.hasFinishedFiles = true;
    s.selectionEmpty = false;
    s.selectionHasResult = true;
    s.listEmpty = false;
    s.hasPlaybackTrack = true;
    return s;
}

}  // namespace

TEST(CommandState, GreysOutByTheRules)
{
    CommandSnapshot queuedOnly;  // two queued or failed files selected, nothing finished
    queuedOnly.listEmpty = false;
    queuedOnly.selectionEmpty = false;

    CommandSnapshot mixedSelection = oneAnalysedSelected();  // one of two selected has a result

    CommandSnapshot twoAnalysedNothingLoaded = oneAnalysedSelected();
    twoAnalysedNothingLoaded.hasPlaybackTrack = false;

    CommandSnapshot offeredCannotCheck;
    offeredCannotCheck.updateOffered = true;
    CommandSnapshot idleCanCheck;
    idleCanCheck.canCheckForUpdates = true;

    struct Case {
        const char* name;
        CommandSnapshot snapshot;
        CommandId id;
        bool enabled;
    };
    const Case cases[] = {
        {"copy with one analysed file", oneAnalysedSelected(), copyReadings, true},
        {"copy with one of two analysed", mixedSelection, copyReadings, true},
        {"copy with nothing selected", emptyList(), copyReadings, false},
        {"copy with queued and failed only", queuedOnly, copyReadings, false},
        {"update offered, no check possible", offeredCannotCheck, checkForUpdates, true},
        {"idle, check possible", idleCanCheck, checkForUpdates, true},
        {"idle, no check possible", emptyList(), checkForUpdates, false},
        {"add files with an empty list", emptyList(), addFiles, true},
        {"add folder with an empty list", emptyList(), addFolder, true},
        {"find with an empty list", emptyList(), find, true},
        {"CSV to Downloads before any result", queuedOnly, exportCSVToDownloads, false},
        {"CSV before any result", queuedOnly, exportCSV, false},
        {"PDF before any result", queuedOnly, exportReport, false},
        {"tags before any result", queuedOnly, tagFilenames, false},
        {"CSV once a file has a result", oneAnalysedSelected(), exportCSV, true},
        {"play with nothing loaded and two selected", twoAnalysedNothingLoaded, playPause, false},
        {"bar back with nothing loaded", twoAnalysedNothingLoaded, backOneBar, false},
        {"bar forward with nothing loaded", twoAnalysedNothingLoaded, forwardOneBar, false},
        {"go to start with nothing loaded", twoAnalysedNothingLoaded, goToStart, false},
        {"play with a playback track", oneAnalysedSelected(), playPause, true},
        {"match loudness with an empty list", emptyList(), matchLoudness, true},
        {"next file with an empty list", emptyList(), nextFile, false},
        {"previous file with files", queuedOnly, previousFile, true},
        {"clear an empty list", emptyList(), clearList, false},
        {"clear a list with files", queuedOnly, clearList, true},
        {"remove with nothing selected", emptyList(), removeFromList, false},
        {"analyse again with a selection", queuedOnly, analyseAgain, true},
        {"show in folder with nothing selected", emptyList(), showInFolder, false},
        {"manager", emptyList(), manager, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(commandState(c.id, c.snapshot).enabled, c.enabled) << c.name;
}

TEST(CommandState, TitlesAndTicksFollowTheModels)
{
    CommandSnapshot s = oneAnalysedSelected();
    EXPECT_EQ(commandState(playPause, s).title, QStringLiteral("Play"));
    s.isPlaying = true;
    s.hasPlaybackTrack = false;  // the title follows playing alone
    EXPECT_EQ(commandState(playPause, s).title, QStringLiteral("Pause"));
    EXPECT_TRUE(commandState(detailMode, s).checked);
    EXPECT_FALSE(commandState(tableMode, s).checked);
    s.tableMode = true;
    s.matchesLoudness = true;
    EXPECT_TRUE(commandState(tableMode, s).checked);
    EXPECT_TRUE(commandState(matchLoudness, s).checked);
    EXPECT_FALSE(commandState(clickOnBeats, s).checked);
}

TEST(CommandTable, EveryKeyIsBoundOnceAndUsesTheLinuxMap)
{
    QSet<QString> seen;
    for (const Command& c : commandTable())
        for (const QKeySequence& key : c.keys) {
            const QString text = key.toString(QKeySequence::PortableText);
            EXPECT_FALSE(seen.contains(text)) << text.toStdString() << " bound twice";
            seen.insert(text);
        }
    struct Case {
        CommandId id;
        const char* portable;
    };
    for (const Case c : {Case{removeFromList, "Del"}, Case{clearList, "Ctrl+Shift+Del"}, Case{backOneBar, "Alt+Left"},
                         Case{forwardOneBar, "Alt+Right"}, Case{matchLoudness, "Ctrl+Shift+L"},
                         Case{addFolder, "Ctrl+Shift+O"}, Case{exportCSVToDownloads, "Ctrl+Alt+E"},
                         Case{keyboardShortcuts, "Ctrl+/"}, Case{showInFolder, "Ctrl+Shift+R"}})
        EXPECT_EQ(command(c.id).keys.front().toString(QKeySequence::PortableText).toStdString(), c.portable);
    EXPECT_EQ(tooltip(QStringLiteral("Tag Filenames"), tagFilenames), QStringLiteral("Tag Filenames (Ctrl+Shift+T)"));
    EXPECT_EQ(tooltip(QStringLiteral("Send Feedback"), sendFeedback), QStringLiteral("Send Feedback"));
}

TEST(CommandMenus, ADisabledCommandsKeyDoesNothing)
{
    QMainWindow window;
    auto* field = new QLineEdit;
    window.setCentralWidget(field);
    CommandSnapshot snapshot;  // empty list: Clear List greyed out, Find enabled
    std::vector<CommandId> performed;
    CommandMenus menus(window.menuBar(), [&](CommandId id) { performed.push_back(id); }, [&] { return snapshot; });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    window.setFocus();

    QTest::keyClick(&window, Qt::Key_Delete, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(performed.empty());
    QTest::keyClick(&window, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(performed, std::vector<CommandId>{find});

    snapshot.listEmpty = false;
    menus.refresh();
    QTest::keyClick(&window, Qt::Key_Delete, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(performed.back(), clearList);
    EXPECT_EQ(menus.action(playPause)->text(), QStringLiteral("Play"));
}
