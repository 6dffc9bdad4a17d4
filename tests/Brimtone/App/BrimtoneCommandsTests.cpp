// The menu bar's commands as the main window runs them: what the rules read
// of the models, and what each command does to a small list. The list holds
// a.wav, b.wav and c.wav, analysed at 100, 128 and 140 BPM, with b.wav
// selected in the detail view and nothing playing.
#include "Brimtone/App/BrimtoneCommands.hpp"
#include "Brimtone/App/ShellWindow.hpp"
#include "Brimtone/App/WindowRegistry.hpp"
#include "Brimtone/Commands/CommandMenus.hpp"
#include "Brimtone/Model/AppModelFixture.hpp"
#include "Brimtone/Platform/PlatformFakes.hpp"
#include "Brimtone/Views/Detail/DetailPage.hpp"
#include "Brimtone/Views/Detail/HeadlineReadings.hpp"
#include "Brimtone/Views/Detail/ReadingLabel.hpp"
#include "Brimtone/Views/Main/MainContent.hpp"
#include "Brimtone/Views/Main/ShortcutsView.hpp"
#include "Brimtone/Views/Main/Sidebar.hpp"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QSettings>
#include <QTest>

#include <functional>
#include <optional>
#include <tuple>

namespace brimtone::test {
namespace {

// Fixture for the menu commands. It builds the three-file list with fake clipboard and file-viewer
// services, then a ShellWindow and a BrimtoneCommands over a WindowRegistry. rows() and
// snapshotRows() feed the parameterised suites.
class BrimtoneCommandsTest : public AppModelTest {
public:
    using Step = std::function<void(BrimtoneCommandsTest&)>;

    // One command case. `before` runs after SetUp and before the command, and `expect` checks
    // afterwards. PrintTo makes gtest print the row's name.
    struct Row {
        const char* name;
        CommandId id;
        Step before;  // on top of the list above; may be empty
        Step expect;
        friend void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }
    };
    static std::vector<Row> rows();

    // One snapshot case: a setup step and the fields the command rules should read afterwards.
    struct SnapshotRow {
        const char* name;
        Step before;
        CommandSnapshot expected;
        friend void PrintTo(const SnapshotRow& row, std::ostream* out) { *out << row.name; }
    };
    static std::vector<SnapshotRow> snapshotRows();

protected:
    // The stored settings tab is removed before and after each test, so the Settings and Manager
    // rows read only what their command stored.
    void SetUp() override {
        AppModelTest::SetUp();
        QSettings().remove(QLatin1String(settingsTabKey));
        makeModel();
        // Sorting by date added keeps the order a, b, c, which Next File and Previous File depend
        // on.
        model->setTableSort({TableSort::Column::added, true});  // the list's own order
        Library::Services services;
        services.clipboard = clipboard;
        services.fileViewer = fileViewer;
        // The services go to the list so that copying and revealing reach the fakes rather than
        // the desktop.
        list().setServices(std::move(services));
        tracks = addFiles({"a.wav", "b.wav", "c.wav"});
        ASSERT_EQ(tracks.size(), 3u);
        analysed(tracks[0], 100);
        analysed(tracks[1], 128);
        analysed(tracks[2], 140);
        // b sits in the middle, so both Next File and Previous File have a neighbour to move to.
        list().setSelection(ids({tracks[1]}));
        model->setMode(ViewMode::detail);  // adding several files showed the table
        window = std::make_unique<ShellWindow>(*model);
        // Quit's row checks this flag, which the window's closed signal sets.
        QObject::connect(window.get(), &ShellWindow::closed, [this] { closed = true; });
        commands = std::make_unique<BrimtoneCommands>(*model, *window, windows);
    }

    // Commands go first because they hold the window and the registry. The utility windows close
    // before the main window is destroyed.
    void TearDown() override {
        commands.reset();
        windows.closeAll();
        window.reset();
        QSettings().remove(QLatin1String(settingsTabKey));
        AppModelTest::TearDown();
    }

