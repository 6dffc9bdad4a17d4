/*
 * Checks how the command layer turns application state into menu behaviour. commandState takes a
 * CommandId and a CommandSnapshot, a plain struct of flags, and gives the command's enabled state,
 * title and tick. listCommand and isCommandLetterKey decide which keys the lists and text fields
 * leave to commands. commandTable holds each command's menu keys and list keys. CommandMenus
 * builds the menu bar's actions: it calls its perform callback for a triggered action and reads
 * state through its snapshot callback when refresh() is called.
 */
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

// A default snapshot, which these cases treat as an empty list with nothing selected, nothing
// loaded and no update check possible.
CommandSnapshot emptyList() { return {}; }

// The richest state used here: a finished file, a selected reading in sight and a loaded playback
// track. Other cases copy it and clear one flag.
CommandSnapshot oneAnalysedSelected() {
    CommandSnapshot s;
    s.hasFinishedFiles = true;
    s.selectionEmpty = false;
    s.shownSelectionEmpty = false;
    s.selectionHasResult = true;
    s.listEmpty = false;
    s.hasPlaybackTrack = true;
    return s;
}

}  // namespace

TEST(CommandState, GreysOutByTheRules) {
    // The list and the selection are in sight, but hasFinishedFiles and selectionHasResult keep
    // their defaults. Commands that need a result stay greyed out, while list and selection
    // commands do not.
    CommandSnapshot queuedOnly;  // two queued or failed files selected, nothing finished
    queuedOnly.listEmpty = false;
    queuedOnly.selectionEmpty = false;
    queuedOnly.shownSelectionEmpty = false;

    CommandSnapshot selectionOutOfSight = queuedOnly;  // a search hides every selected row
    selectionOutOfSight.shownSelectionEmpty = true;

    // The snapshot records only whether the selection has some result, so "one of two analysed" is
    // the same snapshot as one analysed file.
    CommandSnapshot mixedSelection = oneAnalysedSelected();  // one of two selected has a result

    CommandSnapshot twoAnalysedNothingLoaded = oneAnalysedSelected();
    twoAnalysedNothingLoaded.hasPlaybackTrack = false;

    // Check for Updates is enabled when either flag is set: an offered update or a possible check.
    // The default snapshot, with neither flag set, greys it out.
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
    // Add, find and Match Loudness stay enabled on an empty list. Show in Folder stays enabled
    // with the selection hidden by a search, while Remove needs selected rows in sight.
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
        {"remove with the selection out of sight", selectionOutOfSight, removeFromList, false},
        {"remove with a selection in sight", queuedOnly, removeFromList, true},
        {"show in folder with the selection out of sight", selectionOutOfSight, showInFolder, true},
        {"analyse again with a selection", queuedOnly, analyseAgain, true},
        {"show in folder with nothing selected", emptyList(), showInFolder, false},
        {"manager", emptyList(), manager, true},
    };
    // Only enabled is compared here; titles and ticks are tested separately.
    for (const Case& c : cases) EXPECT_EQ(commandState(c.id, c.snapshot).enabled, c.enabled) << c.name;
}

// Cut, Copy and Paste: in a text field they act on the field alone, as its
// own keys do; elsewhere only Copy has something to act on, a selected reading.
TEST(CommandState, PasteboardItemsFollowTheKeysAndTheSelection) {
    struct Case {
        const char* name;
        CommandSnapshot snapshot;
        bool cut, copy, paste;
    };
    // Designated initialisers set only the named flags; the rest keep their defaults. Text focus
    // takes over: a focused field without a selection disables Copy even though a reading is
    // selected.
    const Case cases[] = {
        {"a field with selected text",
         {.textFocused = true, .textSelected = true, .textEditable = true},
         true,
         true,
         false},
        {"the same with text on the clipboard",
         {.textFocused = true, .textSelected = true, .textEditable = true, .clipboardHasText = true},
         true,
         true,
         true},
        {"a field, no selection",
         {.textFocused = true, .textEditable = true, .clipboardHasText = true},
         false,
         false,
         true},
        {"a read-only field with selected text",
         {.textFocused = true, .textSelected = true, .clipboardHasText = true},
         false,
         true,
         false},
        {"a field without a selection over a selected reading",
         {.textFocused = true, .textEditable = true, .readingSelected = true},
         false,
         false,
         false},
        {"a selected reading", {.clipboardHasText = true, .readingSelected = true}, false, true, false},
        {"nothing to act on", {.clipboardHasText = true}, false, false, false},
    };
    for (const Case& c : cases) {
        // Each case checks the three items against one snapshot, so their rules are compared side
        // by side.
        EXPECT_EQ(commandState(cut, c.snapshot).enabled, c.cut) << c.name;
        EXPECT_EQ(commandState(copy, c.snapshot).enabled, c.copy) << c.name;
        EXPECT_EQ(commandState(paste, c.snapshot).enabled, c.paste) << c.name;
    }
}

TEST(CommandState, TitlesAndTicksFollowTheModels) {
    CommandSnapshot s = oneAnalysedSelected();
    EXPECT_EQ(commandState(playPause, s).title, QStringLiteral("Play"));
    s.isPlaying = true;
    // Clearing the track while playing still gives "Pause", showing the title does not depend on
    // hasPlaybackTrack.
    s.hasPlaybackTrack = false;  // the title follows playing alone
    EXPECT_EQ(commandState(playPause, s).title, QStringLiteral("Pause"));
    // tableMode defaults to off, so detail mode carries the tick. Setting tableMode moves the tick
    // to table mode.
    EXPECT_TRUE(commandState(detailMode, s).checked);
    EXPECT_FALSE(commandState(tableMode, s).checked);
    s.tableMode = true;
    s.matchesLoudness = true;
    EXPECT_TRUE(commandState(tableMode, s).checked);
    EXPECT_TRUE(commandState(matchLoudness, s).checked);
    EXPECT_FALSE(commandState(clickOnBeats, s).checked);
    EXPECT_EQ(commandState(toggleSidebar, s).title, QStringLiteral("Hide Sidebar"));
    s.sidebarShown = false;
    EXPECT_EQ(commandState(toggleSidebar, s).title, QStringLiteral("Show Sidebar"));
}

