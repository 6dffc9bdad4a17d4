/*
 * Defines every menu command once, as a static table, and answers questions from it. It finds a
 * row by id, gives the text of a row's key for menus and tooltips, and finds the command a key
 * pressed in the list runs. It also tells whether a Ctrl+letter is taken, and, from a
 * CommandSnapshot, gives each item's title, enabled state and tick. CommandMenus builds the bar
 * from the rows in order and calls commandState on each refresh.
 */
#include "Brimtone/Commands/CommandTable.hpp"

#include <QCoreApplication>

#include <cassert>

namespace brimtone {

namespace {

// Wraps one key combination as a one-key sequence, so rows can list combinations.
QKeySequence keys(QKeyCombination combination) { return QKeySequence(combination); }

constexpr auto ctrl = Qt::ControlModifier;
constexpr auto shift = Qt::ShiftModifier;
constexpr auto alt = Qt::AltModifier;

// Called once, by commandTable. After the keys, a row's fifth value marks a checkable item, its
// sixth a separator before it, and its seventh the keys that run it from the list.
std::vector<Command> makeTable() {
    using enum CommandId;
    using M = CommandMenu;
    // Rows of one menu must stay together and in order: menus take their items in row order, and
    // the Keyboard Shortcuts window starts a new heading each time the menu changes between rows.
    // Next File, for instance, is Ctrl+Down in the menu while plain Down runs it from the list.
    return {
        {addFiles, M::file, QStringLiteral("Add Files…"), {keys(ctrl | Qt::Key_O)}},
        {addFolder, M::file, QStringLiteral("Add Folder…"), {keys(ctrl | shift | Qt::Key_O)}},
        {exportCSVToDownloads,
         M::file,
         QStringLiteral("Export CSV to Downloads"),
         {keys(ctrl | alt | Qt::Key_E)},
         false,
         true},
        {exportCSV, M::file, QStringLiteral("Export CSV…"), {keys(ctrl | Qt::Key_E)}},
        {exportReport, M::file, QStringLiteral("Export PDF Report…"), {keys(ctrl | shift | Qt::Key_E)}},
        {tagFilenames, M::file, QStringLiteral("Tag Filenames…"), {keys(ctrl | shift | Qt::Key_T)}},
        // Ctrl+Q itself: the desktop's Quit key is none where its theme follows another platform's map.
        {quit, M::file, QStringLiteral("Quit"), {keys(ctrl | Qt::Key_Q)}, false, true},

        // The desktop's editing keys; Copy Readings follows them in their group.
        {cut, M::edit, QStringLiteral("Cut"), {QKeySequence(QKeySequence::Cut)}, false, true},
        {copy, M::edit, QStringLiteral("Copy"), {QKeySequence(QKeySequence::Copy)}},
        {paste, M::edit, QStringLiteral("Paste"), {QKeySequence(QKeySequence::Paste)}},
        {copyReadings, M::edit, QStringLiteral("Copy Readings"), {keys(ctrl | shift | Qt::Key_C)}},
        {find, M::edit, QStringLiteral("Find…"), {keys(ctrl | Qt::Key_F)}, false, true},
        {manager, M::edit, QStringLiteral("Brimtone Manager…"), {keys(ctrl | shift | Qt::Key_M)}, false, true},
        {settings, M::edit, QStringLiteral("Settings…"), {keys(ctrl | Qt::Key_Comma)}},

        {detailMode, M::view, QStringLiteral("Detail"), {keys(ctrl | Qt::Key_1)}, true},
        {tableMode, M::view, QStringLiteral("Table"), {keys(ctrl | Qt::Key_2)}, true},
        {toggleSidebar, M::view, QStringLiteral("Hide Sidebar"), {QKeySequence(Qt::Key_F9)}, false, true},
        {nextFile,
         M::view,
         QStringLiteral("Next File"),
         {keys(ctrl | Qt::Key_Down)},
         false,
         true,
         {QKeySequence(Qt::Key_Down)}},
        {previousFile,
         M::view,
         QStringLiteral("Previous File"),
         {keys(ctrl | Qt::Key_Up)},
         false,
         false,
         {QKeySequence(Qt::Key_Up)}},

        {playPause,
         M::playback,
         QStringLiteral("Play"),
         {keys(ctrl | alt | Qt::Key_P)},
         false,
         false,
         {QKeySequence(Qt::Key_Space)}},
        {backOneBar,
         M::playback,
         QStringLiteral("Back One Bar"),
         {keys(alt | Qt::Key_Left)},
         false,
         false,
         {QKeySequence(Qt::Key_Left)}},
        {forwardOneBar,
         M::playback,
         QStringLiteral("Forward One Bar"),
         {keys(alt | Qt::Key_Right)},
         false,
         false,
         {QKeySequence(Qt::Key_Right)}},
        {goToStart,
         M::playback,
         QStringLiteral("Go to Start"),
         {keys(ctrl | alt | Qt::Key_Return)},
         false,
         false,
         {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}},
        {matchLoudness, M::playback, QStringLiteral("Match Loudness"), {keys(ctrl | shift | Qt::Key_L)}, true, true},
        {clickOnBeats, M::playback, QStringLiteral("Click on Beats"), {keys(ctrl | alt | Qt::Key_K)}, true},

        {analyseAgain, M::analysis, QStringLiteral("Analyse Again"), {keys(ctrl | Qt::Key_R)}},
        {showInFolder, M::analysis, QStringLiteral("Show in Folder"), {keys(ctrl | shift | Qt::Key_R)}},
        {removeFromList,
         M::analysis,
         QStringLiteral("Remove from List"),
         {QKeySequence(Qt::Key_Delete)},
         false,
         true,
         {QKeySequence(Qt::Key_Delete), QKeySequence(Qt::Key_Backspace)}},
        {clearList, M::analysis, QStringLiteral("Clear List"), {keys(ctrl | shift | Qt::Key_Delete)}},

        {help, M::help, QStringLiteral("Brimtone Help"), {}},
        {keyboardShortcuts,
         M::help,
         QStringLiteral("Keyboard Shortcuts"),
         {keys(ctrl | Qt::Key_Slash), keys(ctrl | shift | Qt::Key_Question)}},
        {sendFeedback, M::help, QStringLiteral("Send Feedback…"), {}},
        {reportWrongReading, M::help, QStringLiteral("Report a Wrong Reading…"), {}},
        {contactSupport, M::help, QStringLiteral("Contact Support…"), {}},
        {community, M::help, QStringLiteral("Join the Community on Discord"), {}, false, true},
        {checkForUpdates, M::help, QStringLiteral("Check for Updates…"), {}, false, true},
        {about, M::help, QStringLiteral("About Brimtone"), {}},
    };
}

}  // namespace

// Built on the first call and kept for the life of the process, so returned references stay valid.
const std::vector<Command>& commandTable() {
    static const std::vector<Command> table = makeTable();
    return table;
}

// A linear search; an id with no row fails the assertion where assertions are on, and otherwise
// gets the first row, Add Files.
const Command& command(CommandId id) {
    for (const Command& c : commandTable())
        if (c.id == id) return c;
    assert(false && "every command id has a row");
    return commandTable().front();
}

// The ampersand marks the menu's access letter; the shortcuts window strips it for its headings.
QString menuTitle(CommandMenu menu) {
    switch (menu) {
    case CommandMenu::file: return QStringLiteral("&File");
    case CommandMenu::edit: return QStringLiteral("&Edit");
    case CommandMenu::view: return QStringLiteral("&View");
    case CommandMenu::playback: return QStringLiteral("&Playback");
    case CommandMenu::analysis: return QStringLiteral("&Analysis");
    case CommandMenu::help: return QStringLiteral("&Help");
    }
    // Reached only for a value outside the enum, which gets an empty title.
    return {};
}

QString shortcutText(CommandId id) {
    const Command& c = command(id);
    // Only the first sequence is shown, in the platform's own notation: Keyboard Shortcuts shows
    // Ctrl+/ and not its second key.
    return c.keys.isEmpty() ? QString() : c.keys.front().toString(QKeySequence::NativeText);
}

QString tooltip(const QString& text, CommandId id) {
    const QString key = shortcutText(id);
    // For example, tooltip("Play", playPause) gives "Play (Ctrl+Alt+P)"; a command with no key,
    // such as the help item, leaves the text as it is.
    return key.isEmpty() ? text : text + QStringLiteral(" (") + key + QStringLiteral(")");
}

// The int carries key and modifiers together and is matched against list keys only, never menu
// keys: Space gives playPause, Up gives previousFile and Backspace gives removeFromList. The first
// matching row wins.
std::optional<CommandId> listCommand(int key) {
    const QKeySequence pressed(key);
    for (const Command& c : commandTable())
        if (c.listKeys.contains(pressed)) return c.id;
    return std::nullopt;
}

bool isCommandLetterKey(QKeyCombination key) {
    // Only Ctrl combinations whose key is a letter pass; any other modifiers stay in the
    // comparison, so Ctrl+Shift+O matches Add Folder.
    if (!key.keyboardModifiers().testFlag(Qt::ControlModifier) || key.key() < Qt::Key_A || key.key() > Qt::Key_Z)
        return false;
    const QKeySequence pressed(key);
    for (const Command& c : commandTable())
        if (!isPasteboardCommand(c.id) && c.keys.contains(pressed)) return true;
    return false;
}

bool isPasteboardCommand(CommandId id) {
    return id == CommandId::cut || id == CommandId::copy || id == CommandId::paste;
}

bool isApplicationCommand(CommandId id) {
    using enum CommandId;
    // CommandMenus gives these actions an application-wide shortcut context, so their keys work
    // from every window.
    return id == quit || id == settings || id == manager || id == keyboardShortcuts;
}

CommandState commandState(CommandId id, const CommandSnapshot& s) {
    using enum CommandId;
    CommandState state;
    // Starts from the row's title; commands without a case below keep CommandState's own defaults
    // for enabled and checked.
    state.title = command(id).title;
    switch (id) {
    case checkForUpdates:
        // An offered update shows its notes even while no new check may start.
        state.enabled = s.updateOffered || s.canCheckForUpdates;
        break;
    case exportCSVToDownloads:
    case exportCSV:
    case exportReport:
    // The exports and tagging need at least one finished file.
    case tagFilenames: state.enabled = s.hasFinishedFiles; break;
    // In a text field they act on the field alone, as its own keys do.
    case cut: state.enabled = s.textFocused && s.textEditable && s.textSelected; break;
    // Copy in a text field needs selected text there; elsewhere it needs a selected reading,
    // whatever the text state.
    case copy: state.enabled = s.textFocused ? s.textSelected : s.readingSelected; break;
    case paste: state.enabled = s.textFocused && s.textEditable && s.clipboardHasText; break;
    case copyReadings: state.enabled = s.selectionHasResult; break;
    // The two mode ticks are complements of one flag, matching their exclusive action group.
    case detailMode: state.checked = !s.tableMode; break;
    case tableMode: state.checked = s.tableMode; break;
    case toggleSidebar:
        state.title = s.sidebarShown ? QStringLiteral("Hide Sidebar") : QStringLiteral("Show Sidebar");
        break;
    case nextFile:
    case previousFile:
    // Stepping through files and clearing need a non-empty list.
    case clearList: state.enabled = !s.listEmpty; break;
    case playPause:
        state.title = s.isPlaying ? QStringLiteral("Pause") : QStringLiteral("Play");
        // Its title flips to Pause while playing, and it is greyed when there is no track to play.
        state.enabled = s.hasPlaybackTrack;
        break;
    case backOneBar:
    case forwardOneBar:
    case goToStart: state.enabled = s.hasPlaybackTrack; break;
    case matchLoudness: state.checked = s.matchesLoudness; break;
    case clickOnBeats: state.checked = s.metronome; break;
    case analyseAgain:
    case showInFolder: state.enabled = !s.selectionEmpty; break;
    // Remove from List reads shownSelectionEmpty, while Analyse Again and Show in Folder read
    // selectionEmpty.
    case removeFromList: state.enabled = !s.shownSelectionEmpty; break;
    default: break;
    }
    return state;
}

}  // namespace brimtone
