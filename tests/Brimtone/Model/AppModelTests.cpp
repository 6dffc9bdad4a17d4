/*
 * Drives AppModel through AppModelTest. makeModel builds the library, a player on a manual audio
 * driver and faked desktop services, and addFiles writes short silent WAVs, adds them and waits
 * until their analyses end. The tests then act on the model and check its view mode, shown and
 * selected tracks, the table sort kept in QSettings, the feedback state, removals on the fixture's
 * QUndoStack, the player, locate requests, CSV exports, cache pruning and the launcher. Playback
 * advances only through play(), which settles loads, renders by hand and polls the graph. A load
 * held by HeldLoads must be finished before the player can use it or the model can quit.
 */
#include "Brimtone/Model/AppModelFixture.hpp"

#include "Brimtone/Platform/PlatformFakes.hpp"
#include "BrimtoneCore/Support/TestFiles.hpp"

#include <QDir>
#include <QFile>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace brimtone::test {

TEST_F(AppModelTest, AddingSeveralFilesToAnEmptyListShowsTheTable) {
    struct Case {
        const char* name;
        std::vector<std::string> before;
        std::vector<std::string> added;
        ViewMode mode;
    };
    const Case cases[] = {
        {"two into an empty list", {}, {"a.wav", "b.wav"}, ViewMode::table},
        {"one into an empty list", {}, {"a.wav"}, ViewMode::detail},
        {"two into a list with files", {"a.wav"}, {"b.wav", "c.wav"}, ViewMode::detail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case's model is dropped before makeModel builds a new library, so each case
        // starts with an empty list.
        model.reset();
        makeModel();
        if (!c.before.empty()) addFiles(c.before);
        // Detail is set after the earlier files are listed, so only the addition under test can
        // switch the mode.
        model->setMode(ViewMode::detail);
        addFiles(c.added);
        // Only several files added to an empty list switch to the table; one file, or files added
        // to a non-empty list, leave detail.
        EXPECT_EQ(model->mode(), c.mode);
    }
}

TEST_F(AppModelTest, NotifiesOnlyBigBatchesFinishedInTheBackground) {
    makeModel();
    struct Case {
        BatchSummary summary;
        bool active;
        const char* title;  // nullptr: nothing posted
    };
    const Case cases[] = {
        {{9, 0}, false, nullptr},
        {{10, 0}, true, nullptr},
        {{10, 0}, false, "10 files analysed"},
        {{12, 1}, false, "12 files analysed · 1 needs a look"},
        {{12, 3}, false, "12 files analysed · 3 need a look"},
    };
    for (const Case& c : cases) {
        notifications.clear();
        active = c.active;
        // The summary is handed straight to the library's slot, so no real batch has to run.
        list().onBatchFinished(c.summary);
        if (c.title) {
            ASSERT_EQ(notifications.size(), 1u) << c.title;
            EXPECT_EQ(notifications.front().toStdString(), c.title);
        } else {
            EXPECT_TRUE(notifications.empty()) << c.summary.files;
        }
    }
}

TEST_F(AppModelTest, SelectFileStepsThroughTheShownOrderWithoutWrapping) {
    makeModel();
    const auto t = addFiles({"1.wav", "2.wav", "3.wav", "4.wav", "5.wav", "6.wav"});
    struct Case {
        const char* name;
        QSet<QUuid> selection;
        int step;
        Track* selected;
    };
    // There is no wrap: -1 at the first file and +1 at the last stay put. From files 3 and 5, -1
    // goes to the file before the first selected (file 2) and +1 to the file after the last (file
    // 6).
    const Case cases[] = {
        {"+1 without a selection", {}, +1, t[0]},
        {"-1 without a selection", {}, -1, t[0]},
        {"-1 at the first", ids({t[0]}), -1, t[0]},
        {"+1 at the last", ids({t[5]}), +1, t[5]},
        {"-1 from files 3 and 5", ids({t[2], t[4]}), -1, t[1]},
        {"+1 from files 3 and 5", ids({t[2], t[4]}), +1, t[5]},
    };
    for (const Case& c : cases) {
        list().setSelection(c.selection);
        model->selectFile(c.step);
        EXPECT_EQ(list().selection(), ids({c.selected})) << c.name;
    }

    // The table's order in table mode, the sidebar's in detail mode; both
    // among the files matching the search only.
    model->setQuery(QStringLiteral(".wav"));  // matches nothing by name: no file moves
    list().setSelection(ids({t[2]}));
    model->setQuery(QStringLiteral("wav"));
    model->setTableSort({TableSort::Column::name, false});
    model->setMode(ViewMode::table);
    // The name column sorted descending puts 2.wav right after 3.wav in the table, so +1 from
    // 3.wav lands on 2.wav. The sidebar keeps the added order, so +1 from there reaches 3.wav
    // again.
    model->selectFile(+1);
    EXPECT_EQ(list().selection(), ids({t[1]}));
    model->setMode(ViewMode::detail);
    model->selectFile(+1);
    EXPECT_EQ(list().selection(), ids({t[2]}));
}

TEST_F(AppModelTest, ShownTracksFollowSearchAndSort) {
    makeModel();
    const auto t = addFiles({"Track 10.wav", "Track 2.wav", "Intro.wav"});
    model->setQuery(QStringLiteral("track"));
    // Intro.wav fails the search, and the remaining two keep the order they were added in, "Track
    // 10" first.
    EXPECT_EQ(names(model->shownTracks()), (std::vector<std::string>{"Track 10.wav", "Track 2.wav"}));
    model->setTableSort({TableSort::Column::name, true});
    // The name sort compares the numbers in names, so 2 comes before 10.
    EXPECT_EQ(names(model->shownTracks()), (std::vector<std::string>{"Track 2.wav", "Track 10.wav"}));
    model->setTableSort({TableSort::Column::added, false});
    // The added column descending reverses the add order.
    EXPECT_EQ(names(model->shownTracks()), (std::vector<std::string>{"Track 2.wav", "Track 10.wav"}));
    EXPECT_EQ(t.size(), 3u);
}

TEST_F(AppModelTest, TableSortIsSavedOnlyWhenItChanges) {
    makeModel();
    int changes = 0;
    QObject::connect(model.get(), &AppModel::tableSortChanged, [&] { ++changes; });
    // SetUp removed the stored key, so the default sort is what was loaded, and setting it again
    // writes nothing.
    model->setTableSort({});  // the loaded default: no change, nothing written
    EXPECT_FALSE(QSettings().contains(QLatin1String(TableSort::settingsKey)));
    model->setTableSort({TableSort::Column::bpm, false});
    EXPECT_EQ(QSettings().value(QLatin1String(TableSort::settingsKey)).toString(), QStringLiteral("bpm:desc"));
    model->setTableSort({TableSort::Column::bpm, false});
    // Setting the same sort a second time neither writes nor signals, so the count stays 1.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(TableSort::load(QSettings()), (TableSort{TableSort::Column::bpm, false}));
}

TEST_F(AppModelTest, PlaybackTrackAndFeedbackKindFollowTheSelection) {
    makeModel();
    const auto t = addFiles({"a.wav", "b.wav", "c.wav"});
    analysed(t[0]);
    analysed(t[1]);
    t[2]->setState(Track::Queued{});
    const std::optional<CrashReport> crash = CrashReport{"/crash.ips", {}, "Brimtone", {}, "a crash", "summary"};
    struct Case {
        const char* name;
        QSet<QUuid> selection;
        Track* playback;
        std::optional<CrashReport> crash;
        FeedbackKind kind;
    };
    const Case cases[] = {
        {"one analysed file", ids({t[0]}), t[0], std::nullopt, FeedbackKind::reading},
        {"two analysed files, nothing loaded", ids({t[0], t[1]}), nullptr, std::nullopt, FeedbackKind::problem},
        {"one queued file, nothing loaded", ids({t[2]}), nullptr, std::nullopt, FeedbackKind::problem},
        {"nothing selected", {}, nullptr, std::nullopt, FeedbackKind::problem},
        {"a crash report, one analysed file", ids({t[0]}), t[0], crash, FeedbackKind::problem},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        list().setSelection(c.selection);
        EXPECT_EQ(model->playbackTrack(), c.playback);
        // Cleared before each open, so each case checks that openFeedback sets the sending state
        // itself.
        model->setSendingFeedback(false);
        model->openFeedback(std::nullopt, c.crash);
        EXPECT_EQ(model->feedbackKind(), c.kind);
        EXPECT_EQ(model->feedbackCrash(), c.crash);
        EXPECT_TRUE(model->isSendingFeedback());
    }
    model->openFeedback(FeedbackKind::idea);
    EXPECT_EQ(model->feedbackKind(), FeedbackKind::idea);

    // Once a file is loaded, two selected files leave playback on it.
    model->player().toggle(AppModel::playerTrack(*t[1]));
    settlePlayer();
    ASSERT_EQ(model->player().trackID(), t[1]->id());
    list().setSelection(ids({t[0], t[1]}));
    EXPECT_EQ(model->playbackTrack(), t[1]);
    list().setSelection(ids({t[2]}));
    EXPECT_EQ(model->playbackTrack(), t[1]);
}

TEST_F(AppModelTest, RemovalStopsPlaybackFirstAndUndoRedoAlternate) {
    makeModel();
    model->setTableSort({TableSort::Column::added, true});  // the list's own order, whatever was stored
    const auto t = addFiles({"a.wav", "b.wav", "c.wav"});
    analysed(t[1]);
    list().setSelection(ids({t[1]}));
    model->player().toggle(AppModel::playerTrack(*t[1]));
    settlePlayer();
    ASSERT_TRUE(model->player().isPlaying());

    // The removal stops the playing track before taking it out of the list.
    model->remove(ids({t[1]}), QStringLiteral("Remove from List"));
    EXPECT_FALSE(model->player().isPlaying());
    EXPECT_EQ(names(model->shownTracks()), (std::vector<std::string>{"a.wav", "c.wav"}));
    ASSERT_EQ(undo.count(), 1);
    EXPECT_EQ(undo.undoText(), QStringLiteral("Remove from List"));

    undo.undo();
    EXPECT_EQ(names(model->shownTracks()), (std::vector<std::string>{"a.wav", "b.wav", "c.wav"}));
    // Undo restores the file at its place and the selection it had.
    EXPECT_EQ(list().selection(), ids({t[1]}));
    undo.redo();
    EXPECT_EQ(names(model->shownTracks()), (std::vector<std::string>{"a.wav", "c.wav"}));
    undo.undo();
    undo.redo();
    EXPECT_EQ(list().tracks().size(), 2u);

    // Clear List: one step for every file; ids not listed register nothing.
    QSet<QUuid> all;
    for (const auto& track : list().tracks()) all.insert(track->id());
    model->remove(all, QStringLiteral("Clear List"));
    EXPECT_TRUE(list().tracks().empty());
    EXPECT_EQ(undo.undoText(), QStringLiteral("Clear List"));
    const int steps = undo.count();
    // An ID that is not listed pushes no step, so the count stays the same.
    model->remove({QUuid::createUuid()}, QStringLiteral("Remove from List"));
    EXPECT_EQ(undo.count(), steps);
    undo.undo();
    EXPECT_EQ(list().tracks().size(), 2u);
}

// The window's redo goes through the same removal as the first one: it lets
// go of a track played since the undo, and a removal that finds nothing
// listed keeps what the stack could still redo.
TEST_F(AppModelTest, RedoStopsTheTrackPlayedSinceTheUndo) {
    makeModel();
    const auto t = addFiles({"a.wav", "b.wav"});
    analysed(t[1]);
    model->remove(ids({t[1]}), QStringLiteral("Remove from List"));
    undo.undo();
    // The file restored by the undo is played, so the redo must stop it before removing it again.
    model->player().toggle(AppModel::playerTrack(*t[1]));
    settlePlayer();
    ASSERT_TRUE(model->player().isPlaying());

    undo.redo();
    EXPECT_FALSE(model->player().isPlaying());
    EXPECT_EQ(list().tracks().size(), 1u);

    undo.undo();
    // A push onto a QUndoStack discards what could be redone, so a removal that finds nothing must
    // push nothing for the redo to survive.
    model->remove({QUuid::createUuid()}, QStringLiteral("Remove from List"));
    EXPECT_TRUE(undo.canRedo());
    EXPECT_EQ(undo.redoText(), QStringLiteral("Remove from List"));
}

// Tag Filenames and its undo move the loaded file: Play plays it where it
// now is, a play that restarts by itself (another output) too, and a file
// that is gone says so in the banner.
TEST_F(AppModelTest, PlayFollowsTheLoadedFileThroughRenamesAndSaysWhenItIsGone) {
    makeModel();
    const auto t = addFiles({"a.wav"});  // 0.5 s
    ASSERT_EQ(t.size(), 1u);
    analysed(t[0]);
    Player& player = model->player();
    const std::filesystem::path first = t[0]->url(), renamed = first.parent_path() / "a 8A.wav";
    player.toggle(AppModel::playerTrack(*t[0]));
    play(0.15);  // a play starts 50 ms after the press
    player.toggle(AppModel::playerTrack(*t[0]));
    // The play began 50 ms into the 0.15 s, so it paused at 0.1 s.
    ASSERT_NEAR(player.currentTime(), 0.1, 1e-9);

    ASSERT_EQ(list().applyRenames({RenamePlan{first, renamed, RenamePlan::Status::ready}}).done.size(), 1u);
    // After the rename, Play resumes the same track at its new path.
    player.toggle(AppModel::playerTrack(*t[0]));
    EXPECT_TRUE(player.isPlaying());
    play(0.15);
    // Again 50 ms of the 0.15 s pass before the play resumes: 0.1 + 0.1 = 0.2 s.
    EXPECT_NEAR(player.currentTime(), 0.2, 1e-9);

    ASSERT_EQ(list().revertRenames({{first, renamed}}), 0);
    // Switching output restarts the play by itself, at the path the revert moved the file back to.
    player.setOutput(QStringLiteral("beta"));
    EXPECT_TRUE(player.isPlaying());
    play(0.15);
    EXPECT_NEAR(player.currentTime(), 0.3, 1e-9);
    EXPECT_EQ(list().notice(), std::nullopt);

    player.toggle(AppModel::playerTrack(*t[0]));
    std::filesystem::remove(first);
    // Pausing, deleting the file and pressing Play again fails the load, and the banner explains
    // it while the position stays at 0.3 s.
    player.toggle(AppModel::playerTrack(*t[0]));
    ASSERT_TRUE(eventually([&] { return list().notice().has_value(); }));
    EXPECT_FALSE(player.isPlaying());
    EXPECT_NEAR(player.currentTime(), 0.3, 1e-9);
    EXPECT_EQ(list().notice(), QStringLiteral("Couldn\u2019t play \u201Ca.wav\u201D: File not found.\nIt was moved, "
                                              "renamed or deleted since it was added."));
}

TEST_F(AppModelTest, LocateStartsAtTheNearestFolderThatExists) {
    makeModel();
    const auto t = addFiles({"gone/deeper/song.wav"});
    ASSERT_EQ(t.size(), 1u);
    // Both folders above the file are gone, so the chooser opens at root, the nearest folder that
    // still exists.
    std::filesystem::remove_all(root / "gone");
    model->locate(*t[0]);
    ASSERT_EQ(locateRequests.size(), 1u);
    EXPECT_EQ(locateRequests.front().message, QStringLiteral("Where is “song.wav” now?"));
    EXPECT_EQ(locateRequests.front().prompt, QStringLiteral("Locate"));
    EXPECT_EQ(QDir(locateRequests.front().startFolder), QDir(QString::fromStdString(root.string())));
}

TEST_F(AppModelTest, CSVToDownloadsTakesFreeNamesAndSaysWhatItSaved) {
    makeModel();
    const auto t = addFiles({"a.wav", "b.wav", "c.wav"});
    analysed(t[0]);
    t[1]->setState(Track::Missing{});  // no result: left out and not counted
    analysed(t[2]);

    model->exportCSVToDownloads();
    // The clock is fixed, so both exports name the same minute and the second takes the free name
    // with " 2".
    model->exportCSVToDownloads();
    EXPECT_TRUE(QFile::exists(QDir(downloads).filePath(QStringLiteral("Brimtone Analysis 2025-03-07 09.05.csv"))));
    const QString second = QDir(downloads).filePath(QStringLiteral("Brimtone Analysis 2025-03-07 09.05 2.csv"));
    ASSERT_TRUE(QFile::exists(second));
    EXPECT_EQ(list().notice(), QStringLiteral("Saved 2 files to Downloads."));
    EXPECT_EQ(list().noticeFile(), std::filesystem::path(second.toStdString()));
    QFile csv(second);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    // The missing file has no result and is left out, which leaves the header and two rows, each
    // ending in CR LF.
    EXPECT_EQ(csv.readAll().count("\r\n"), 3);  // the header and the two analysed files

    model->setQuery(QStringLiteral("c"));
    model->exportCSVToDownloads();
    // The search shows one of the two analysed files, and only that one is saved.
    EXPECT_EQ(list().notice(), QStringLiteral("Saved 1 of 2 files to Downloads."));

    // A Downloads folder that does not exist yet is made.
    downloads = QDir(scratch.path()).filePath(QStringLiteral("home/Downloads"));
    model->exportCSVToDownloads();
    EXPECT_TRUE(QFile::exists(QDir(downloads).filePath(QStringLiteral("Brimtone Analysis 2025-03-07 09.05.csv"))));
    EXPECT_EQ(list().notice(), QStringLiteral("Saved 1 of 2 files to Downloads."));

    // One that cannot be made (a file stands in its way) is reported.
    QFile blocker(QDir(scratch.path()).filePath(QStringLiteral("file")));
    // A plain file named "file" stands where a folder is needed, so the Downloads path below
    // cannot be made.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    downloads = QDir(scratch.path()).filePath(QStringLiteral("file/Downloads"));
    model->exportCSVToDownloads();
    ASSERT_TRUE(list().notice().has_value());
    EXPECT_TRUE(list().notice()->startsWith(QStringLiteral("Couldn’t save the CSV to Downloads: ")));

    model->setQuery(QStringLiteral("b"));  // only a file without a result is shown: silent
    list().setNotice(std::nullopt);
    model->exportCSVToDownloads();
    EXPECT_FALSE(list().notice().has_value());
}

}  // namespace brimtone::test