    // File names in list order, for checks after removal.
    std::vector<std::string> listed() {
        std::vector<std::string> out;
        for (const auto& track : list().tracks()) out.push_back(track->url().filename().string());
        return out;
    }

    // A utility window the registry never opened counts as not shown.
    bool shown(UtilityWindow id) const {
        const QWidget* utility = windows.window(id);
        return utility && utility->isVisible();
    }

    std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
    std::shared_ptr<FakeFileViewer> fileViewer = std::make_shared<FakeFileViewer>();
    std::vector<Track*> tracks;  // a, b, c
    WindowRegistry windows;
    std::unique_ptr<ShellWindow> window;
    std::unique_ptr<BrimtoneCommands> commands;
    bool closed = false;
};

std::vector<BrimtoneCommandsTest::Row> BrimtoneCommandsTest::rows() {
    using enum CommandId;
    using T = BrimtoneCommandsTest;
    // Starts b playing before the command, so Play/Pause has to pause it.
    const auto playB = [](T& t) {
        t.model->player().toggle(AppModel::playerTrack(*t.tracks[1]));
        t.settlePlayer();
    };
    return {
        {"RemoveFromList",
         removeFromList,
         {},
         [](T& t) {
             // Only the selected b.wav goes, and the removal can be undone under its command's
             // name.
             EXPECT_EQ(t.listed(), (std::vector<std::string>{"a.wav", "c.wav"}));
             EXPECT_EQ(t.window->undoStack()->undoText(), QStringLiteral("Remove from List"));
         }},
        {"ClearList",
         clearList,
         {},
         [](T& t) {
             EXPECT_TRUE(t.list().tracks().empty());
             EXPECT_EQ(t.window->undoStack()->undoText(), QStringLiteral("Clear List"));
         }},
        {"TableMode", tableMode, {}, [](T& t) { EXPECT_EQ(t.model->mode(), ViewMode::table); }},
        {"DetailMode", detailMode, [](T& t) { t.model->setMode(ViewMode::table); },
         [](T& t) { EXPECT_EQ(t.model->mode(), ViewMode::detail); }},
        {"NextFile", nextFile, {}, [](T& t) { EXPECT_EQ(t.list().selection(), t.ids({t.tracks[2]})); }},
        {"PreviousFile", previousFile, {}, [](T& t) { EXPECT_EQ(t.list().selection(), t.ids({t.tracks[0]})); }},
        {"Find", find, {}, [](T& t) { EXPECT_EQ(t.model->searchRequests(), 1); }},
        {"CopyReadings",
         copyReadings,
         {},
         [](T& t) { EXPECT_EQ(t.clipboard->text, QStringLiteral("8A · A minor · 128.00 BPM")); }},
        {"ShowInFolder",
         showInFolder,
         {},
         [](T& t) {
             EXPECT_EQ(t.fileViewer->revealed, (std::vector<std::vector<std::filesystem::path>>{{t.root / "b.wav"}}));
         }},
        {"AnalyseAgain",
         analyseAgain,
         {},
         [](T& t) {
             // Analysis runs asynchronously. b is decoded a second time, while a and c keep their
             // single decode from setup.
             ASSERT_TRUE(eventually([&] { return !t.list().isAnalyzing(); }));
             EXPECT_EQ(t.fake.decoderCalls("b.wav"), 2);
             EXPECT_EQ(t.fake.decoderCalls("a.wav") + t.fake.decoderCalls("c.wav"), 2);
         }},
        {"ExportCSVToDownloads",
         exportCSVToDownloads,
         {},
         [](T& t) { EXPECT_EQ(t.list().notice(), QStringLiteral("Saved 3 files to Downloads.")); }},
        {"PlayPause",
         playPause,
         {},
         [](T& t) {
             EXPECT_TRUE(t.model->player().isPlaying());
             EXPECT_EQ(t.model->player().trackID(), t.tracks[1]->id());
         }},
        {"PlayPauseWhilePlaying", playPause, playB, [](T& t) { EXPECT_FALSE(t.model->player().isPlaying()); }},
        {"PlayPauseWithNothingToPlay", playPause, [](T& t) { t.list().setSelection({}); },
         [](T& t) { EXPECT_FALSE(t.model->player().isPlaying()); }},
        {"MatchLoudness", matchLoudness, {}, [](T& t) { EXPECT_TRUE(t.model->player().matchesLoudness()); }},
        {"ClickOnBeats", clickOnBeats, {}, [](T& t) { EXPECT_TRUE(t.model->player().metronome()); }},
        {"Settings",
         settings,
         {},
         [](T& t) {
             // Settings and Manager open the same window; they differ only in the tab they store.
             EXPECT_TRUE(t.shown(UtilityWindow::settings));
             EXPECT_EQ(storedSettingsTab(), SettingsTab::general);
         }},
        {"Manager",
         manager,
         {},
         [](T& t) {
             EXPECT_TRUE(t.shown(UtilityWindow::settings));
             EXPECT_EQ(storedSettingsTab(), SettingsTab::manager);
         }},
        {"KeyboardShortcuts", keyboardShortcuts, {}, [](T& t) { EXPECT_TRUE(t.shown(UtilityWindow::shortcuts)); }},
        {"About", about, {}, [](T& t) { EXPECT_TRUE(t.shown(UtilityWindow::about)); }},
        {"Quit", quit, {}, [](T& t) { EXPECT_TRUE(t.closed); }},
    };
}

class CommandRows : public BrimtoneCommandsTest, public ::testing::WithParamInterface<BrimtoneCommandsTest::Row> {};

// The player is settled after the command, so the checks see its final state.
TEST_P(CommandRows, DoesWhatItsTitleSays) {
    const Row& row = GetParam();
    if (row.before) row.before(*this);
    commands->perform(row.id);
    settlePlayer();
    row.expect(*this);
}

// Each instance is named after its row, so failures read as the command's name.
INSTANTIATE_TEST_SUITE_P(Menu, CommandRows, ::testing::ValuesIn(BrimtoneCommandsTest::rows()),
                         [](const auto& row) { return std::string(row.param.name); });

// What the rules read; the updater's fields stay false without an updater.
auto fields(const CommandSnapshot& s) {
    // Comparing tuples checks all eleven fields in one assertion. Fields a row's designated
    // initializer leaves out take their defaults.
    return std::make_tuple(s.updateOffered, s.canCheckForUpdates, s.hasFinishedFiles, s.selectionEmpty,
                           s.selectionHasResult, s.listEmpty, s.tableMode, s.hasPlaybackTrack, s.isPlaying,
                           s.matchesLoudness, s.metronome);
}

std::vector<BrimtoneCommandsTest::SnapshotRow> BrimtoneCommandsTest::snapshotRows() {
    using T = BrimtoneCommandsTest;
    return {
        {"AnAnalysedFileSelected",
         {},
         {.hasFinishedFiles = true,
          .selectionEmpty = false,
          .selectionHasResult = true,
          .listEmpty = false,
          .hasPlaybackTrack = true}},
        {"NothingSelected",
         [](T& t) { t.list().setSelection({}); },
         {.hasFinishedFiles = true, .selectionEmpty = true, .listEmpty = false}},
        {"AQueuedFileSelected",
         [](T& t) { t.tracks[1]->setState(Track::Queued{}); },
         {.hasFinishedFiles = true, .selectionEmpty = false, .listEmpty = false}},
        {"NoFileAnalysed",
         [](T& t) {
             // With every file missing, nothing is finished, though the list and the selection
             // stay non-empty.
             for (Track* track : t.tracks) track->setState(Track::Missing{});
         },
         {.selectionEmpty = false, .listEmpty = false}},
        {"PlayingInTheTable",
         [](T& t) {
             t.model->setMode(ViewMode::table);
             t.model->player().toggle(AppModel::playerTrack(*t.tracks[1]));
             t.model->player().setMetronome(true);
             t.model->player().setMatchesLoudness(true);
         },
         {.hasFinishedFiles = true,
          .selectionEmpty = false,
          .selectionHasResult = true,
          .listEmpty = false,
          .tableMode = true,
          .hasPlaybackTrack = true,
          .isPlaying = true,
          .matchesLoudness = true,
          .metronome = true}},
        {"AnEmptyList",
         [](T& t) {
             // Removing every track through the model empties both the list and the selection.
             QSet<QUuid> all;
             for (const auto& track : t.list().tracks()) all.insert(track->id());
             t.model->remove(all, QStringLiteral("Clear List"));
         },
         {.selectionEmpty = true, .listEmpty = true}},
    };
}

class SnapshotRows : public BrimtoneCommandsTest,
                     public ::testing::WithParamInterface<BrimtoneCommandsTest::SnapshotRow> {};

TEST_P(SnapshotRows, ReadsTheModels) {
    const SnapshotRow& row = GetParam();
    if (row.before) row.before(*this);
    // The player is settled before the snapshot, as in the command rows, so playback state is read
    // after it has changed.
    settlePlayer();
    EXPECT_EQ(fields(commands->snapshot()), fields(row.expected));
}

INSTANTIATE_TEST_SUITE_P(Menu, SnapshotRows, ::testing::ValuesIn(BrimtoneCommandsTest::snapshotRows()),
                         [](const auto& row) { return std::string(row.param.name); });

// The Edit menu as it reads: the desktop's pasteboard items, then Copy
// Readings in their group.
TEST_F(BrimtoneCommandsTest, EditMenuPlacesCutCopyAndPasteBeforeCopyReadings) {
    // Each action is recorded as its text and shortcut, and each separator as "-", so the check
    // covers both order and grouping.
    QStringList titles;
    for (const QAction* action : commands->menus().menu(CommandMenu::edit)->actions())
        titles << (action->isSeparator() ? QStringLiteral("-")
                                         : action->text() + QLatin1Char(' ') + action->shortcut().toString());
    const QStringList expected{"Undo Ctrl+Z",
                               "Redo " + QKeySequence(QKeySequence::Redo).toString(),  // the desktop's
                               "-",
                               "Cut Ctrl+X",
                               "Copy Ctrl+C",
                               "Paste Ctrl+V",
                               "Copy Readings Ctrl+Shift+C",
                               "-",
                               "Find… Ctrl+F",
                               "-",
                               "Brimtone Manager… Ctrl+Shift+M",
                               "Settings… Ctrl+,"};
    // Joining the lists prints the whole menu when it differs.
    EXPECT_EQ(titles.join(QLatin1Char('|')).toStdString(), expected.join(QLatin1Char('|')).toStdString());
}

// The window shown, with the keys where the main window puts them after
// start-up (the detail column).
class EditingTest : public BrimtoneCommandsTest {
public:
    // For the cases' steps.
    using AppModelTest::ids;
    using AppModelTest::list;
    using BrimtoneCommandsTest::tracks;
    using BrimtoneCommandsTest::window;

protected:
    // Shows the window and waits until the page's parent column has focus, as after start-up. The
    // clipboard then holds text, so Paste has something to paste.
    void SetUp() override {
        BrimtoneCommandsTest::SetUp();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        QWidget* column = content().currentPage()->parentWidget();
        ASSERT_TRUE(eventually([&] { return window->focusWidget() == column; }));
        QGuiApplication::clipboard()->setText(QStringLiteral("on the clipboard"));
    }

public:
    MainContent& content() const { return *window->content(); }
    QLineEdit* search() const { return content().searchField(); }
    QAction* action(CommandId id) const { return commands->menus().action(id); }
    // What the menu shows as it opens.
    std::array<bool, 3> enabled() const {
        // Emitting aboutToShow stands in for opening the menu, so the returned states are the ones
        // a user would see.
        emit commands->menus().menu(CommandMenu::edit)->aboutToShow();
        return {action(CommandId::cut)->isEnabled(), action(CommandId::copy)->isEnabled(),
                action(CommandId::paste)->isEnabled()};
    }
    // A double click selects the text of the first headline reading, which is the key.
    void selectKeyReading() {
        ReadingLabel* key = content().detail()->headline()->values()[0];
        QTest::mouseDClick(key, Qt::LeftButton, {}, key->rect().center());
        ASSERT_FALSE(key->selectedText().isEmpty());
    }
};

// Cut, Copy and Paste are there for what they can act on, and greyed out
// otherwise; they follow the keys and the selection without the menu
// opening, so a greyed-out item's key goes on to the widget.
TEST_F(EditingTest, CutCopyAndPasteAreEnabledForWhatTheyCanActOn) {
    using Enabled = std::array<bool, 3>;  // cut, copy, paste
    struct Case {
        const char* name;
        std::function<void(EditingTest&)> set;
        Enabled enabled;
    };
    // Each case gives the focus and selection and then the expected cut, copy and paste states.
    const Case cases[] = {
        {"the search field with selected text",
         [](EditingTest& t) {
             t.search()->setFocus();
             t.search()->setText(QStringLiteral("8A"));
             t.search()->selectAll();
         },
         {true, true, true}},
        {"the search field, no selection",
         [](EditingTest& t) {
             t.search()->setFocus();
             t.search()->setText(QStringLiteral("8A"));
             t.search()->deselect();
         },
         {false, false, true}},
        {"the search field, nothing on the clipboard",
         [](EditingTest& t) {
             t.search()->setFocus();
             // With an empty clipboard, Paste greys out as well.
             QGuiApplication::clipboard()->clear();
         },
         {false, false, false}},
        {"a selected reading on the page, keys in the column",
         [](EditingTest& t) { t.selectKeyReading(); },
         {false, true, false}},
        {"a selected reading on the page, keys in the list",
         [](EditingTest& t) {
             t.selectKeyReading();
             // The keys move to the list but the reading stays selected, so Copy still has
             // something to copy.
             t.content().sidebar()->list()->setFocus();
         },
         {false, true, false}},
        {"a selected reading, keys in the search field without a selection",
         [](EditingTest& t) {
             t.selectKeyReading();
             t.search()->setFocus();
             // A focused search field takes precedence over the selected reading: with nothing
             // selected in the field, only Paste stays enabled.
             t.search()->deselect();
         },
         {false, false, true}},
        {"the list with three rows selected",
         [](EditingTest& t) {
             t.content().sidebar()->list()->setFocus();
             // Selecting three rows in the list leaves no reading for Copy to act on.
             t.list().setSelection(t.ids({t.tracks[0], t.tracks[1], t.tracks[2]}));
         },
         {false, false, false}},
        {"the page with no reading selected", [](EditingTest&) {}, {false, false, false}},
        {"nothing focused", [](EditingTest& t) { t.window->focusWidget()->clearFocus(); }, {false, false, false}},
    };
    // Each case is checked twice: first as the throttled update sets the states without the menu,
    // then as the menu opens.
    for (const Case& c : cases) {
        c.set(*this);
        QCoreApplication::processEvents();
        // Without the menu opening, once the 50 ms throttle has run.
        EXPECT_TRUE(eventually([&] {
            return Enabled{action(CommandId::cut)->isEnabled(), action(CommandId::copy)->isEnabled(),
                           action(CommandId::paste)->isEnabled()} == c.enabled;
        })) << c.name;
        EXPECT_EQ(enabled(), c.enabled) << c.name;
        // Back to the start: the page's readings unselected, the keys in the column, b.wav selected.
        search()->clear();
        list().setSelection(ids({tracks[1]}));
        // Clicking each label that has selected text clears that selection.
        for (ReadingLabel* label : content().detail()->findChildren<ReadingLabel*>())
            if (!label->selectedText().isEmpty()) QTest::mouseClick(label, Qt::LeftButton);
        content().currentPage()->parentWidget()->setFocus();
        QGuiApplication::clipboard()->setText(QStringLiteral("on the clipboard"));
    }
}

// Through the menu, Cut, Copy and Paste act on the focused field as its
// own keys do; Copy copies the selected reading when the keys are elsewhere.
TEST_F(EditingTest, TheMenuItemsActOnTheFocusedField) {
    search()->setFocus();
    search()->setText(QStringLiteral("a minor 128"));
    // Selecting the first eight characters picks out "a minor ".
    search()->setSelection(0, 8);  // "a minor "
    action(CommandId::copy)->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("a minor "));
    EXPECT_EQ(search()->text(), QStringLiteral("a minor 128"));
    action(CommandId::cut)->trigger();
    EXPECT_EQ(search()->text(), QStringLiteral("128"));
    // Moves the cursor to the end without selecting, so Paste appends rather than replaces.
    search()->end(false);
    action(CommandId::paste)->trigger();
    EXPECT_EQ(search()->text(), QStringLiteral("128a minor "));
    // The model's search query follows the field's text.
    EXPECT_EQ(model->query(), QStringLiteral("128a minor "));

