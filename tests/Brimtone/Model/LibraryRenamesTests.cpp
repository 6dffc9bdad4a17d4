// Renaming files on a real folder: only ready plans move, nothing is ever
// replaced, tracks and cache entries follow their files, and a run can be
// undone as far as the old names are still free.
#include "Brimtone/Model/LibraryFixture.hpp"
#include "Brimtone/Model/ListUndo.hpp"
#include "Brimtone/Model/Results.hpp"
#include "Brimtone/Platform/FileMove.hpp"
#include "Brimtone/Platform/PlatformFakes.hpp"

#include <QUndoStack>

#include <fstream>
#include <sstream>

namespace brimtone {
namespace {

namespace fs = std::filesystem;
using Status = RenamePlan::Status;

// Tests here record which folders the library asks to be opened through this fixture's
// FakeFolderAccess, so `access` is kept as a member rather than a temporary.
class LibraryRenames : public test::LibraryFixture {
protected:
    void SetUp() override {
        make();
        // Only the folder-access slot is filled here; the test that needs a refusing move installs
        // its own mover later.
        library->setServices({nullptr, nullptr, access, nullptr, nullptr, {}});
    }

    // Files with distinct contents, added and analysed.
    void analysed(const std::vector<std::string>& names) {
        // Each file is first made by the fixture with a single 'x' byte and then rewritten to hold
        // its own name. The distinct contents let later checks tell which original ended up under
        // which name.
        std::vector<fs::path> paths;
        for (const auto& name : names) {
            paths.push_back(file(name));
            std::ofstream(root / name) << name;
        }
        add(paths);
        // The analysis ending does not yet mean every result is in the cache, so each file's cache
        // entry is polled on its own afterwards.
        ASSERT_TRUE(settled());
        for (const auto& name : names) ASSERT_TRUE(test::eventually([&] { return cached(name).has_value(); }));
    }

    // Plans default to ready, and both names are taken relative to the test's temporary root.
    RenamePlan plan(const std::string& from, const std::string& to, Status status = Status::ready) const {
        return {root / from, root / to, status};
    }