namespace brimtone::test {

TEST_F(AppModelTest, RemovingAFileWhileItsPlaybackStillLoadsKeepsItSilent) {
    makeModel();
    const auto t = addFiles({"a.wav"});
    const std::filesystem::path unreadable = root / "b.m4a";
    std::ofstream(unreadable) << "not a sound file";  // takes the decoder's road
    const int before = additions;
    list().add({unreadable});
    ASSERT_TRUE(eventually([&] { return additions > before; }));
    Track* pending = nullptr;
    for (const auto& track : list().tracks())
        if (track->url().filename() == "b.m4a") pending = track.get();
    ASSERT_NE(pending, nullptr);
    model->player().toggle(AppModel::playerTrack(*pending));
    // Waits until the player's load reaches the held opener, so the removal below happens while
    // the load is still under way.
    ASSERT_TRUE(loads.begun(1));

    model->remove(ids({pending}), QStringLiteral("Remove from List"));
    auto audio = std::make_shared<DecodedAudio>();
    audio->sampleRate = 8000;
    audio->channels.assign(2, std::vector<float>(8000, 0.0f));
    // The held load ends after the removal with one second of stereo silence (8000 frames at 8000
    // Hz), and the player must drop it and stay empty.
    loads.finish(model->player(), 0, audio);
    EXPECT_FALSE(model->player().isPlaying());
    EXPECT_FALSE(model->player().trackID().has_value());
    EXPECT_EQ(t.size(), 1u);
}

// A file loaded to play, playing or paused, holds nothing of the memory the
// analyses share: files added while it is loaded are analysed, in turn where
// the budget holds one of them, and the play goes on.
TEST_F(AppModelTest, ALoadedPlayNeverHoldsTheAnalysesBack) {
    // A file libsndfile does not read, whose decoded sound takes half the
    // budget; each file added needs three quarters of it.
    const std::filesystem::path mix = root / "mix.mka";
    std::filesystem::copy_file(testing::fixture("understated.mka"), mix);
    const auto decoded = AudioDecoder::decode(mix);
    ASSERT_TRUE(decoded);
    // Bytes of the decoded sound: frames × channels × 4 bytes per float sample.
    const std::uint64_t sound = decoded->frameCount() * decoded->channels.size() * sizeof(float);
    // The budget is twice the sound, so the loaded play would take half. Each added file is given
    // 1.5 × sound. Together with the play that is 2.5 × sound, over the budget, so the analyses
    // can run only if the play holds nothing of it.
    memory = std::make_shared<MemoryBudget>(2 * sound);
    // With this set, the player opens files itself rather than through the test's held loads, so
    // the load of mix.mka completes on its own.
    streamsFiles = true;
    makeModel();
    const PlayerTrack track{QUuid::createUuid(), mix, std::nullopt};
    model->player().toggle(track);
    ASSERT_TRUE(eventually([&] { return model->player().isLoaded(track); }));
    for (const bool paused : {false, true}) {
        SCOPED_TRACE(paused ? "paused" : "playing");
        // The second round pauses the play first, so both a playing and a paused file are checked.
        if (paused) model->player().toggle(track);
        const std::string a = paused ? "c.wav" : "a.wav", b = paused ? "d.wav" : "b.wav";
        costs[a] = costs[b] = sound * 3 / 2;
        const auto tracks = addFiles({a, b});
        ASSERT_EQ(tracks.size(), 2u);
        for (const Track* analysed : tracks) EXPECT_TRUE(analysed->is<Track::Done>()) << analysed->url();
        EXPECT_TRUE(model->player().isLoaded(track));
        EXPECT_EQ(model->player().isPlaying(), !paused);
    }
}

// Static state a decode uses must outlive it: quitting says whether one still runs.
TEST_F(AppModelTest, QuittingWaitsForADecodeForPlayAsForAnalyses) {
    makeModel();
    const std::filesystem::path unreadable = root / "b.m4a";
    std::ofstream(unreadable) << "not a sound file";  // takes the decoder's road
    model->player().toggle(PlayerTrack{QUuid::createUuid(), unreadable, std::nullopt});
    ASSERT_TRUE(loads.begun(1));
    // quit() answers false while the decode for play still runs. Once the held load ends it
    // answers true.
    EXPECT_FALSE(model->quit());
    loads.finishAll();
    EXPECT_TRUE(model->quit());
}

// A file whose name is not UTF-8 (an old Latin-1 name) is opened by its bytes,
// not by a name with a replacement character that no file has.
TEST_F(AppModelTest, AFileNameThatIsNotUTF8IsOpenedByItsBytes) {
    makeModel();
    const std::filesystem::path latin1 = file("caf\xe9.wav");
    // toPercentEncoding leaves "/" as it is, so the root's separators stay literal while other
    // bytes are encoded.
    const QByteArray encodedRoot = QByteArray::fromStdString(root.native()).toPercentEncoding("/");
    // %E9 is the single byte 0xE9; StrictMode keeps it as a byte rather than text.
    model->open({QUrl::fromEncoded("file://" + encodedRoot + "/caf%E9.wav", QUrl::StrictMode)});
    ASSERT_TRUE(eventually([&] { return additions > 0 && !list().isAnalyzing(); }));
    ASSERT_EQ(list().tracks().size(), 1u);
    EXPECT_EQ(list().tracks().front()->url(), latin1);
    EXPECT_TRUE(list().tracks().front()->is<Track::Done>());
    std::filesystem::remove(latin1);  // the temporary folder's clean-up cannot
}

TEST_F(AppModelTest, LaunchingPrunesOnlyEntriesUnusedForNinetyDays) {
    makeModel();
    const auto fresh = writeWav(root / "fresh.wav", 0.5, 8000, 440, 0.0);
    const auto stale = writeWav(root / "stale.wav", 0.5, 8000, 330, 0.0);
    for (const auto& path : {fresh, stale})
        cache.store(result(tempo(120)), *AnalysisCache::Fingerprint::of(path), options, Analyzer::version);
    const auto entryOf = [&](const std::filesystem::path& path) {
        return cache.directory() /
               (AnalysisCache::name(*AnalysisCache::Fingerprint::of(path), options, Analyzer::version));
    };
    ASSERT_TRUE(std::filesystem::exists(entryOf(stale)));
    // The entry is aged to 91 days ago, one past the ninety-day limit; the fresh entry keeps its
    // new time.
    std::filesystem::last_write_time(entryOf(stale),
                                     std::filesystem::file_time_type::clock::now() - std::chrono::days(91));

    model->finishLaunching();
    // Pruning runs on the global thread pool, so the test waits for it before checking the
    // entries.
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_TRUE(std::filesystem::exists(entryOf(fresh)));
    EXPECT_FALSE(std::filesystem::exists(entryOf(stale)));
}

TEST_F(AppModelTest, TheLauncherShowsABatchOnceLaunchingHasFinished) {
    using Shown = FakeLauncherEntry::Shown;
    auto launcher = std::make_shared<FakeLauncherEntry>();
    // Set before makeModel, because makeModel calls addParts while assembling the parts.
    addParts = [&](AppModel::Parts& parts) { parts.launcher = launcher; };
    makeModel();
    model->finishLaunching();

    fake.hold(FakeAnalysis::HoldAt::decoder);
    list().add({file("a.wav"), file("b.wav")});
    ASSERT_TRUE(eventually([&] { return !launcher->updates.empty(); }));
    // The first update arrives while both decoders are held, before any analysis ends.
    EXPECT_EQ(launcher->updates.front(), Shown(0, 2));
    fake.releaseAll();
    // Once the analyses end, the last update the launcher gets is an empty one.
    ASSERT_TRUE(eventually([&] { return !list().isAnalyzing() && !launcher->updates.back(); }));
    // dock() hands back the same object on each call.
    EXPECT_EQ(&model->dock(), &model->dock());
}

}  // namespace brimtone::test
