/*
 * Builds the menu bar's commands for a shell window and keeps their enabled and checked states
 * current. `CommandMenus` calls `perform` when an item is chosen and `snapshot` to read the state
 * its rules need. `snapshot` gathers that state from the library, the player, the updater, the
 * window layout, the focused text field and a cached clipboard flag. `watchModels` and
 * `watchEditing` connect each source of change to a refresh. Frequent changes go through a 50 ms
 * throttle: queue moves, drag selections in a field and the detail page's reading selection.
 * `performNamed` runs the same path for a few playback commands, but only while they are enabled.
 */
#include "Brimtone/App/BrimtoneCommands.hpp"

#include "Brimtone/App/ShellWindow.hpp"
#include "Brimtone/App/WindowRegistry.hpp"
#include "Brimtone/Commands/CommandMenus.hpp"
#include "Brimtone/Commands/TextFields.hpp"
#include "Brimtone/Design/Controls.hpp"
#include "Brimtone/Links.hpp"
#include "Brimtone/Model/AppModel.hpp"
#include "Brimtone/Model/ListUndo.hpp"
#include "Brimtone/Views/Detail/DetailPage.hpp"
#include "Brimtone/Views/Main/MainContent.hpp"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QMenu>
#include <QMenuBar>

namespace brimtone {

namespace {
// The id of every track, so that Clear List goes through the same undoable remove as Remove from
// List.
QSet<QUuid> allIDs(const Library& library) {
    QSet<QUuid> ids;
    for (const auto& track : library.tracks()) ids.insert(track->id());
    return ids;
}

struct NamedCommand {
    const char* name;
    CommandId id;
};
// Only these four commands can be run by name; `performNamed` returns false for any other name.
constexpr NamedCommand namedCommands[] = {
    {"play-pause", CommandId::playPause},
    {"back-one-bar", CommandId::backOneBar},
    {"forward-one-bar", CommandId::forwardOneBar},
    {"go-to-start", CommandId::goToStart},
};
}  // namespace

// The throttle's callback reads `menus_`, which is set in the body before `watchModels` connects
// anything that can request it.
BrimtoneCommands::BrimtoneCommands(AppModel& model, ShellWindow& window, WindowRegistry& windows, QObject* parent)
    : QObject(parent),
      model_(model),
      window_(window),
      windows_(windows),
      queueRefresh_(this, std::chrono::milliseconds(50), [this] { menus_->refresh(); }) {
    // The menus get three hooks: `perform` for a chosen item, `snapshot` for the state their rules
    // read, and the window's undo stack for undo and redo.
    menus_ = new CommandMenus(
        window.menuBar(), [this](CommandId id) { perform(id); }, [this] { return snapshot(); }, window.undoStack());
    window.setMenus(menus_);

    // The Output submenu follows Click on Beats; its devices are read each
    // time it opens.
    QMenu* playback = menus_->menu(CommandMenu::playback);
    QMenu* output = playback->addMenu(QStringLiteral("Output"));
    connect(output, &QMenu::aboutToShow, this, [this, output] { fillOutputMenu(output); });
    watchModels();
}

// Built fresh on each call. Without an updater, both update fields keep their defaults.
CommandSnapshot BrimtoneCommands::snapshot() const {
    const Library& library = model_.library();
    CommandSnapshot s;
    if (Updater* updater = model_.updater()) {
        const auto kind = updater->phase().kind;
        s.updateOffered = kind == UpdatePhase::Kind::available || kind == UpdatePhase::Kind::ready;
        s.canCheckForUpdates = updater->canCheckForUpdates();
    }
    s.listEmpty = library.tracks().empty();
    s.selectionEmpty = library.selection().isEmpty();
    s.shownSelectionEmpty = model_.shownSelection().isEmpty();
    // One pass over the list. For example, three tracks where only the second is done and it is
    // also selected set both flags. If that finished track were not selected, only
    // `hasFinishedFiles` would be set.
    for (const auto& track : library.tracks()) {
        const bool hasResult = track->is<Track::Done>();  // no copy of the readings
        s.hasFinishedFiles = s.hasFinishedFiles || hasResult;
        s.selectionHasResult = s.selectionHasResult || (hasResult && library.selection().contains(track->id()));
    }
    s.tableMode = model_.mode() == ViewMode::table;
    if (const MainContent* content = window_.content()) s.sidebarShown = content->layoutState().sidebarShown();
    s.hasPlaybackTrack = model_.playbackTrack() != nullptr;
    s.isPlaying = model_.player().isPlaying();
    s.matchesLoudness = model_.player().matchesLoudness();
    s.metronome = model_.player().metronome();
    // Read from `editingTarget`, so a menu bar opened from the keyboard still reports the field it
    // took the keys from.
    const TextFieldState field = textFieldState(editingTarget());
    s.textFocused = field.focused;
    s.textSelected = field.selected;
    s.textEditable = field.editable;
    // The cached flag, because reading the clipboard here would query its owner on every refresh.
    s.clipboardHasText = clipboardHasText_;
    if (const MainContent* content = window_.content()) s.readingSelected = content->hasSelectedReading();
    return s;
}

void BrimtoneCommands::watchModels() {
    auto refresh = [this] { menus_->refresh(); };
    Library& library = model_.library();
    Player& player = model_.player();
    connect(&model_, &AppModel::modeChanged, this, refresh);
    // Without content, layout changes are not watched and the sidebar and reading fields of the
    // snapshot keep their defaults.
    if (MainContent* content = window_.content())
        connect(&content->layoutState(), &WindowLayout::changed, this, refresh);
    connect(&library, &Library::tracksChanged, this, refresh);
    connect(&library, &Library::selectionChanged, this, refresh);
    // Results arrive as the queue moves, for every file that starts or ends;
    // over a long list the menus follow at most every 50 ms.
    connect(&library, &Library::queueChanged, this, [this] { queueRefresh_.request(); });
    connect(&player, &Player::isPlayingChanged, this, refresh);
    connect(&player, &Player::trackIDChanged, this, refresh);
    connect(&player, &Player::matchesLoudnessChanged, this, refresh);
    connect(&player, &Player::metronomeChanged, this, refresh);
    if (Updater* updater = model_.updater()) {
        connect(updater, &Updater::phaseChanged, this, refresh);
        connect(updater, &Updater::canCheckForUpdatesChanged, this, refresh);
    }
    watchEditing();
}

// While the menu bar has focus, `keys_` stands in. Being a `QPointer`, it yields null once that
// widget is deleted.
QWidget* BrimtoneCommands::editingTarget() const {
    QWidget* focus = window_.focusWidget();
    return qobject_cast<QMenuBar*>(focus) ? keys_.data() : focus;
}

// Cut, Copy and Paste follow the keys from field to field, the selection
// in the field that has them, the clipboard and the page's readings.
void BrimtoneCommands::watchEditing() {
    // Only a widget of this window other than the menu bar becomes `keys_`. Focus moving elsewhere
    // leaves `keys_` as it was, but the menus refresh either way.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        // The menu bar opened from the keyboard holds the keys only until it closes.
        if (now && now->window() == &window_ && !qobject_cast<QMenuBar*>(now)) {
            keys_ = now;
            // The previous field's selection watch is dropped first, so only the field holding the
            // keys requests refreshes.
            disconnect(fieldSelection_);
            // Selecting by dragging changes it at every move: the menu follows at most every 50 ms.
            fieldSelection_ = watchSelection(now, this, [this] { queueRefresh_.request(); });
        }
        menus_->refresh();
    });
    // Reading the clipboard asks the program that holds it: once for each change, not on every refresh.
    const auto readClipboard = [this] { clipboardHasText_ = !QGuiApplication::clipboard()->text().isEmpty(); };
    // Read once up front, so the first snapshot has a value before any clipboard change arrives.
    readClipboard();
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this, readClipboard] {
        readClipboard();
        menus_->refresh();
    });
    // The detail page's reading selection decides whether Copy can fall back to a reading.
    if (MainContent* content = window_.content())
        connect(content->detail(), &DetailPage::readingSelectionChanged, this, [this] { queueRefresh_.request(); });
    // Whatever moved meanwhile, the menu shows it as it stands.
    connect(menus_->menu(CommandMenu::edit), &QMenu::aboutToShow, this, [this] { menus_->refresh(); });
    menus_->refresh();
}

