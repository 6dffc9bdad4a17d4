// The window's bare keys as they arrive: Space, the arrows, Return, Delete
// and Backspace, in table or detail mode, with the search field holding the
// keys or not, a track loaded or not, b.wav selected or nothing. The list
// holds a.wav, b.wav and c.wav, 20 s each, analysed at 120 BPM (a downbeat
// every 2 s from 0.25 s); a loaded b.wav stands 9 s in.
#include "Brimtone/Views/Main/MainWindowFixture.hpp"

#include <QLineEdit>
#include <QTest>

namespace brimtone::test {
namespace {

using namespace std::chrono_literals;

// none leaves no track loaded; paused seeks b.wav to loadedAt and leaves it paused; playing also
// toggles it on, so the player runs before the key arrives.
enum class Playback { none, paused, playing };  // of b.wav

// Each value picks one branch of the switch in the test body. passesOn checks the most: the
// player, the selection, the list's length and the undo count all stay as they were.
enum class Effect {
    passesOn,  // nothing in the models changes
    toggled,
    backOneBar,
    forwardOneBar,
    toStart,
    previousFile,
    nextFile,
    firstFile,
    removed,
};

// One instantiation of the suite. PrintTo makes a failing row print its name rather than its raw
// bytes.
struct KeyRow {
    const char* name;
    int key;
    ViewMode mode;
    bool searching;
    Playback playback;
    bool selected;  // b.wav, else nothing
    Effect effect;
    friend void PrintTo(const KeyRow& row, std::ostream* out) { *out << row.name; }
};

// In seconds. The seek takes the fraction loadedAt / 20, which is 0.45 of a 20 s file, and the
// snapshot check then requires currentTime to read back exactly 9.
constexpr double loadedAt = 9.0;

class MainContentKeys : public MainWindowTest, public ::testing::WithParamInterface<KeyRow> {};

// Order matters here: the mode is set and a second passes before b is selected and loaded. The
// selection is dropped only afterwards, so b stays loaded even when nothing is selected.
TEST_P(MainContentKeys, DoWhatTheStateAllows) {
    const KeyRow& row = GetParam();
    const auto tracks = addFiles({"a.wav", "b.wav", "c.wav"});
    ASSERT_EQ(tracks.size(), 3u);
    for (Track* track : tracks) {
        writeWav(track->url(), 20, 8000, 440, 0.0);
        analysed(track, 120);
    }
    Track& b = *tracks[1];
    const PlayerTrack bTrack = AppModel::playerTrack(b);
    Player& player = model->player();

    MainContent& w = window();
    w.show();
    model->setMode(row.mode);
    // This lets a delayed table reveal finish, so in table mode the table is already the current
    // page when focus is given.
    scheduler.advance(1s);
    list().setSelection(ids({&b}));
    if (row.playback != Playback::none) {
        player.seek(bTrack, loadedAt / 20);
        if (row.playback == Playback::playing) player.toggle(bTrack);
        settlePlayer();
    }
    // Clearing the selection after the seek gives the case where a track plays with no selection,
    // as in SpacePausesTheLoadedFileWithNothingSelected.
    if (!row.selected) list().setSelection({});
    // The key is clicked on this widget, so it reaches either the search field or the page the
    // mode shows first.
    QWidget* target = row.searching ? static_cast<QWidget*>(w.searchField()) : w.currentPage();
    ASSERT_NE(target, nullptr);
    target->setFocus();

    // The snapshots are taken after all setup, so every effect is judged against the state just
    // before the key.
    const QSet<QUuid> selectionBefore = list().selection();
    const bool playingBefore = player.isPlaying();
    const std::optional<QUuid> loadedBefore = player.trackID();
    const double timeBefore = player.currentTime();
    const int undoBefore = undo.count();
    ASSERT_EQ(playingBefore, row.playback == Playback::playing);
    // Equality is exact: 0 with nothing loaded, otherwise the 9 s the seek asked for.
    ASSERT_EQ(timeBefore, row.playback == Playback::none ? 0 : loadedAt);

    QTest::keyClick(target, Qt::Key(row.key));
    // The player settles again so that a toggle or seek caused by the key is visible to the
    // checks.
    settlePlayer();

    const auto playerUnchanged = [&] {
        EXPECT_EQ(player.isPlaying(), playingBefore);
        EXPECT_EQ(player.trackID(), loadedBefore);
        EXPECT_EQ(player.currentTime(), timeBefore);
    };
    // A step within the file keeps b loaded and leaves playing or paused as it was; only the time
    // moves.
    const auto stepped = [&] {
        EXPECT_EQ(player.trackID(), std::optional(b.id()));
        EXPECT_EQ(player.isPlaying(), playingBefore);
    };
    switch (row.effect) {
    case Effect::passesOn:
        playerUnchanged();
        EXPECT_EQ(list().selection(), selectionBefore);
        EXPECT_EQ(list().tracks().size(), 3u);
        EXPECT_EQ(undo.count(), undoBefore);
        break;
    case Effect::toggled:
        EXPECT_EQ(player.isPlaying(), !playingBefore);
        EXPECT_EQ(player.trackID(), std::optional(b.id()));
        EXPECT_EQ(list().selection(), selectionBefore);
        break;
    // The position is only bounded here, strictly between 0 and 9 s, so these rows do not pin the
    // exact bar the step lands on.
    case Effect::backOneBar:
        stepped();
        EXPECT_GT(player.currentTime(), 0);
        EXPECT_LT(player.currentTime(), loadedAt);
        break;
    case Effect::forwardOneBar:
        stepped();
        EXPECT_GT(player.currentTime(), loadedAt);
        break;
    case Effect::toStart:
        stepped();
        EXPECT_EQ(player.currentTime(), 0);
        break;
    // Both effects end on a.wav: Up steps back from b, and Down with nothing selected starts at
    // the first file.
    case Effect::previousFile:
    case Effect::firstFile: EXPECT_EQ(list().selection(), ids({tracks[0]})); break;
    case Effect::nextFile: EXPECT_EQ(list().selection(), ids({tracks[2]})); break;
    // The removal is a single undo step with that text, and a.wav and c.wav remain in their order.
    case Effect::removed:
        EXPECT_EQ(names(model->listedTracks()), (std::vector<std::string>{"a.wav", "c.wav"}));
        EXPECT_EQ(undo.count(), undoBefore + 1);
        EXPECT_EQ(undo.undoText(), QStringLiteral("Remove from List"));
        break;
    }
}

constexpr auto detail = ViewMode::detail;
constexpr auto table = ViewMode::table;
constexpr bool searching = true;
constexpr bool selected = true;
using P = Playback;
using E = Effect;

// Rows that differ only in mode show where the table keeps a key to itself. Return and Down pass
// on in table mode, while Space and Left still reach the window.
const KeyRow keyRows[] = {
    {"SpacePlaysTheSelectedFile", Qt::Key_Space, detail, false, P::paused, selected, E::toggled},
    {"SpacePausesIt", Qt::Key_Space, detail, false, P::playing, selected, E::toggled},
    {"SpacePlaysInTheTable", Qt::Key_Space, table, false, P::paused, selected, E::toggled},
    {"SpacePausesTheLoadedFileWithNothingSelected", Qt::Key_Space, detail, false, P::playing, false, E::toggled},
    {"SpaceWithNothingToPlay", Qt::Key_Space, detail, false, P::none, false, E::passesOn},
    {"SpaceTypesInTheSearchField", Qt::Key_Space, detail, searching, P::playing, selected, E::passesOn},
    {"LeftStepsBackOneBar", Qt::Key_Left, detail, false, P::paused, selected, E::backOneBar},
    {"RightStepsForwardOneBar", Qt::Key_Right, detail, false, P::playing, selected, E::forwardOneBar},
    {"LeftStepsInTheTable", Qt::Key_Left, table, false, P::playing, selected, E::backOneBar},
    {"RightWithNothingToPlay", Qt::Key_Right, detail, false, P::none, false, E::passesOn},
    {"LeftMovesTheSearchFieldsCursor", Qt::Key_Left, detail, searching, P::playing, selected, E::passesOn},
    {"ReturnGoesToTheStart", Qt::Key_Return, detail, false, P::playing, selected, E::toStart},
    {"ReturnIsTheTables", Qt::Key_Return, table, false, P::paused, selected, E::passesOn},
    {"ReturnInTheSearchField", Qt::Key_Return, detail, searching, P::paused, selected, E::passesOn},
    {"DownSelectsTheNextFile", Qt::Key_Down, detail, false, P::none, selected, E::nextFile},
    {"UpSelectsThePreviousFile", Qt::Key_Up, detail, false, P::playing, selected, E::previousFile},
    {"DownWithNothingSelectedSelectsTheFirst", Qt::Key_Down, detail, false, P::none, false, E::firstFile},
    {"DownIsTheTables", Qt::Key_Down, table, false, P::none, selected, E::passesOn},
    {"UpInTheSearchField", Qt::Key_Up, detail, searching, P::none, selected, E::passesOn},
    {"DeleteRemovesTheSelection", Qt::Key_Delete, detail, false, P::none, selected, E::removed},
    {"BackspaceRemovesTheSelection", Qt::Key_Backspace, table, false, P::playing, selected, E::removed},
    {"DeleteWithNothingSelected", Qt::Key_Delete, detail, false, P::playing, false, E::passesOn},
    {"BackspaceInTheSearchField", Qt::Key_Backspace, detail, searching, P::none, selected, E::passesOn},
    {"DeleteInTheSearchField", Qt::Key_Delete, table, searching, P::paused, selected, E::passesOn},
};

// The lambda makes each row's name the test's name, so names must be unique and fit for test
// names.
INSTANTIATE_TEST_SUITE_P(Window, MainContentKeys, ::testing::ValuesIn(keyRows),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace brimtone::test