    // Reads the whole file byte for byte, so a test can check which original a name now holds.
    static std::string contents(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::shared_ptr<test::FakeFolderAccess> access = std::make_shared<test::FakeFolderAccess>();
};

// The five plans mix statuses. Conflict and noReadings leave b and d in place, and c.wav appears
// twice. Its unchanged plan is skipped, and its later ready plan moves it to "c 1B.wav".
TEST_F(LibraryRenames, OnlyReadyPlansMoveAndTracksAndReadingsFollow) {
    analysed({"a.wav", "b.wav", "c.wav", "d.wav"});
    // The reading is taken before the move so it can be compared with the one found under the new
    // name.
    const auto reading = cached("a.wav");
    const auto outcome = library->applyRenames({plan("a.wav", "a 8A.wav"), plan("b.wav", "b 9A.wav", Status::conflict),
                                                plan("c.wav", "c.wav", Status::unchanged),
                                                plan("d.wav", "d.wav", Status::noReadings), plan("c.wav", "c 1B.wav")});
    // Only the two ready plans appear in done, in the order they were given.
    EXPECT_EQ(outcome.done, (std::vector<Library::RenamePair>{{root / "a.wav", root / "a 8A.wav"},
                                                              {root / "c.wav", root / "c 1B.wav"}}));
    EXPECT_TRUE(outcome.blockedFolders.empty());
    EXPECT_EQ(outcome.failures, 0);
    // The list keeps its order: tracks are renamed in place, not removed and added again.
    EXPECT_EQ(listedNames(), (std::vector<std::string>{"a 8A.wav", "b.wav", "c 1B.wav", "d.wav"}));
    EXPECT_EQ(contents(root / "a 8A.wav"), "a.wav");
    EXPECT_TRUE(fs::exists(root / "b.wav"));
    ASSERT_TRUE(reading && reading->hasValue());
    const auto moved = cached("a 8A.wav");
    ASSERT_TRUE(moved && moved->hasValue()) << "the reading moved with the file";
    // The reading found under the new fingerprint equals the old one, so the stored result
    // travelled with the file rather than being analysed again.
    EXPECT_EQ(moved->value(), reading->value());
    EXPECT_FALSE(cached("a.wav").has_value());
}

TEST_F(LibraryRenames, AFileThatAppearsAtTheDestinationAfterPlanningIsNeverReplaced) {
    fake.script("a.wav", test::result(test::tempo(128)));
    fake.script("b.wav", test::result(test::tempo(90)));
    analysed({"a.wav", "b.wav"});
    // With only the bpm field, the scripted tempos 128 and 90 give both files a ready plan.
    const auto plans = FilenameTagger::plan(library->finishedFiles(), TagStyle{{TagStyle::Field::bpm}});
    ASSERT_EQ(plans.size(), 2u);
    ASSERT_EQ(plans[0].status, Status::ready);
    // The destination is created after planning, so the plan still says ready and only the move
    // itself can refuse it.
    std::ofstream(plans[0].destination) << "someone else's file";

    const auto outcome = library->applyRenames(plans);
    // The refused move counts as a failure, yet b.wav's plan still runs, so one failure does not
    // stop the batch.
    EXPECT_EQ(outcome.failures, 1);
    ASSERT_EQ(outcome.done.size(), 1u);
    EXPECT_EQ(outcome.done[0].from, root / "b.wav");
    EXPECT_EQ(contents(plans[0].destination), "someone else's file");
    EXPECT_EQ(contents(root / "a.wav"), "a.wav");
    // The track whose move failed keeps its original path.
    EXPECT_EQ(named("a.wav")->url(), root / "a.wav");
}

TEST_F(LibraryRenames, ACaseOnlyChangeNeverReplacesAnotherFile) {
    // The two names differ only in case, so both files exist side by side on a case-sensitive file
    // system.
    analysed({"mix.wav", "MIX.wav"});
    // Tracing the plans: mix.wav to MIX.wav fails because MIX.wav exists. MIX.wav to Mix.wav then
    // succeeds, since Mix.wav is free at that point.
    const auto outcome = library->applyRenames({plan("mix.wav", "MIX.wav"), plan("MIX.wav", "Mix.wav")});
    EXPECT_EQ(outcome.failures, 1);
    EXPECT_EQ(outcome.done, (std::vector<Library::RenamePair>{{root / "MIX.wav", root / "Mix.wav"}}));
    EXPECT_EQ(contents(root / "mix.wav"), "mix.wav");
    EXPECT_EQ(contents(root / "Mix.wav"), "MIX.wav");
}

TEST_F(LibraryRenames, RefusedFoldersAreCollectedAndAskedAboutInPathOrder) {
    analysed({"locked/a.wav", "locked/b.wav", "locked/c.wav", "open/d.wav", "another/e.wav"});
    // Permissions do not hold back every user (an administrator writes
    // anywhere), so the refusal comes from the move.
    library->setServices(
        {nullptr, nullptr, nullptr, nullptr, nullptr, [this](const fs::path& from, const fs::path& to) {
             // Every move outside root/"open" reports permission_denied, while moves inside "open"
             // go through the real no-replace move.
             if (from.parent_path() != root / "open") return std::make_error_code(std::errc::permission_denied);
             return FileMove::withoutReplacing(from, to);
         }});
    const auto outcome =
        library->applyRenames({plan("locked/a.wav", "locked/a 1A.wav"), plan("locked/b.wav", "locked/b 1A.wav"),
                               plan("another/e.wav", "another/e 1A.wav"), plan("open/d.wav", "open/d 1A.wav"),
                               plan("locked/c.wav", "locked/c 1A.wav")});
    // The folder "locked" is listed once although three of its moves were refused, and the set
    // orders "another" before "locked".
    EXPECT_EQ(outcome.blockedFolders, (std::set<fs::path>{root / "locked", root / "another"}));
    // A permission refusal goes to blockedFolders rather than into the failure count.
    EXPECT_EQ(outcome.failures, 0);
    EXPECT_EQ(outcome.done.size(), 1u);
    EXPECT_TRUE(fs::exists(root / "locked/a.wav"));

    // This call returns false, and the fake records the folders it was asked about.
    EXPECT_FALSE(library->requestAccess(outcome.blockedFolders));
    ASSERT_EQ(access->asked.size(), 1u);
    // A single request names every blocked folder, sorted by path rather than by plan order.
    EXPECT_EQ(access->asked[0], (std::vector<fs::path>{root / "another", root / "locked"}));
    // An empty set returns true without asking anything.
    EXPECT_TRUE(library->requestAccess({}));
    EXPECT_EQ(access->asked.size(), 1u) << "nothing to ask";
}

TEST_F(LibraryRenames, UndoPutsBackWhatItCanLastFirstAndCountsTheRest) {
    analysed({"a.wav", "b.wav", "c.wav"});
    const auto outcome =
        library->applyRenames({plan("a.wav", "a 1A.wav"), plan("b.wav", "b 1A.wav"), plan("c.wav", "c 1A.wav")});
    ASSERT_EQ(outcome.done.size(), 3u);
    // After the run, b's old name is taken by a new file and c's new name no longer exists, so
    // only a can be put back.
    std::ofstream(root / "b.wav") << "a new file under the old name";
    fs::rename(root / "c 1A.wav", root / "c renamed by hand.wav");

    QUndoStack stack;
    // QUndoStack::push calls the command's redo. The files were already moved by applyRenames, so
    // that first redo must leave them where they are.
    stack.push(new TagFilenamesCommand(*library, outcome.done));
    EXPECT_EQ(stack.undoText(), "Tag Filenames");
    EXPECT_EQ(listedNames(), (std::vector<std::string>{"a 1A.wav", "b 1A.wav", "c 1A.wav"})) << "pushing moves nothing";
    stack.undo();

    // Only a's track takes its old name back; b and c keep the names from the run.
    EXPECT_EQ(listedNames(), (std::vector<std::string>{"a.wav", "b 1A.wav", "c 1A.wav"}));
    EXPECT_EQ(contents(root / "a.wav"), "a.wav");
    EXPECT_EQ(contents(root / "b.wav"), "a new file under the old name");
    // b's original content stays under its tagged name, and the file now under "b.wav" is left
    // untouched.
    EXPECT_EQ(contents(root / "b 1A.wav"), "b.wav");
    // a's cache entry follows it back to its old name.
    EXPECT_EQ(cached("a.wav").has_value(), true);
    EXPECT_EQ(library->notice(), "2 files couldn’t be given their old names back.");
    EXPECT_EQ(stack.count(), 0) << "no redo";
    EXPECT_EQ(TagFilenamesCommand::notice(0), std::nullopt);
    // The count picks the wording: zero gives no notice, one gives the singular form.
    EXPECT_EQ(TagFilenamesCommand::notice(1), "1 file couldn’t be given its old name back.");
}

TEST(FileMove, RefusesTakenNamesAndTellsPermissionErrorsApart) {
    QTemporaryDir folder;
    const fs::path root(folder.path().toStdString());
    std::ofstream(root / "a.wav") << "a";
    std::ofstream(root / "b.wav") << "b";
    // A taken destination gives file_exists, and a missing source gives no_such_file_or_directory.
    // A null error code means the move succeeded.
    EXPECT_EQ(FileMove::withoutReplacing(root / "a.wav", root / "b.wav"), std::errc::file_exists);
    EXPECT_EQ(FileMove::withoutReplacing(root / "gone.wav", root / "c.wav"), std::errc::no_such_file_or_directory);
    // A case-only rename to a name not yet taken succeeds, and afterwards the old spelling no
    // longer exists.
    EXPECT_FALSE(FileMove::withoutReplacing(root / "a.wav", root / "A.wav"));
    EXPECT_FALSE(fs::exists(root / "a.wav"));

    // Only the three access-related codes count as permission errors; existing, missing and
    // cross-device codes do not.
    const struct {
        std::errc error;
        bool permission;
    } rows[] = {
        {std::errc::permission_denied, true},          {std::errc::operation_not_permitted, true},
        {std::errc::read_only_file_system, true},      {std::errc::file_exists, false},
        {std::errc::no_such_file_or_directory, false}, {std::errc::cross_device_link, false},
    };
    // The code's message is printed so a failing row can be identified.
    for (const auto& row : rows)
        EXPECT_EQ(FileMove::isPermissionError(std::make_error_code(row.error)), row.permission)
            << std::make_error_code(row.error).message();
}

}  // namespace
}  // namespace brimtone