    // Opened from the keyboard, the menu bar takes the keys while it is open
    // and the field lets its selection go (Cut and Copy grey out); Paste
    // still acts on the field the keys came from.
    search()->selectAll();
    QMenu* edit = commands->menus().menu(CommandMenu::edit);
    // Alt+E opens the Edit menu from the keyboard.
    QTest::keyClick(window.get(), Qt::Key_E, Qt::AltModifier);
    ASSERT_TRUE(eventually([&] { return edit->isVisible(); }));
    ASSERT_FALSE(search()->hasSelectedText());
    EXPECT_FALSE(action(CommandId::cut)->isEnabled());
    EXPECT_FALSE(action(CommandId::copy)->isEnabled());
    EXPECT_TRUE(action(CommandId::paste)->isEnabled());
    edit->setActiveAction(action(CommandId::paste));
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_TRUE(eventually([&] { return !edit->isVisible() && search()->hasFocus(); }));
    // Paste appended at the cursor instead of replacing the whole text, because the field's
    // selection had been dropped.
    EXPECT_EQ(search()->text(), QStringLiteral("128a minor a minor "));

    // A greyed-out item does nothing when triggered anyway.
    search()->setReadOnly(true);
    // A read-only field with a selection cannot be cut or pasted into. Performing the commands
    // directly leaves the text unchanged.
    search()->selectAll();
    commands->perform(CommandId::cut);
    commands->perform(CommandId::paste);
    EXPECT_EQ(search()->text(), QStringLiteral("128a minor a minor "));
    search()->setReadOnly(false);
    search()->clear();