// Rebuilt on each opening, so devices that appeared or disappeared since the last one are listed
// as they stand.
void BrimtoneCommands::fillOutputMenu(QMenu* menu) {
    menu->clear();
    Player& player = model_.player();
    const QString current = player.outputUID().value_or(QString());
    auto* group = new QActionGroup(menu);
    // `ExclusiveOptional` allows no ticked item, which is the case when the stored output is not
    // among the listed devices.
    group->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    auto addChoice = [&](const QString& title, const QString& uid) {
        QAction* action = menu->addAction(escapeMnemonics(title));  // device names are as the sound server writes them
        action->setCheckable(true);
        action->setChecked(uid == current);  // a stored device not connected ticks nothing
        group->addAction(action);
        connect(action, &QAction::triggered, this,
                [this, uid] { model_.player().setOutput(uid.isEmpty() ? std::nullopt : std::optional<QString>(uid)); });
    };
    addChoice(QStringLiteral("System Output"), QString());
    menu->addSeparator();
    for (const AudioOutputDevice& device : player.outputDevices()) addChoice(device.name, device.uid);
}

bool BrimtoneCommands::performNamed(const QString& name) {
    for (const NamedCommand& command : namedCommands) {
        if (name != QLatin1String(command.name)) continue;
        // The rules run against a fresh snapshot, so a bus request obeys the same greying as the
        // menu item.
        if (!commandState(command.id, snapshot()).enabled) return false;
        perform(command.id);
        return true;
    }
    return false;
}

