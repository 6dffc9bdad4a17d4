/*
 * Tests of the library's analysis queue against a scripted fake analysis that can hold runs at the
 * decoder or the analyser stage until released. Each test builds a library with `make`, optionally
 * limiting how many analyses run at once, then adds files and waits with `eventually` or
 * `settled`. It checks track states, cache entries, batch numbers and summaries, progress, the
 * memory budget, and what removal, restore, a tempo range change, quitting and destroying the
 * library do to runs in flight. `queued`, `finished` and `memoryReturns` record what the library
 * reported, in order.
 */
#include "Brimtone/Model/LibraryFixture.hpp"
#include "Brimtone/Model/Results.hpp"

#include <QSignalSpy>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace brimtone {
namespace {

using Level = Confidence::Level;
using test::eventually;
using HoldAt = test::FakeAnalysis::HoldAt;

class LibraryQueue : public test::LibraryFixture {};

// The rows agree with half the processors and half the whole GiB, taking the smaller, then
// clamping to 4..8. For example, 64 processors and 15 GiB give min(32, 7) = 7, and 2 processors
// and 4 GiB give 1, raised to 4.
TEST(Library, MaxConcurrentFromProcessorsAndMemory) {
    constexpr std::uint64_t GiB = std::uint64_t(1) << 30;
    const struct {
        unsigned processors;
        std::uint64_t memory;
        int expected;
    } rows[] = {
        {8, 16 * GiB, 4},  {10, 16 * GiB, 5}, {12, 32 * GiB, 6}, {4, 32 * GiB, 4},  {16, 8 * GiB, 4},
        {24, 12 * GiB, 6}, {16, 64 * GiB, 8}, {2, 4 * GiB, 4},   {64, 15 * GiB, 7}, {14, 64 * GiB, 7},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Library::maxConcurrent(row.processors, row.memory), row.expected)
            << row.processors << " processors, " << row.memory / GiB << " GiB";
    // Without arguments, the machine running the test is measured, so only the clamp can be
    // checked.
    EXPECT_GE(Library::maxConcurrent(), 4);
    EXPECT_LE(Library::maxConcurrent(), 8);
}

TEST_F(LibraryQueue, AtMostMaxConcurrentAnalysesRunAndTheRestWaitInOrder) {
    // With two slots and every decoder held, exactly two runs start; the other three stay Queued
    // in the order they were added.
    make(2);
    fake.hold(HoldAt::decoder);
    add({file("a.wav"), file("b.wav"), file("c.wav"), file("d.wav"), file("e.wav")});
    ASSERT_TRUE(eventually([&] { return fake.held() == 2; }));
    EXPECT_TRUE(named("a.wav")->is<Track::Analyzing>());
    EXPECT_TRUE(named("b.wav")->is<Track::Analyzing>());
    EXPECT_TRUE(named("c.wav")->is<Track::Queued>());
    EXPECT_TRUE(library->isAnalyzing());

    // Releasing a frees a slot, and c, the next in list order, takes it while d keeps waiting.
    fake.release("a.wav");
    ASSERT_TRUE(eventually([&] { return named("a.wav")->is<Track::Done>() && fake.held() == 2; }));
    EXPECT_TRUE(named("c.wav")->is<Track::Analyzing>());
    EXPECT_TRUE(named("d.wav")->is<Track::Queued>());

    fake.releaseAll();
    ASSERT_TRUE(settled());
    for (const auto& track : library->tracks()) EXPECT_TRUE(track->is<Track::Done>());
    // One batch of five tracks is reported once, with none needing a look.
    EXPECT_EQ(finished, (std::vector<BatchSummary>{{5, 0}}));
}

TEST_F(LibraryQueue, OutcomesBecomeStatesAndWhatBelongsToTheFileIsCached) {
    make();
    fake.script("result.wav", test::result(test::tempo(120)));
    fake.script("damaged.wav", DecodeError::damaged);
    // A missing file becomes Missing rather than Failed.
    fake.script("gone.wav", DecodeError::missing);
    // Running out of memory is reported as a Failed state.
    fake.exhaustMemoryOn("huge.wav");
    add({file("result.wav"), file("damaged.wav"), file("gone.wav"), file("huge.wav")});
    ASSERT_TRUE(settled());

    EXPECT_EQ(std::get<Track::Done>(named("result.wav")->state()).result, test::result(test::tempo(120)));
    EXPECT_EQ(std::get<Track::Failed>(named("damaged.wav")->state()).failure, Failure::from(DecodeError::damaged));
    EXPECT_TRUE(named("gone.wav")->is<Track::Missing>());
    EXPECT_EQ(std::get<Track::Failed>(named("huge.wav")->state()).failure, Failure::from(ResourceError::outOfMemory()));

    // Stores run apart from the queue; wait for the two that are made.
    ASSERT_TRUE(eventually([&] { return cached("result.wav") && cached("damaged.wav"); }));
    EXPECT_EQ(cached("result.wav")->value().tempo->bpm, 120);
    EXPECT_EQ(cached("damaged.wav")->error(), DecodeError::damaged);
    // A missing file may come back; running out of memory says nothing of the file.
    EXPECT_FALSE(cached("gone.wav"));
    EXPECT_FALSE(cached("huge.wav"));
}

TEST_F(LibraryQueue, AnalysesAreAdmittedAgainstTheMemoryBudget) {
    make(4);
    // Costs are per file and seem to be reserved from the budget. Two 80s do not fit together, and
    // 500 is larger than the whole budget.
    costs = {{"long-1.wav", 80}, {"long-2.wav", 80}, {"longer-than-all.wav", 500}};
    fake.hold(HoldAt::decoder);
    add({file("long-1.wav"), file("long-2.wav"), file("short.wav")});
    // Either long file waits while the other runs; the short one fits beside.
    ASSERT_TRUE(eventually([&] { return fake.held() == 2; }));
    EXPECT_EQ(fake.decoderCalls("short.wav"), 1);
    ASSERT_EQ(fake.decoderCalls("long-1.wav") + fake.decoderCalls("long-2.wav"), 1);
    // 81 is one long file's 80 plus the short file's share, which must therefore be 1.
    EXPECT_EQ(memory->reserved(), 81u);
    const bool firstRuns = fake.decoderCalls("long-1.wav") == 1;
    const std::string running = firstRuns ? "long-1.wav" : "long-2.wav",
                      waiting = firstRuns ? "long-2.wav" : "long-1.wav";
    // The long file that is held back is already Analyzing while it waits for room; its decoder
    // has not been called.
    EXPECT_TRUE(named(waiting)->is<Track::Analyzing>());

    fake.release(running);
    ASSERT_TRUE(eventually([&] { return fake.decoderCalls(waiting) == 1; }));
    fake.releaseAll();
    ASSERT_TRUE(settled());
    // Every reservation is given back once the queue settles.
    EXPECT_EQ(memory->reserved(), 0u);

    // A file larger than the whole budget runs when nothing else does.
    add({file("longer-than-all.wav")});
    ASSERT_TRUE(settled());
    EXPECT_TRUE(named("longer-than-all.wav")->is<Track::Done>());
}

// An analysis waiting for room that nothing it can free holds (a loaded
// play's samples) gives up once its file goes or the library stops; it never
// decodes, and it frees its place for the next file.
TEST_F(LibraryQueue, AnAnalysisWaitingForRoomEndsWhenItsFileGoesOrTheLibraryStops) {
    struct Case {
        const char* name;
        std::function<void()> end;
    };
    const Case cases[] = {
        {"its file removed",
         [this] {
             library->remove({named("long.wav")->id()});
             add({file("short.wav")});
             EXPECT_TRUE(eventually([&] { return named("short.wav")->is<Track::Done>(); }))
                 << "the next file waits behind it";
         }},
        {"quitting", [this] { EXPECT_TRUE(library->stopAnalysing(std::chrono::seconds(20))); }},
        {"the library going", [this] { library.reset(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case builds a fresh library with one slot. A reservation of 1, standing for a
        // loaded play that the library cannot free, keeps long.wav (100) from ever fitting, so its
        // run waits for room.
        make(1);
        costs = {{"long.wav", 100}};
        auto play = std::make_shared<MemoryBudget::Reservation>(memory->reserve(1));
        add({file("long.wav")});
        ASSERT_TRUE(eventually([&] { return named("long.wav")->is<Track::Analyzing>(); }));
        // The rescue can release the play's reservation if a case hangs; a case passes only if it
        // ends without that help.
        test::Rescue rescue([play] { play->release(); });
        c.end();
        EXPECT_FALSE(rescue.needed()) << "the wait for room went on";
        play->release();
        // The waiting run never reached its decoder, whichever way it ended.
        EXPECT_EQ(fake.decoderCalls("long.wav"), 0);
        // The library is dropped before the next case calls `make` again.
        library.reset();
    }
}

TEST_F(LibraryQueue, AFileTooLongForThisComputerFailsWithoutAVerdictOnTheFile) {
    make();
    fake.refuseAsTooLong("hours.flac");
    add({file("hours.flac")});
    ASSERT_TRUE(settled());
    const auto& failure = std::get<Track::Failed>(named("hours.flac")->state()).failure;
    // The failure carries both numbers. It comes from the resources, not from the file, so no
    // verdict about the file is cached.
    EXPECT_EQ(failure, Failure::from(ResourceError::tooLong(40'000'000'000, 8'000'000'000)));
    EXPECT_EQ(failure.reason, "Too long for this computer\u2019s memory");
    // Stores run apart; a later good file's entry shows they have been made.
    add({file("good.wav")});
    ASSERT_TRUE(settled());
    // Stores run apart from the queue, so a later file's entry shows the store for the long file
    // would have happened by now.
    ASSERT_TRUE(eventually([&] { return cached("good.wav").has_value(); }));
    EXPECT_FALSE(cached("hours.flac"));
}

TEST_F(LibraryQueue, BatchesGrowWhileWorkRemainsAndReportOnceWhenDone) {
    make(1);
    fake.hold(HoldAt::decoder);
    add({file("a.wav"), file("b.wav")});
    EXPECT_EQ(library->currentBatch(), 1);
    EXPECT_EQ(queued, (std::vector<int>{2}));

    add({file("c.wav")});
    // A file added while work remains joins the open batch 1, and `queued` reports the grown total
    // of 3.
    EXPECT_EQ(library->currentBatch(), 1);
    EXPECT_EQ(queued, (std::vector<int>{2, 3}));
    EXPECT_EQ(named("c.wav")->batchID(), 1);
    EXPECT_TRUE(finished.empty());

    fake.releaseAll();
    ASSERT_TRUE(settled());
    EXPECT_EQ(finished, (std::vector<BatchSummary>{{3, 0}}));

    // Nothing left to do: the next addition opens batch 2.
    add({file("d.wav")});
    ASSERT_TRUE(settled());
    EXPECT_EQ(named("d.wav")->batchID(), 2);
    EXPECT_EQ(named("a.wav")->batchID(), 1);
    EXPECT_EQ(queued, (std::vector<int>{2, 3, 1}));
    EXPECT_EQ(finished, (std::vector<BatchSummary>{{3, 0}, {1, 0}}));
}

TEST_F(LibraryQueue, FreedMemoryIsHandedBackWhenEachBatchEnds) {
    make(1);
    fake.hold(HoldAt::decoder);
    add({file("a.wav"), file("b.wav")});
    fake.release(1);
    ASSERT_TRUE(eventually([&] { return named("a.wav")->is<Track::Done>(); }));
    // Memory is handed back when a whole batch ends, not as each track finishes.
    EXPECT_EQ(memoryReturns, 0) << "not while the batch still runs";

    fake.releaseAll();
    ASSERT_TRUE(settled());
    EXPECT_EQ(memoryReturns, 1);

    add({file("c.wav")});
    ASSERT_TRUE(settled());
    // Each ended batch hands memory back once, so two batches give 2.
    EXPECT_EQ(memoryReturns, 2);
}

TEST_F(LibraryQueue, TheBatchSummaryCountsWhatNeedsALook) {
    make();
    fake.script("failed.wav", DecodeError::damaged);
    fake.script("unsure-tempo.wav", test::result(test::tempo(120, Level::unsure), test::key({0, Mode::major})));
    fake.script("unsure-key.wav", test::result(test::tempo(120), test::key({0, Mode::major}, Level::unsure)));
    fake.script("sure.wav", test::result(test::tempo(120), test::key({0, Mode::major})));
    fake.script("medium.wav", test::result(test::tempo(120, Level::medium)));
    fake.script("missing.wav", DecodeError::missing);
    add({file("failed.wav"), file("unsure-tempo.wav"), file("unsure-key.wav"), file("sure.wav"), file("medium.wav"),
         file("missing.wav")});
    ASSERT_TRUE(settled());
    // 3 counts the failed file and the two files with an unsure tempo or key. Medium confidence,
    // the sure file and the missing file are not counted.
    EXPECT_EQ(finished, (std::vector<BatchSummary>{{6, 3}}));
}

TEST_F(LibraryQueue, ProgressOfTheCurrentBatchIsWeightedBySize) {
    make(1);
    // With nothing queued, progress is zero done of zero, at fraction 0.
    EXPECT_EQ(library->progress(), (Library::Progress{0, 0, 0}));

    fake.hold(HoldAt::decoder);
    add({file("small.wav", 100), file("large.wav", 300), file("empty.wav", 0)});
    ASSERT_TRUE(eventually([&] { return fake.held() == 1; }));
    EXPECT_EQ(library->progress(), (Library::Progress{0, 3, 0}));

    QSignalSpy queue(library.get(), &Library::queueChanged);
    fake.release("small.wav");
    ASSERT_TRUE(eventually([&] { return fake.held() == 1 && named("small.wav")->is<Track::Done>(); }));
    // Fractions are weighted by file size. With 100, 300 and 0 bytes the total is 401, which fits
    // an empty file counting as 1, so finishing small.wav gives 100/401.
    EXPECT_EQ(library->progress(), (Library::Progress{1, 3, 100.0 / 401}));
    EXPECT_FALSE(queue.isEmpty());

    fake.releaseAll();
    ASSERT_TRUE(settled());
    // At the end all three are done and the fraction is exactly 1.
    EXPECT_EQ(library->progress(), (Library::Progress{3, 3, 1}));
    EXPECT_FALSE(library->isAnalyzing());
}

TEST_F(LibraryQueue, RemovingDuringAnalysisAndUndoingIgnoresTheFirstRun) {
    // Held after the cancellation check: the first run completes, its result
    // is cached, but it never reaches the track.
    make();
    fake.hold(HoldAt::analyser);
    add({file("a.wav")});
    ASSERT_TRUE(eventually([&] { return fake.held() == 1; }));
    const auto removal = library->remove({library->tracks().front()->id()});
    // The removed track stays Analyzing inside the removal object, and its batch reports nothing.
    EXPECT_TRUE(library->tracks().empty());
    EXPECT_TRUE(removal.tracks.front().second->is<Track::Analyzing>());
    EXPECT_EQ(finished, std::vector<BatchSummary>{});  // a batch of removed tracks reports nothing

    library->restore(removal);
    // Restoring starts a second run, so two are now held for the one file.
    ASSERT_TRUE(eventually([&] { return fake.held() == 2; }));
    Track* track = named("a.wav");
    ASSERT_NE(track, nullptr);

    fake.release(1);
    ASSERT_TRUE(eventually([&] { return cached("a.wav").has_value(); }));
    // The fake's analysis time seems to number the runs. The first run's result reaches the cache,
    // but after processing events the track is still Analyzing.
    EXPECT_EQ(cached("a.wav")->value().analysisTime, 1);
    QCoreApplication::processEvents();
    EXPECT_TRUE(track->is<Track::Analyzing>());

    fake.release(2);
    ASSERT_TRUE(settled());
    // Only the second run's result, time 2, is applied to the track.
    EXPECT_EQ(std::get<Track::Done>(track->state()).result.analysisTime, 2);
}

TEST_F(LibraryQueue, RemovingBeforeTheCancellationCheckStopsTheRun) {
    make();
    fake.hold(HoldAt::decoder);
    add({file("a.wav")});
    ASSERT_TRUE(eventually([&] { return fake.held() == 1; }));
    const auto removal = library->remove({library->tracks().front()->id()});
    library->restore(removal);
    ASSERT_TRUE(eventually([&] { return fake.held() == 2; }));

    fake.releaseAll();
    ASSERT_TRUE(settled());
    EXPECT_TRUE(named("a.wav")->is<Track::Done>());
    // A removal while held at the decoder stops the first run before its analyser, so the decoder
    // ran twice and the analyser once.
    EXPECT_EQ(fake.decoderCalls("a.wav"), 2);
    EXPECT_EQ(fake.analyserCalls("a.wav"), 1);
}

TEST_F(LibraryQueue, ABatchWhoseTracksWereAllRemovedClosesSilently) {
    make(1);
    fake.hold(HoldAt::decoder);
    add({file("a.wav"), file("b.wav")});
    ASSERT_TRUE(eventually([&] { return fake.held() == 1; }));
    QSet<QUuid> all;
    for (const auto& track : library->tracks()) all.insert(track->id());
    library->remove(all);
    // Removing every track ends analysis at once, before the held decoder is released.
    EXPECT_FALSE(library->isAnalyzing());
    fake.releaseAll();
    QCoreApplication::processEvents();
    EXPECT_TRUE(finished.empty());
    // b.wav was still queued, so it is never decoded, and no summary is sent for an empty batch.
    EXPECT_EQ(fake.decoderCalls("b.wav"), 0);
}

TEST_F(LibraryQueue, RestoredFinishedTracksComeBackWithoutWork) {
    make();
    add({file("a.wav"), file("b.wav"), file("c.wav")});
    ASSERT_TRUE(settled());
    library->setSelection({named("b.wav")->id()});
    const auto removal = library->remove({named("a.wav")->id(), named("c.wav")->id()});
    EXPECT_EQ(listedNames(), (std::vector<std::string>{"b.wav"}));
    // The removal records each track's former index (0 and 2), so restore puts them back in place.
    EXPECT_EQ(removal.tracks.front().first, 0);
    EXPECT_EQ(removal.tracks.back().first, 2);

    library->setSelection({});
    library->restore(removal);
    EXPECT_EQ(listedNames(), (std::vector<std::string>{"a.wav", "b.wav", "c.wav"}));
    // The selection saved with the removal comes back, even though it was cleared before the
    // restore.
    EXPECT_EQ(library->selection(), QSet<QUuid>{named("b.wav")->id()});
    EXPECT_FALSE(library->isAnalyzing());
    // Finished tracks come back Done without a new decode.
    EXPECT_EQ(fake.decoderCalls("a.wav"), 1);
}

TEST_F(LibraryQueue, ARestoredUnfinishedTrackIsAnsweredFromTheCache) {
    make();
    const auto path = file("a.wav");
    // The cache entry is keyed by the file's fingerprint, the options and the analyser version,
    // matching what the library will look up.
    cache.store(test::result(test::tempo(99)), *AnalysisCache::Fingerprint::of(path), options, Analyzer::version);
    fake.hold(HoldAt::decoder);
    add({file("b.wav")});
    // a.wav has a cache entry, so it is listed done at once; make it unfinished
    // by hand as if its run had been withdrawn.
    add({path});
    Track* a = named("a.wav");
    ASSERT_TRUE(a->is<Track::Done>());
    // A track answered by the cache on adding belongs to no batch (-1).
    EXPECT_EQ(a->batchID(), -1);
    a->setState(Track::Queued{});
    library->restore(library->remove({a->id()}));
    ASSERT_TRUE(eventually([&] { return a->is<Track::Done>(); }));
    EXPECT_EQ(std::get<Track::Done>(a->state()).result.tempo->bpm, 99);
    // After restore, the unfinished track is answered from the cache, not decoded.
    EXPECT_EQ(fake.decoderCalls("a.wav"), 0);
}

// A change of the tempo range withdraws the running analyses and asks the
// cache for them again under the new range. Whatever the cache answers and
// whatever happens meanwhile, the batch ends, and is reported, once.
TEST_F(LibraryQueue, ATempoRangeChangeWhileFilesRunReportsTheBatchOnce) {
    // The narrower range is stored in the cache before `options` changes, so the library's lookup
    // under the new range hits.
    const AnalysisOptions narrower{TempoRange{70, 140}};
    make(2);
    fake.hold(HoldAt::decoder);
    add({file("a.wav"), file("b.wav")});
    ASSERT_TRUE(eventually([&] { return fake.held() == 2; }));
    for (const char* name : {"a.wav", "b.wav"})
        cache.store(test::result(test::tempo(99)), *AnalysisCache::Fingerprint::of(root / name), narrower,
                    Analyzer::version);
    options = narrower;
    library->tempoRangeChanged();
    ASSERT_TRUE(eventually([&] { return named("a.wav")->is<Track::Done>() && named("b.wav")->is<Track::Done>(); }));
    EXPECT_EQ(std::get<Track::Done>(named("a.wav")->state()).result.tempo->bpm, 99);
    // Both withdrawn runs are answered from the cache, and the batch is reported once with two
    // tracks.
    EXPECT_EQ(finished, (std::vector<BatchSummary>{{2, 0}})) << "both withdrawn runs answered from the cache";

    // The withdrawn runs end after this, and their results do not change the tracks or the
    // reports.
    fake.releaseAll();  // the withdrawn runs end; what they found changes nothing
    add({file("c.wav")});
    ASSERT_TRUE(settled());
    // c.wav opens batch 2 because batch 1 has already ended.
    EXPECT_EQ(named("c.wav")->batchID(), 2);
    EXPECT_EQ(finished, (std::vector<BatchSummary>{{2, 0}, {1, 0}}));
}

TEST_F(LibraryQueue, ABatchWaitsForTheCacheToAnswerItsWithdrawnRuns) {
    make(2);
    fake.hold(HoldAt::decoder);
    add({file("a.wav"), file("b.wav"), file("c.wav")});
    ASSERT_TRUE(eventually([&] { return fake.held() == 2; }));  // a and b run, c waits
    options = AnalysisOptions{TempoRange{70, 140}};
    // The change withdraws a and b, which seems to let c start in a freed slot.
    library->tempoRangeChanged();  // c takes a freed slot
    // Before the cache has answered for a and b, nothing runs or waits.
    library->remove({named("c.wav")->id()});
    EXPECT_TRUE(finished.empty());

    fake.releaseAll();
    ASSERT_TRUE(eventually([&] {
        return named("a.wav")->is<Track::Done>() && named("b.wav")->is<Track::Done>() && !library->isAnalyzing();
    }));
    // No entry exists under the new range, so a and b miss the cache and are decoded a second
    // time.
    EXPECT_EQ(fake.decoderCalls("a.wav"), 2) << "missed in the cache, analysed again";
    EXPECT_EQ(library->currentBatch(), 1);
    // Batch 1 stays open across all this and is reported once, with two tracks.
    EXPECT_EQ(finished, (std::vector<BatchSummary>{{2, 0}}));
}

TEST_F(LibraryQueue, QuittingWithdrawsWaitingAnalysesAndStopsRunningOnesBeforeTheirNextStage) {
    make(2);
    fake.hold(HoldAt::decoder);
    add({file("a.wav"), file("b.wav"), file("c.wav"), file("d.wav")});
    ASSERT_TRUE(eventually([&] { return fake.held() == 2; }));
    // A 20 ms limit is not enough while two decoders are held, so `stopAnalysing` reports it did
    // not finish.
    EXPECT_FALSE(library->stopAnalysing(std::chrono::milliseconds(20))) << "two decoders are still held";

    fake.releaseAll();
    EXPECT_TRUE(library->stopAnalysing(std::chrono::seconds(30)));
    EXPECT_FALSE(library->isAnalyzing());
    // Runs stopped after decoding never reach the analyser, and the queued c and d are withdrawn
    // before decoding.
    for (const char* name : {"a.wav", "b.wav", "c.wav", "d.wav"}) EXPECT_EQ(fake.analyserCalls(name), 0) << name;
    EXPECT_EQ(fake.decoderCalls("c.wav") + fake.decoderCalls("d.wav"), 0);

    // Nothing that came back is applied to the list afterwards.
    QCoreApplication::processEvents();
    EXPECT_TRUE(finished.empty());
    // Results that arrive after quitting are not applied, so no batch is reported and no track is
    // Done.
    for (const auto& track : library->tracks()) EXPECT_FALSE(track->is<Track::Done>());
}

TEST_F(LibraryQueue, TheLibraryCanGoWhileAnalysesRun) {
    make();
    fake.hold(HoldAt::analyser);
    add({file("a.wav"), file("b.wav")});
    ASSERT_TRUE(eventually([&] { return fake.held() == 2; }));
    // A library that goes without asking its analyses to stop would wait for
    // whole analyses; here, for this guard, which lets them go after a while.
    std::jthread guard([this](std::stop_token stop) {
        std::mutex lock;
        std::condition_variable_any never;
        std::unique_lock held(lock);
        static_cast<void>(never.wait_for(held, stop, std::chrono::seconds(20), [] { return false; }));
        if (!stop.stop_requested()) fake.releaseAll();
    });
    library.reset();
    // Both held runs were asked to stop while the library was destroyed.
    EXPECT_EQ(fake.stopped(), 2) << "the running analyses were not asked to stop";
    QCoreApplication::processEvents();
    EXPECT_TRUE(finished.empty());
    // Nothing is stored in the cache for a library that has gone.
    EXPECT_FALSE(cached("a.wav").has_value()) << "nothing is stored for a library that has gone";
}

}  // namespace
}  // namespace brimtone
