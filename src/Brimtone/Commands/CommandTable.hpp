#pragma once
// The one table of the application's commands: id, menu, title, keys and the
// rules that grey an item out or tick it. Menus, toolbar tooltips and the
// Keyboard Shortcuts window all read it, so a key is written once.
//
// Keys follow Linux conventions: Ctrl where the other platform has Command
// and Alt for Option, except where a desktop or a text field already owns
// the key (Delete removes from the list, Ctrl+Shift+Delete clears it,
// Alt+Left/Right step by a bar, Ctrl+Shift+L matches loudness, F9 shows or
// hides the sidebar).
//
// Plain keys (Space, the arrows, Return) are no menu shortcuts: the file
// list, the table and the detail column answer them, and a text field keeps
// them for typing. They sit in the table too, beside their command.

#include <QKeySequence>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

namespace brimtone {

enum class CommandId {
    // File
    addFiles,
    addFolder,
    exportCSVToDownloads,
    exportCSV,
    exportReport,
    tagFilenames,
    quit,
    // Edit
    cut,
    copy,
    paste,
    copyReadings,
    find,
    manager,
    settings,
    // View
    detailMode,
    tableMode,
    toggleSidebar,
    nextFile,
    previousFile,
    // Playback
    playPause,
    backOneBar,
    forwardOneBar,
    goToStart,
    matchLoudness,
    clickOnBeats,
    // Analysis
    analyseAgain,
    showInFolder,
    removeFromList,
    clearList,
    // Help
    help,
    keyboardShortcuts,
    sendFeedback,
    reportWrongReading,
    contactSupport,
    community,
    checkForUpdates,
    about,
};

enum class CommandMenu { file, edit, view, playback, analysis, help };

struct Command {
    CommandId id;
    CommandMenu menu;
    QString title;
    QList<QKeySequence> keys;  // the first is shown; empty for none
    bool checkable = false;
    bool separatorBefore = false;
    QList<QKeySequence> listKeys = {};  // answered by the lists and the detail column; the first is shown
};

// In menu order, menus in the order of CommandMenu.
const std::vector<Command>& commandTable();
const Command& command(CommandId id);
QString menuTitle(CommandMenu menu);

// The first key of a command as the desktop writes it ("Ctrl+Shift+T"),
// empty for none; and a tooltip of a text followed by that key in brackets.
QString shortcutText(CommandId id);
QString tooltip(const QString& text, CommandId id);

// The command a plain key pressed in the lists or the detail column stands
// for, if any.
std::optional<CommandId> listCommand(int key);

// Whether the key is a command's Ctrl+letter key. A text field would take
// some of these for editing (Ctrl+E moves to the end of the line); the
// command comes first. Cut, Copy and Paste are not among them: a text field
// answers their keys itself, as their menu items would.
bool isCommandLetterKey(QKeyCombination key);

// Cut, Copy and Paste: the desktop's own editing items, acting on the text
// field that has the keys (Copy also on a reading selected on the one-file
// page).
bool isPasteboardCommand(CommandId id);

// Whether a command acts on the application rather than on the main
// window's list, so that its keys answer from each of its windows (Settings,
// Keyboard Shortcuts, About) as from the main one. The others answer only
// where the list they act on is.
bool isApplicationCommand(CommandId id);

// What the rules read of the models, taken at once.
struct CommandSnapshot {
    bool updateOffered = false;  // the updater's phase is available or ready
    bool canCheckForUpdates = false;
    bool hasFinishedFiles = false;  // some listed file has a result
    bool selectionEmpty = true;
    bool shownSelectionEmpty = true;  // of the selected rows, none is in sight
    bool selectionHasResult = false;  // some selected, listed file has a result
    bool listEmpty = true;
    bool tableMode = false;
    bool sidebarShown = true;
    bool hasPlaybackTrack = false;
    bool isPlaying = false;
    bool matchesLoudness = false;
    bool metronome = false;
    // Of the window's focused widget, when it is a text field: whether it
    // holds selected text it may give out (a password field gives none),
    // and whether it may be typed into.
    bool textFocused = false;
    bool textSelected = false;
    bool textEditable = false;
    bool clipboardHasText = false;
    bool readingSelected = false;  // a reading on the one-file page in sight
};

struct CommandState {
    bool enabled = true;
    bool checked = false;
    QString title;
    friend bool operator==(const CommandState&, const CommandState&) = default;
};

CommandState commandState(CommandId id, const CommandSnapshot& snapshot);

}  // namespace brimtone