TEST(CommandTable, PlainKeysOfTheListsStandForTheirCommands) {
    struct Case {
        int key;
        std::optional<CommandId> id;
    };
    // Return and Enter both map to go to start, and Delete and Backspace both map to remove. Keys
    // no list command owns, such as A or Escape, give nullopt.
    const Case cases[] = {
        {Qt::Key_Space, playPause},  {Qt::Key_Left, backOneBar},       {Qt::Key_Right, forwardOneBar},
        {Qt::Key_Return, goToStart}, {Qt::Key_Enter, goToStart},       {Qt::Key_Up, previousFile},
        {Qt::Key_Down, nextFile},    {Qt::Key_Delete, removeFromList}, {Qt::Key_Backspace, removeFromList},
        {Qt::Key_A, std::nullopt},   {Qt::Key_Escape, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(listCommand(c.key), c.id) << c.key;
    // None of them is a menu key: a text field keeps them for typing.
    for (const Command& c : commandTable())
        for (const QKeySequence& key : c.listKeys)
            EXPECT_EQ(key[0].keyboardModifiers(), Qt::NoModifier) << c.title.toStdString();

    // Ctrl+letter keys of commands, and only those, come before a text field's editing.
    struct Letter {
        QKeyCombination key;
        bool command;
    };
    // Ctrl+Shift+C (copy readings) counts as a command, while plain Ctrl+C, X and V stay with the
    // field. Ctrl+digit and an unmodified letter never count.
    const Letter letters[] = {
        {Qt::ControlModifier | Qt::Key_E, true},
        {Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_E, true},
        {Qt::ControlModifier | Qt::Key_F, true},
        {Qt::ControlModifier | Qt::Key_A, false},  // select all
        {Qt::ControlModifier | Qt::Key_Z, false},  // the field's undo
        {Qt::ControlModifier | Qt::Key_C, false},  // the field's own copy, cut and paste
        {Qt::ControlModifier | Qt::Key_X, false},
        {Qt::ControlModifier | Qt::Key_V, false},
        {Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_C, true},
        {Qt::ControlModifier | Qt::Key_1, false},  // not a letter
        {QKeyCombination(Qt::Key_E), false},
    };
    for (const Letter& l : letters)
        EXPECT_EQ(isCommandLetterKey(l.key), l.command) << QKeySequence(l.key).toString().toStdString();
}

TEST(CommandTable, EveryKeyIsBoundOnceAndUsesTheLinuxMap) {
    // Keys are compared as PortableText strings, so a key bound to two commands anywhere in the
    // table shows up as a repeat in the set.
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
    // front() is each command's first key, the one the expected text names.
    for (const Case c :
         {Case{removeFromList, "Del"}, Case{clearList, "Ctrl+Shift+Del"}, Case{backOneBar, "Alt+Left"},
          Case{forwardOneBar, "Alt+Right"}, Case{matchLoudness, "Ctrl+Shift+L"}, Case{addFolder, "Ctrl+Shift+O"},
          Case{exportCSVToDownloads, "Ctrl+Alt+E"}, Case{keyboardShortcuts, "Ctrl+/"},
          Case{showInFolder, "Ctrl+Shift+R"}, Case{cut, "Ctrl+X"}, Case{copy, "Ctrl+C"}, Case{paste, "Ctrl+V"},
          Case{copyReadings, "Ctrl+Shift+C"}, Case{quit, "Ctrl+Q"}})
        EXPECT_EQ(command(c.id).keys.front().toString(QKeySequence::PortableText).toStdString(), c.portable);
    // The tooltip is the title followed by the command's key in brackets. Send Feedback gets the
    // bare title.
    EXPECT_EQ(tooltip(QStringLiteral("Tag Filenames"), tagFilenames), QStringLiteral("Tag Filenames (Ctrl+Shift+T)"));
    EXPECT_EQ(tooltip(QStringLiteral("Send Feedback"), sendFeedback), QStringLiteral("Send Feedback"));
}

TEST(CommandMenus, ADisabledCommandsKeyDoesNothing) {
    QMainWindow window;
    auto* field = new QLineEdit;
    window.setCentralWidget(field);
    // Ctrl+Shift+Del (Clear List) should be inert here, while Ctrl+F (Find) should fire.
    CommandSnapshot snapshot;  // empty list: Clear List greyed out, Find enabled
    std::vector<CommandId> performed;
    // The snapshot lambda captures by reference, so later edits to snapshot reach the menus, but
    // only when refresh() reads them.
    CommandMenus menus(
        window.menuBar(), [&](CommandId id) { performed.push_back(id); }, [&] { return snapshot; });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Focus goes to the window rather than the field, so the menu shortcuts receive the key
    // clicks.
    window.setFocus();

    QTest::keyClick(&window, Qt::Key_Delete, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(performed.empty());
    QTest::keyClick(&window, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(performed, std::vector<CommandId>{find});

    snapshot.listEmpty = false;
    // Without refresh() the Clear List action would stay disabled, and the next key click would
    // record nothing.
    menus.refresh();
    QTest::keyClick(&window, Qt::Key_Delete, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(performed.back(), clearList);
    // isPlaying is still false, so the action reads "Play", following commandState's title rule.
    EXPECT_EQ(menus.action(playPause)->text(), QStringLiteral("Play"));
}
