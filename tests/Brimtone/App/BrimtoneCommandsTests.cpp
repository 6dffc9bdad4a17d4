// The menu bar's commands as the main window runs them: what the rules read
// of the models, and what each command does to a small list. The list holds
// a.wav, b.wav and c.wav, analysed at 100, 128 and 140 BPM, with b.wav
// selected in the detail view and nothing playing.
#include "Brimtone/App/BrimtoneCommands.hpp"
#include "Brimtone/App/ShellWindow.hpp"
#include "Brimtone/App/WindowRegistry.hpp"
#include "Brimtone/Model/AppModelFixture.hpp"
#include "Brimtone/Platform/PlatformFakes.hpp"

#include <QSettings>

#include <functional>
#include <tuple>

namespace brimtone::test {
namespace {

class BrimtoneCommandsTest : public AppModelTest {
public:
    using Step = std::function<void(BrimtoneCommandsTest&)>;

    struct Row {
        const char* name;
        CommandId id;
        Step before;  // on top of the list above; may be empty
        Step expect;
        friend void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }
    };
    static std::vector<Row> rows();

    struct SnapshotRow {
        const char* name;
        Step before;
        CommandSnapshot expected;
        friend void PrintTo(const SnapshotRow& row, std::ostream* out) { *out << row.name; }
    };
    static std::vector<SnapshotRow> snapshotRows();

protected:
    void SetUp() override {
        AppModelTest::SetUp();
        QSettings().remove(QLatin1String(settingsTabKey));
        makeModel();
        model->setTableSort({TableSort::Column::added, true});  // the list's own order
        Library::Services services;
        services.clipboard = clipboard;
        services.fileViewer = fileViewer;
        list().setServices(std::move(services));
        tracks = addFiles({"a.wav", "b.wav", "c.wav"});
        ASSERT_EQ(tracks.size(), 3u);
        analysed(tracks[0], 100);
        analysed(tracks[1], 128);
        analysed(tracks[2], 140);
        list().setSelection(ids({tracks[1]}));
        model->setMode(ViewMode::detail);  // adding several files showed the table
        window = std::make_unique<ShellWindow>(*model);
        QObject::connect(window.get(), &ShellWindow::closed, [this] { closed = true; });
        commands = std::make_unique<BrimtoneCommands>(*model, *window, windows);
    }

    void TearDown() override {
        commands.reset();
        windows.closeAll();
        window.reset();
        QSettings().remove(QLatin1String(settingsTabKey));
        AppModelTest::TearDown();
    }

    std::vector<std::string> listed() {
        std::vector<std::string> out;
        for (const auto& track : list().tracks()) out.push_back(track->url().filename().string());
        return out;
    }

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
    const auto playB = [](T& t) { t.model->player().toggle(AppModel::playerTrack(*t.tracks[1])); };
    return {
        {"RemoveFromList",
         removeFromList,
         {},
         [](T& t) {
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

TEST_P(CommandRows, DoesWhatItsTitleSays) {
    const Row& row = GetParam();
    if (row.before) row.before(*this);
    commands->perform(row.id);
    row.expect(*this);
}

INSTANTIATE_TEST_SUITE_P(Menu, CommandRows, ::testing::ValuesIn(BrimtoneCommandsTest::rows()),
                         [](const auto& row) { return std::string(row.param.name); });

// What the rules read; the updater's fields stay false without an updater.
auto fields(const CommandSnapshot& s) {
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
    EXPECT_EQ(fields(commands->snapshot()), fields(row.expected));
}

INSTANTIATE_TEST_SUITE_P(Menu, SnapshotRows, ::testing::ValuesIn(BrimtoneCommandsTest::snapshotRows()),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace brimtone::test
