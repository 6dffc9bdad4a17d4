/*
 * Exercises Library::add through LibraryFixture. Each test starts from a library made in SetUp,
 * creates files under root with file(), adds paths, and checks the listing, the selection, the
 * notice, the fixture's `added` and `queued` records and the fake analysis' decoder calls. Most
 * tests go through the fixture's add. The empty-list test calls library->add directly and pumps
 * events once, since nothing at all should come back. The cases cover folder expansion, spotting a
 * known file by an equivalent path or after a removal, undo or move, the 500-file cap, cached
 * outcomes, non-UTF-8 names, kept access grants and a notice forgetting its file.
 */
#include "Brimtone/Model/LibraryFixture.hpp"
#include "Brimtone/Model/Results.hpp"

#include <QSignalSpy>

namespace brimtone {
namespace {

using test::eventually;
using HoldAt = test::FakeAnalysis::HoldAt;

class AddingFiles : public test::LibraryFixture {
protected:
    // Tests that need a clean library partway through call make() again, as the cap and cache
    // tests do.
    void SetUp() override { make(); }
};

TEST_F(AddingFiles, AnEmptyListDoesNothing) {
    // The spies are connected before the call and events are processed once, so a queued notice or
    // finish signal would still be counted.
    QSignalSpy notice(library.get(), &Library::noticeChanged), additionsDone(library.get(), &Library::additionFinished);
    library->add({});
    QCoreApplication::processEvents();
    EXPECT_TRUE(notice.isEmpty());
    EXPECT_TRUE(additionsDone.isEmpty());
    EXPECT_TRUE(added.empty());
}

TEST_F(AddingFiles, ToAnEmptyListCallsBackSelectsTheFirstAndQueues) {
    // The folder expands to its audio file. The listing keeps the order of the arguments, so
    // b.wav, given first, is listed and selected first.
    add({file("drop/b.wav"), file("drop/a.wav").parent_path()});
    EXPECT_EQ(listedNames(), (std::vector<std::string>{"b.wav", "a.wav"}));
    // One callback for the whole addition, with the count of new files.
    EXPECT_EQ(added, (std::vector<std::pair<int, bool>>{{2, true}}));
    EXPECT_EQ(library->selection(), QSet<QUuid>{named("b.wav")->id()});
    EXPECT_EQ(queued, (std::vector<int>{2}));
    ASSERT_TRUE(settled());
}

TEST_F(AddingFiles, TheSelectionStaysUnlessOneFileIsAdded) {
    add({file("first.wav")});
    const QSet<QUuid> first{named("first.wav")->id()};
    add({file("a.wav"), file("b.wav"), file("c.wav")});
    // Three files added to a list that has one leave the selection as it was; a single file added,
    // as d.wav below, takes it.
    EXPECT_EQ(library->selection(), first);
    EXPECT_EQ(added.back(), std::make_pair(3, false));
    add({file("d.wav")});
    EXPECT_EQ(library->selection(), QSet<QUuid>{named("d.wav")->id()});
}

TEST_F(AddingFiles, AFolderWithoutAudioSetsANoticeAndNothingElse) {
    // The folder holds only a text file, so the walk finds no audio and nothing is listed or
    // queued.
    file("empty/notes.txt");
    add({root / "empty"});
    EXPECT_EQ(library->notice(), QStringLiteral("No audio files found."));
    EXPECT_TRUE(library->tracks().empty());
    EXPECT_TRUE(added.empty());
    EXPECT_TRUE(queued.empty());
}

TEST_F(AddingFiles, ATextFileGivenDirectlyIsListedAndFailsWhenAnalysed) {
    // A file named directly is listed whatever its extension; the scripted notAudio error then
    // turns it Failed.
    fake.script("notes.txt", DecodeError::notAudio);
    add({file("notes.txt")});
    ASSERT_TRUE(settled());
    EXPECT_EQ(std::get<Track::Failed>(named("notes.txt")->state()).failure, Failure::from(DecodeError::notAudio));
}

TEST_F(AddingFiles, KnownFilesAreSelectedNotAddedAndMissingOnesComeBack) {
    fake.script("gone.wav", DecodeError::missing);
    add({file("a.wav"), file("b.wav"), file("gone.wav")});
    ASSERT_TRUE(settled());
    ASSERT_TRUE(named("gone.wav")->is<Track::Missing>());
    // A notice set before the second addition shows that adding only known files still clears it.
    library->setNotice(QStringLiteral("something earlier"));

    // With gone.wav now scripted to succeed, adding its path again analyses the missing track anew
    // instead of listing it twice. That is why its decoder runs twice while a.wav's runs once, and
    // `added` gains nothing.
    fake.script("gone.wav", test::result(test::tempo(90)));
    add({root / "b.wav", root / "gone.wav", root / "a.wav"});
    EXPECT_EQ(library->notice(), std::nullopt);
    // All three paths are known, and the selection ends on b.wav, the first path given.
    EXPECT_EQ(library->selection(), QSet<QUuid>{named("b.wav")->id()});
    EXPECT_EQ(added.size(), 1u);
    ASSERT_TRUE(eventually([&] { return named("gone.wav")->is<Track::Done>(); }));
    EXPECT_EQ(fake.decoderCalls("a.wav"), 1);
    EXPECT_EQ(fake.decoderCalls("gone.wav"), 2);
    EXPECT_EQ(listedNames().size(), 3u);
}

TEST_F(AddingFiles, TheSameFileByAnotherPathIsKnown) {
    add({file("music/a.wav")});
    // The "..", "." and doubled separator spellings all name the listed a.wav, so nothing new is
    // added.
    add({root / "music" / ".." / "music" / "." / "a.wav", root / "music//a.wav"});
    EXPECT_EQ(listedNames(), (std::vector<std::string>{"a.wav"}));
    EXPECT_EQ(added.size(), 1u);
    // Reached twice within one addition, a new file is listed once.
    add({file("b.wav"), root / "music" / ".." / "b.wav"});
    EXPECT_EQ(listedNames(), (std::vector<std::string>{"a.wav", "b.wav"}));
}

// Whether a path is listed follows removals, undos and moved files.
TEST_F(AddingFiles, KnownPathsFollowRemovalsUndosAndMoves) {
    add({file("a.wav"), file("b.wav"), file("music/c.wav")});
    const auto id = [&](const std::string& name) { return named(name)->id(); };

    library->remove({id("a.wav")});
    // A removed path is no longer known, so it comes back as a new track at the end of the list.
    add({root / "a.wav"});  // listed anew, at the end
    EXPECT_EQ(listedNames(), (std::vector<std::string>{"b.wav", "c.wav", "a.wav"}));

    // remove returns what restore needs to put the track back, and after that its path is known
    // again.
    library->restore(library->remove({id("b.wav")}));
    add({root / "b.wav"});  // known again after the undo
    EXPECT_EQ(library->selection(), QSet<QUuid>{id("b.wav")});

    // After locate, the track answers to its new path, so adding that path only selects it.
    library->locate(named("c.wav"), file("moved/c.wav"));
    add({root / "moved" / "c.wav"});
    EXPECT_EQ(library->selection(), QSet<QUuid>{id("c.wav")});
    add({root / "music" / "c.wav"});  // its old place names another file now
    // The old path counts as a new file: a second c.wav is listed, and `added` grows to 3 with the
    // two new listings.
    EXPECT_EQ(listedNames(), (std::vector<std::string>{"b.wav", "c.wav", "a.wav", "c.wav"}));
    EXPECT_EQ(library->tracks().back()->url(), root / "music" / "c.wav");
    EXPECT_EQ(added.size(), 3u);
}

TEST_F(AddingFiles, AtMost500NewFilesWithANoticeBeyond) {
    const struct {
        const char* name;
        int files;
        std::optional<QString> notice;
        bool inNameOrder;  // a folder beyond 2,000 gives whichever 2,000 its walk met first
    } rows[] = {
        {"exactly 500", 500, std::nullopt, true},
        {"1,200", 1200, QStringLiteral("Analysing the first 500 of 1200 files."), true},
        {"beyond a folder's 2,000, silently", 2100, QStringLiteral("Analysing the first 500 of 2000 files."), false},
    };
    for (const auto& row : rows) {
        // A fresh library for each row, so the counts of one row never carry into the next.
        make();
        // Held, so that no outcome is stored: only the listing matters here.
        fake.hold(HoldAt::decoder);
        const auto drop = root / row.name;
        for (int i = 0; i < row.files; ++i) file(std::string(row.name) + "/" + std::to_string(i) + ".wav");
        add({drop});
        EXPECT_EQ(library->notice(), row.notice) << row.name;
        ASSERT_EQ(library->tracks().size(), 500u) << row.name;
        if (row.inNameOrder) {
            // The first of the collected order: names sort by their numbers.
            EXPECT_EQ(library->tracks().front()->url().filename(), "0.wav") << row.name;
            EXPECT_EQ(library->tracks().back()->url().filename(), "499.wav") << row.name;
        }
        // Releasing the held decoders before the next make() lets this row's analyses end.
        fake.releaseAll();
    }
}

TEST_F(AddingFiles, ACachedFileIsListedFinishedOutsideAnyBatch) {
    const auto done = file("done.wav"), failed = file("failed.wav");
    // The cache key is the file's fingerprint with the options and the analyzer version, and a
    // failure is stored as well as a result.
    cache.store(test::result(test::tempo(128)), *AnalysisCache::Fingerprint::of(done), options, Analyzer::version);
    cache.store(DecodeError::protectedContent, *AnalysisCache::Fingerprint::of(failed), options, Analyzer::version);
    add({done, failed, file("new.wav")});
    EXPECT_EQ(std::get<Track::Done>(named("done.wav")->state()).result.tempo->bpm, 128);
    EXPECT_EQ(std::get<Track::Failed>(named("failed.wav")->state()).failure,
              Failure::from(DecodeError::protectedContent));
    // A track taken from the cache gets batch ID -1; the one new file opens batch 1, the only
    // batch queued.
    EXPECT_EQ(named("done.wav")->batchID(), -1);
    EXPECT_EQ(named("new.wav")->batchID(), 1);
    EXPECT_EQ(queued, (std::vector<int>{1}));
    ASSERT_TRUE(settled());
    EXPECT_EQ(fake.decoderCalls("done.wav") + fake.decoderCalls("failed.wav"), 0);

    // Another tempo range is another cache key: the same file is a miss.
    options.tempoRange = {90, 180};
    make();
    add({done});
    // The re-made library uses the changed options, so done.wav misses the cache and is batched
    // and decoded once.
    EXPECT_TRUE(named("done.wav")->batchID() == 1);
    ASSERT_TRUE(settled());
    EXPECT_EQ(fake.decoderCalls("done.wav"), 1);
}

TEST_F(AddingFiles, ANameThatIsNotUTF8IsKeptByteForByte) {
    // The byte 0xE9 alone is not valid UTF-8; the listed URL and the decoder's file name must
    // match these exact bytes.
    const auto latin1 = file("drop/caf\xe9.wav");
    add({root / "drop"});
    ASSERT_EQ(library->tracks().size(), 1u);
    EXPECT_EQ(library->tracks().front()->url(), latin1);
    ASSERT_TRUE(settled());
    EXPECT_EQ(fake.decoderCalls("caf\xe9.wav"), 1);
}

TEST_F(AddingFiles, GrantedAccessIsKept) {
    const auto a = file("a.wav"), b = file("b.wav");
    add({a});
    EXPECT_TRUE(library->scopedURLs().empty());
    // Access is recorded only for additions made after the fixture starts granting it, so only b
    // appears.
    grantsAccess = true;
    add({b});
    EXPECT_EQ(library->scopedURLs(), std::vector<std::filesystem::path>{b});
}

TEST_F(AddingFiles, ANewNoticeForgetsItsFile) {
    library->setNotice(QStringLiteral("Renamed 1 file."));
    library->setNoticeFile(root / "a.wav");
    QSignalSpy file(library.get(), &Library::noticeFileChanged);
    // Setting the same text again keeps the notice's file and emits nothing. The empty-folder
    // addition below sets a new notice, which drops the file and signals once.
    library->setNotice(QStringLiteral("Renamed 1 file."));
    EXPECT_TRUE(file.isEmpty());
    std::filesystem::create_directory(root / "empty");
    add({root / "empty"});
    EXPECT_EQ(library->noticeFile(), std::nullopt);
    EXPECT_EQ(file.count(), 1);
}

}  // namespace
}  // namespace brimtone