    selectKeyReading();
    content().sidebar()->list()->setFocus();
    // With the keys in the list, Copy takes the selected reading's text.
    action(CommandId::copy)->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), content().detail()->headline()->values()[0]->text());
}

// The keys in a text field act once, by the field; in the list Ctrl+C
// copies the selected reading or leaves the clipboard alone.
TEST_F(EditingTest, TheKeysActOnce) {
    // Counts triggers of the three actions. The keys in a text field must be handled by the field
    // alone, so the count stays 0.
    int triggered = 0;
    for (CommandId id : {CommandId::cut, CommandId::copy, CommandId::paste})
        QObject::connect(action(id), &QAction::triggered, [&] { ++triggered; });
    search()->setFocus();
    search()->setText(QStringLiteral("8A"));
    search()->selectAll();
    QTest::keyClick(search(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("8A"));
    QTest::keyClick(search(), Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(search()->text(), QString());
    QTest::keyClick(search(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(search()->text(), QStringLiteral("8A"));  // once, not twice
    EXPECT_EQ(triggered, 0);
    search()->clear();

    QListView* files = content().sidebar()->list();
    files->setFocus();
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    QTest::keyClick(files, Qt::Key_C, Qt::ControlModifier);
    // With no reading selected, Ctrl+C in the list leaves the clipboard as it was.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));

    selectKeyReading();
    // Waits for the throttled update to enable Copy before the key is pressed.
    ASSERT_TRUE(eventually([&] { return action(CommandId::copy)->isEnabled(); }));
    QTest::keyClick(files, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), content().detail()->headline()->values()[0]->text());

    list().setSelection(ids({tracks[0], tracks[1], tracks[2]}));
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    // With all three rows selected, Ctrl+C in the list leaves the clipboard untouched.
    QTest::keyClick(files, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
}

// The application's commands answer their keys from each of its windows,
// once, as from the main one; a command on the main window's list answers
// only there.
TEST_F(EditingTest, TheApplicationsKeysAnswerFromEachWindow) {
    // One key press from one window. runs is 0 for commands that answer only in the main window's
    // list.
    struct Case {
        const char* name;
        std::optional<UtilityWindow> focused;  // the main window when none
        QKeyCombination key;
        CommandId command;
        int runs;
    };
    const auto ctrl = Qt::ControlModifier;
    const Case cases[] = {
        {"Quit from Settings", UtilityWindow::settings, ctrl | Qt::Key_Q, CommandId::quit, 1},
        {"Quit from Keyboard Shortcuts", UtilityWindow::shortcuts, ctrl | Qt::Key_Q, CommandId::quit, 1},
        {"Quit from About", UtilityWindow::about, ctrl | Qt::Key_Q, CommandId::quit, 1},
        {"Quit from the main window", std::nullopt, ctrl | Qt::Key_Q, CommandId::quit, 1},
        {"Settings from Keyboard Shortcuts", UtilityWindow::shortcuts, ctrl | Qt::Key_Comma, CommandId::settings, 1},
        {"Settings from Settings", UtilityWindow::settings, ctrl | Qt::Key_Comma, CommandId::settings, 1},
        {"Settings from the main window", std::nullopt, ctrl | Qt::Key_Comma, CommandId::settings, 1},
        {"Keyboard Shortcuts from Settings", UtilityWindow::settings, ctrl | Qt::Key_Slash,
         CommandId::keyboardShortcuts, 1},
        {"Manager from Keyboard Shortcuts", UtilityWindow::shortcuts, ctrl | Qt::ShiftModifier | Qt::Key_M,
         CommandId::manager, 1},
        {"Clear List from Settings", UtilityWindow::settings, ctrl | Qt::ShiftModifier | Qt::Key_Delete,
         CommandId::clearList, 0},
        {"Find from Keyboard Shortcuts", UtilityWindow::shortcuts, ctrl | Qt::Key_F, CommandId::find, 0},
    };
    // Gives the registry a factory for the Keyboard Shortcuts window, so the cases can open it.
    windows.setFactory(UtilityWindow::shortcuts, [] { return new ShortcutsView(shortcutGroups()); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int runs = 0;
        // The connection is removed at the end of each case, so counts do not add up across cases.
        const auto counted = QObject::connect(action(c.command), &QAction::triggered, [&] { ++runs; });
        QWidget* focused = window.get();
        if (c.focused) focused = windows.open(*c.focused);
        focused->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(focused));
        QWidget* keys = QApplication::focusWidget();
        // The key goes to the focused widget when it belongs to the activated window, and
        // otherwise to that window itself.
        QTest::keyClick(keys && keys->window() == focused ? keys : focused, c.key.key(), c.key.keyboardModifiers());
        EXPECT_EQ(runs, c.runs);
        QObject::disconnect(counted);
        // Closing the utility windows and showing the main window again restores the starting
        // state, including after a Quit.
        windows.closeAll();
        window->show();
    }
}

}  // namespace
}  // namespace brimtone::test