void BrimtoneCommands::perform(CommandId id) {
    using enum CommandId;
    Library& library = model_.library();
    Player& player = model_.player();
    Track* playback = nullptr;
    // The four playback commands need a playback track. Without one they return before the second
    // switch and before the refresh.
    switch (id) {
    case playPause:
    case backOneBar:
    case forwardOneBar:
    case goToStart:
        playback = model_.playbackTrack();
        if (!playback) return;
        break;
    default: break;
    }

    switch (id) {
    case addFiles: model_.setImporting(true); break;
    case addFolder: model_.setImportingFolder(true); break;
    case exportCSVToDownloads: model_.exportCSVToDownloads(); break;
    case exportCSV: model_.setExporting(true); break;
    case exportReport: model_.exportReport(); break;
    case tagFilenames: model_.setTagging(true); break;
    case quit: window_.close(); break;
    case cut:
    case copy:
    case paste:
        // A text field with the keys takes them, selection or not, as its own keys do.
        if (editTextField(editingTarget(), id)) break;
        if (id == copy)
            if (const MainContent* content = window_.content()) content->copySelectedReading();
        break;
    case copyReadings: library.copyReadings(library.selection()); break;
    case find: model_.requestSearch(); break;
    case manager:
        storeSettingsTab(SettingsTab::manager);
        windows_.open(UtilityWindow::settings);
        break;
    case settings: windows_.open(UtilityWindow::settings); break;
    case detailMode: model_.setMode(ViewMode::detail); break;
    case tableMode: model_.setMode(ViewMode::table); break;
    case toggleSidebar:
        if (MainContent* content = window_.content())
            content->layoutState().setSidebarShown(!content->layoutState().sidebarShown());
        break;
    case nextFile: model_.selectFile(+1); break;
    case previousFile: model_.selectFile(-1); break;
    case playPause: player.toggle(AppModel::playerTrack(*playback)); break;
    case backOneBar: player.step(AppModel::playerTrack(*playback), -1); break;
    case forwardOneBar: player.step(AppModel::playerTrack(*playback), +1); break;
    case goToStart: player.goToStart(AppModel::playerTrack(*playback)); break;
    case matchLoudness: player.setMatchesLoudness(!player.matchesLoudness()); break;
    case clickOnBeats: player.setMetronome(!player.metronome()); break;
    case analyseAgain: library.reanalyze(library.selection(), false); break;
    case showInFolder: library.revealInFolder(library.selection()); break;
    // Remove acts on the shown selection, while Clear List acts on every id. Both go through
    // `model_.remove`, each with its own undo name.
    case removeFromList: model_.remove(model_.shownSelection(), UndoActionName::removeFromList); break;
    case clearList: model_.remove(allIDs(library), UndoActionName::clearList); break;
    case help: QDesktopServices::openUrl(Links::docs()); break;
    case keyboardShortcuts: windows_.open(UtilityWindow::shortcuts); break;
    case sendFeedback: model_.openFeedback(); break;
    case reportWrongReading: model_.openFeedback(FeedbackKind::reading); break;
    case contactSupport:
        QDesktopServices::openUrl(
            Links::mail(QStringLiteral("Brimtone"), QStringLiteral("\n\n") + Links::versionLine()));
        break;
    case community: QDesktopServices::openUrl(Links::discord()); break;
    case checkForUpdates:
        // Without an updater the command does nothing.
        if (Updater* updater = model_.updater()) updater->checkForUpdates();
        break;
    case about: windows_.open(UtilityWindow::about); break;
    }
    // Refreshed after each command that reached the second switch, since many of them change
    // values the rules read.
    menus_->refresh();
}

}  // namespace brimtone
