/*
 * Keeps the ordered list of tracks and runs their analysis. Additions and cache look-ups run one
 * at a time on a background pool; cache misses are enqueued into a batch, and pump starts at most
 * maxConcurrent analyses on a separate pool. Each finished job comes back through the Mailbox as a
 * queued call on the library's thread. There finishAnalysis sends cacheable outcomes to a store
 * pool, applies the outcome only if its run is still recorded, and pumps again. A batch closes,
 * with a summary, once nothing analyses and no held look-up is outstanding.
 */
#include "Brimtone/Model/Library.hpp"

#include "Brimtone/Platform/AppFolders.hpp"
#include "Brimtone/Model/AudioFileTypes.hpp"
#include "Brimtone/Model/Preferences.hpp"
#include "Brimtone/Platform/FileToken.hpp"
#include "Brimtone/Platform/Scheduler.hpp"
#include "Brimtone/Platform/ScopedAccess.hpp"
#include "BrimtoneCore/Analyzer.hpp"
#include "BrimtoneCore/AudioDecoder.hpp"
#include "BrimtoneCore/Parallel.hpp"
#include "BrimtoneCore/SignalStack.hpp"

#include <QMetaObject>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <variant>

namespace brimtone {

namespace fs = std::filesystem;

namespace {

// One addition lists at most this many new files.
constexpr std::size_t newFilesLimit = 500;

constexpr std::uint64_t gibibyte = std::uint64_t(1) << 30;

// Looks every file up at once, spread over the processors; answers keep the
// position of their file.
std::vector<std::optional<AnalysisCache::Outcome>> lookUpAll(const AnalysisCache& cache,
                                                             const std::vector<fs::path>& files,
                                                             const AnalysisOptions& options) {
    // Each slot is written by exactly one part, so the parts share no lock. A file with no
    // fingerprint keeps an empty answer and counts as a miss.
    std::vector<std::optional<AnalysisCache::Outcome>> answers(files.size());
    const std::size_t parts = std::min<std::size_t>(files.size(), std::max(1u, std::thread::hardware_concurrency()));
    parallelFor(parts, [&](std::size_t part) {
        // The parts stride through the files: with 10 files and 4 parts, part 1 handles files 1, 5
        // and 9.
        for (std::size_t i = part; i < files.size(); i += parts)
            if (const auto fingerprint = AnalysisCache::Fingerprint::of(files[i]))
                answers[i] = cache.lookUp(*fingerprint, options, Analyzer::version);
    });
    return answers;
}

}  // namespace

// Hands work finished elsewhere to the library on its own thread, unless the
// library has gone in the meantime.
class Library::Mailbox {
public:
    explicit Mailbox(Library* library) : library_(library) {}

    // `function` takes the library; it runs on the library's thread.
    template <typename Function>
    void post(Function function) {
        // The lock makes post and close exclusive, so once close returns, no further call is
        // queued.
        std::lock_guard guard(lock_);
        if (!library_) return;
        // The library is the context object of the queued call, so Qt drops the call if the
        // library is destroyed before it runs.
        QMetaObject::invokeMethod(
            library_, [library = library_, function = std::move(function)]() mutable { function(library); },
            Qt::QueuedConnection);
    }

    void close() {
        std::lock_guard guard(lock_);
        library_ = nullptr;
    }

private:
    std::mutex lock_;
    Library* library_;
};

// A collected file with the cache's answer for it.
struct Library::Found {
    AudioFileTypes::Item item;
    std::optional<AnalysisCache::Outcome> cached;
};

// Everything one analysis takes off the main thread: copies and tokens only.
struct Library::Job {
    QUuid id;
    QUuid token;
    std::weak_ptr<Track> track;
    fs::path url;
    AnalysisOptions options;
    std::optional<AnalysisCache::Fingerprint> fingerprint;
    std::shared_ptr<std::stop_source> cancel;
};

// The outcome of one job as it returns to the main thread: a result, a withdrawal, a file's own
// decode error, or an error that is not the file's.
struct Library::Outcome {
    struct Cancelled {};
    // A failure that is not the file's: never stored.
    struct Error {
        Failure failure;
    };
    std::variant<AnalysisResult, Cancelled, DecodeError, Error> value;

    void set(const AudioDecoder::Failure& failure) {
        // A DecodeError is kept as it is, so finishAnalysis can store it and tell a missing file
        // apart. Every other decoder failure becomes an Error.
        if (const auto* error = std::get_if<DecodeError>(&failure)) value = *error;
        else value = Error{Failure::from(failure)};
    }
};

Library::Analysis Library::Analysis::standard() {
    return {[](const fs::path& file, MemoryBudget::Reservation& room, std::stop_token stop) {
                return AudioDecoder::decode(file, room, AudioDecoder::Use::analysis, std::move(stop));
            },
            [](const DecodedAudio& audio, const AnalysisOptions& options, std::stop_token stop) {
                return Analyzer::analyze(audio, options, stop);
            }};
}

// The budget is shared by the reservation and by the cost function. After a batch, malloc_trim(0)
// asks glibc to hand freed heap pages back to the system.
Library::Environment Library::Environment::standard(std::shared_ptr<MemoryBudget> memory) {
    return {AppFolders::sharedCache(),
            AppFolders::savedListFile(),
            Analysis::standard(),
            [] { return Preferences::analysisOptions(); },
            [](const fs::path& item) { return ScopedAccess::start(item); },
            Library::maxConcurrent(),
            memory,
            [memory](const fs::path& file) { return memory->costOf(file); },
            [] { malloc_trim(0); }};
}

Library::Library(QObject* parent) : Library(Environment::standard(), parent) {}

Library::Library(Environment environment, QObject* parent)
    : QObject(parent),
      environment_(std::move(environment)),
      store_(environment_.savedList, FileToken::make),
      mailbox_(std::make_shared<Mailbox>(this)) {
    // Only this pool runs decodes and analyses, and it runs at most maxConcurrent at once.
    analysisPool_.setMaxThreadCount(environment_.maxConcurrent);
    analysisPool_.setObjectName(QStringLiteral("Brimtone.analysis"));
    // Additions and cache look-ups one at a time, so their answers come back
    // in the order they were asked.
    backgroundPool_.setMaxThreadCount(1);
    // Cache writes get their own pool, so storing never delays additions or look-ups on the
    // background pool.
    storePool_.setMaxThreadCount(2);
}

Library::~Library() {
    // The mailbox is closed first, so no result reaches a library being destroyed. The stop
    // request then withdraws every job through the callback in analyse, without waiting for any of
    // them.
    mailbox_->close();
    teardown_.request_stop();
}

int Library::maxConcurrent(unsigned processors, std::uint64_t memoryBytes) {
    // This count is total memory in whole units of 2 GiB.
    auto count = static_cast<std::int64_t>(memoryBytes >> 31);  // whole units of 2 GiB
    if (processors < 16) count = std::min<std::int64_t>(count, processors / 2);
    // The result is never below 4. With 4 processors and 8 GiB: 4 units, capped at 2, raised to 4.
    // With 12 processors and 32 GiB: 16 units, capped at 6, giving 6. With 32 processors and 12
    // GiB: 6. With 16 processors and 32 GiB: 8.
    if (processors >= 16 && memoryBytes >= 16 * gibibyte) return 8;
    return static_cast<int>(std::max<std::int64_t>(count, 4));
}

int Library::maxConcurrent() {
    // The count is computed once per process. If sysconf fails, memory counts as 0 and the floor
    // of 4 applies.
    static const int count = [] {
        const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
        const std::uint64_t memory = pages > 0 && pageSize > 0 ? std::uint64_t(pages) * std::uint64_t(pageSize) : 0;
        return maxConcurrent(std::max(1u, std::thread::hardware_concurrency()), memory);
    }();
    return count;
}

Track* Library::track(const QUuid& id) const { return listed(id).get(); }

std::shared_ptr<Track> Library::listed(const QUuid& id) const {
    // positions_ maps an id to its index in tracks_. It stays right only if reindex runs after
    // every insert or erase that shifts indexes.
    const auto found = positions_.constFind(id);
    return found == positions_.cend() ? nullptr : tracks_[*found];
}

bool Library::isListed(const Track* track) const {
    const auto found = positions_.constFind(track->id());
    // The object is compared as well as the id, so a track object that is no longer the one listed
    // under its id is refused.
    return found != positions_.cend() && tracks_[*found].get() == track;
}

void Library::append(const std::vector<std::shared_ptr<Track>>& tracks) {
    tracks_.reserve(tracks_.size() + tracks.size());
    std::set<std::string> names;
    for (const auto& track : tracks) {
        // The new track takes the index at the current end of the list.
        positions_.insert(track->id(), tracks_.size());
        tracks_.push_back(track);
        // The name indexes are updated in place only while they are current; otherwise indexNames
        // rebuilds them on their next use.
        if (namesCurrent_) {
            // Appended last, a track never displaces the first listed of its path.
            byPath_.emplace(track->url().lexically_normal().native(), track.get());
            // names collects the stems this call touched, so that only their groups are relabelled
            // below.
            const auto& name = names.insert(track->url().stem().native()).first;
            byName_[*name].push_back(track.get());
        }
        // Connected before any view hears of the track, so that a view that
        // asks for the labels when a file moves gets them afresh.
        connect(track.get(), &Track::urlChanged, this, [this] {
            namesCurrent_ = false;
            duplicateLabels_.reset();
        });
    }
    // Only the names that gained a track can have gained or changed labels.
    if (duplicateLabels_ && namesCurrent_) {
        for (const auto& name : names) labelDuplicates(byName_[name], *duplicateLabels_);
    } else {
        duplicateLabels_.reset();
    }
    if (listRestored_) watchForSaving(tracks);
}

// Besides positions, the name indexes hold raw pointers that a removal can leave dangling. Marking
// them stale forces a rebuild before they are used again.
void Library::reindex() {
    positions_.clear();
    positions_.reserve(static_cast<qsizetype>(tracks_.size()));
    for (std::size_t i = 0; i < tracks_.size(); ++i) positions_.insert(tracks_[i]->id(), i);
    namesCurrent_ = false;
    duplicateLabels_.reset();
}

// byPath_ holds the first track for each normalised path. byName_ groups tracks by file stem in
// list order.
void Library::indexNames() const {
    if (namesCurrent_) return;
    byPath_.clear();
    byName_.clear();
    for (const auto& track : tracks_) {
        byPath_.emplace(track->url().lexically_normal().native(), track.get());
        byName_[track->url().stem().native()].push_back(track.get());
    }
    namesCurrent_ = true;
}

void Library::setSelection(const QSet<QUuid>& selection) {
    if (selection == selection_) return;
    selection_ = selection;
    emit selectionChanged();
}

void Library::setNotice(const std::optional<QString>& notice) {
    if (notice == notice_) return;
    notice_ = notice;
    emit noticeChanged();
    // Any change of notice drops the file the previous notice pointed at.
    setNoticeFile(std::nullopt);
}

void Library::setNoticeFile(const std::optional<fs::path>& file) {
    if (file == noticeFile_) return;
    noticeFile_ = file;
    emit noticeFileChanged();
}

// Only tracks of the current batch count, and each is weighted by its file size, with a minimum of
// 1 so an empty file still counts. Done 1 MB plus waiting 3 MB gives total 2, done 1, fraction
// 0.25.
Library::Progress Library::progress() const {
    Progress progress;
    double finishedWeight = 0, totalWeight = 0;
    for (const auto& track : tracks_) {
        if (track->batchID() != currentBatch_) continue;
        const double weight = static_cast<double>(std::max<qint64>(track->fileSize(), 1));
        ++progress.total;
        totalWeight += weight;
        if (track->isFinished()) {
            ++progress.done;
            finishedWeight += weight;
        }
    }
    progress.fraction = totalWeight > 0 ? finishedWeight / totalWeight : 0;
    return progress;
}

std::vector<std::shared_ptr<Track>> Library::unqueued(const std::vector<std::shared_ptr<Track>>& tracks) const {
    std::vector<std::shared_ptr<Track>> kept;
    for (const auto& track : tracks)
        if (!isQueued(track->id())) kept.push_back(track);
    return kept;
}

void Library::queue(const std::vector<std::shared_ptr<Track>>& tracks, bool useCache) {
    const auto kept = unqueued(tracks);
    if (kept.empty()) return;
    // Without the cache, the tracks go straight into the analysis queue.
    if (!useCache) return enqueue(kept);

    std::vector<fs::path> urls;
    std::vector<std::weak_ptr<Track>> waiting;
    bool heldBatch = false;
    for (const auto& track : kept) {
        // A track of the open current batch holds that batch: batchLookUps_ keeps it from closing
        // until the answers are applied.
        heldBatch = heldBatch || (batchOpen_ && track->batchID() == currentBatch_);
        // The tracks show as waiting during the look-up. Answers are applied only to tracks still
        // Queued when they return.
        track->setState(Track::Queued{});
        urls.push_back(track->url());
        waiting.push_back(track);
    }
    if (heldBatch) ++batchLookUps_;
    // The tracks are captured as weak pointers and everything else as copies, so a track removed
    // during the look-up is not kept alive.
    backgroundPool_.start([cache = environment_.cache, options = environment_.options(), urls = std::move(urls),
                           waiting = std::move(waiting), heldBatch, mailbox = mailbox_] {
        SignalStack::ensureForThisThread();
        auto answers = lookUpAll(cache, urls, options);
        mailbox->post([waiting, answers = std::move(answers), options, heldBatch](Library* library) {
            library->applyCacheAnswers(waiting, answers, options, heldBatch);
        });
    });
}

void Library::applyCacheAnswers(const std::vector<std::weak_ptr<Track>>& tracks, const CacheAnswers& answers,
                                const AnalysisOptions& askedWith, bool heldBatch) {
    // Released only once the answers are applied and the misses queued, so
    // that they join the batch they held open; then the batch may end.
    const auto release = [this, heldBatch] {
        if (!heldBatch) return;
        --batchLookUps_;
        finishBatchIfDone();
    };
    // Answers for options no longer in force (the tempo range changed while
    // they were looked up) would show readings taken under the old ones: the
    // tracks still waiting are looked up again instead.
    if (askedWith != environment_.options()) {
        std::vector<std::shared_ptr<Track>> waiting;
        for (const auto& weak : tracks)
            if (const auto track = weak.lock(); track && isListed(track.get()) && track->is<Track::Queued>())
                waiting.push_back(track);
        queue(waiting, true);
        return release();
    }
    std::vector<std::shared_ptr<Track>> misses;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const auto track = tracks[i].lock();
        // Tracks that are gone, replaced in the list, or no longer Queued are skipped.
        if (!track || !isListed(track.get()) || !track->is<Track::Queued>()) continue;
        const auto& answer = answers[i];
        if (!answer) {
            misses.push_back(track);
        } else if (answer->hasValue()) {
            track->setState(Track::Done{answer->value()});
        } else {
            track->setState(Track::Failed{Failure::from(answer->error())});
        }
    }
    // Answered tracks keep their batch; progress may have moved all the same.
    emit queueChanged();
    // Misses are enqueued before the hold is released: with batchLookUps_ still above zero,
    // enqueue adds them to the current batch instead of opening a new one.
    enqueue(misses);
    release();
}

void Library::enqueue(const std::vector<std::shared_ptr<Track>>& tracks) {
    const auto kept = unqueued(tracks);
    if (kept.empty()) return;
    // A new batch starts only when nothing analyses and no look-up holds the current batch;
    // otherwise the tracks join it. Every track is given the batch id either way.
    if (!isAnalyzing() && batchLookUps_ == 0) ++currentBatch_;
    batchOpen_ = true;
    for (const auto& track : kept) {
        track->setState(Track::Queued{});
        track->setBatchID(currentBatch_);
        // pending_ keeps the order of work, and pendingIDs_ answers membership without scanning
        // the list.
        pending_.append(track->id());
        pendingIDs_.insert(track->id());
    }
    emit queueChanged();
    if (onQueued) {
        // The callback receives the size of the whole current batch, not the number queued by this
        // call.
        const auto size = std::count_if(tracks_.begin(), tracks_.end(),
                                        [&](const auto& track) { return track->batchID() == currentBatch_; });
        onQueued(static_cast<int>(size));
    }
    pump();
}

void Library::pump() {
    // After teardown nothing new starts.
    if (teardown_.stop_requested()) return;
    bool changed = false;
    while (running_.size() < environment_.maxConcurrent && !pending_.isEmpty()) {
        const QUuid id = pending_.takeFirst();
        pendingIDs_.remove(id);
        changed = true;
        // An id no longer listed is dropped without starting anything.
        if (const auto track = listed(id)) startAnalysis(track);
    }
    if (changed) emit queueChanged();
    // The check runs even when nothing started, so a batch emptied by removals still closes.
    finishBatchIfDone();
}

void Library::startAnalysis(const std::shared_ptr<Track>& track) {
    track->setState(Track::Analyzing{});
    // Every run gets a fresh token, so finishAnalysis can tell a stale run of the same track from
    // the current one. The fingerprint is taken here, before decoding, so a stored outcome is
    // keyed to the version of the file that was analysed.
    Job job{track->id(),
            QUuid::createUuid(),
            track,
            track->url(),
            environment_.options(),
            AnalysisCache::Fingerprint::of(track->url()),
            std::make_shared<std::stop_source>()};
    // running_ is keyed by track id and holds the token and the cancel source of the track's
    // current run.
    running_.insert(job.id, Run{job.token, job.cancel});

    analysisPool_.start([job = std::move(job), analysis = environment_.analysis, stop = teardown_.get_token(),
                         memory = environment_.memory, cost = environment_.cost, mailbox = mailbox_]() mutable {
        SignalStack::ensureForThisThread();
        Outcome outcome = analyse(job, analysis, memory.get(), cost, stop);
        mailbox->post([job = std::move(job), outcome = std::move(outcome)](Library* library) mutable {
            library->finishAnalysis(job, std::move(outcome));
        });
    });
}

// The analysis job, off the main thread: admission, decoding, the check for
// cancellation, analysis. The decoded audio is gone before the outcome goes
// back; nothing escapes as an exception.
Library::Outcome Library::analyse(const Job& job, const Analysis& analysis, MemoryBudget* memory,
                                  const std::function<std::uint64_t(const fs::path&)>& cost, std::stop_token stop) {
    Outcome outcome;
    // The library going withdraws the job as a cancel does, so that every
    // wait for room ends either way.
    const std::stop_callback withdrawn(stop, [cancel = job.cancel] { cancel->request_stop(); });
    try {
        // Reserving may wait for room and yields nothing when it is cancelled. Without a budget,
        // an empty reservation admits the job at once.
        auto admitted = memory ? memory->reserve(cost(job.url), job.cancel->get_token())
                               : std::optional(MemoryBudget::Reservation());
        // Withdrawn while it waited for memory: no need to decode at all.
        if (!admitted || job.cancel->stop_requested()) return {Outcome::Cancelled{}};
        auto decoded = analysis.decode(job.url, *admitted, job.cancel->get_token());
        // Withdrawn while it waited for more room: what ended the wait is no failure of the file.
        if (job.cancel->stop_requested()) {
            outcome.value = Outcome::Cancelled{};
        } else if (!decoded) {
            outcome.set(decoded.error());
        } else if (auto result = analysis.analyze(decoded.value(), job.options, stop)) {
            outcome.value = std::move(*result);
        } else {
            outcome.value = Outcome::Cancelled{};
        }
    } catch (const std::bad_alloc&) {
        outcome.value = Outcome::Error{Failure::from(ResourceError::outOfMemory())};
    } catch (const std::exception& error) {
        outcome.value = Outcome::Error{Failure::from(error)};
    } catch (...) {
        outcome.value = Outcome::Error{Failure::from(std::runtime_error("The analysis stopped unexpectedly."))};
    }
    return outcome;
}

void Library::finishAnalysis(const Job& job, Outcome outcome) {
    // The outcome belongs to this version of the file whatever became of the
    // run; a missing file is never stored, since it may come back.
    if (job.fingerprint) {
        const auto* result = std::get_if<AnalysisResult>(&outcome.value);
        const auto* error = std::get_if<DecodeError>(&outcome.value);
        // Results and decode errors other than missing are stored. Withdrawals and errors that are
        // not the file's never are.
        if (result || (error && *error != DecodeError::missing)) {
            // The store runs on its own pool, off the main thread, even when the run was
            // withdrawn.
            storePool_.start([cache = environment_.cache, fingerprint = *job.fingerprint, options = job.options,
                              stored = result ? std::variant<AnalysisResult, DecodeError>(*result)
                                              : std::variant<AnalysisResult, DecodeError>(*error)] {
                SignalStack::ensureForThisThread();
                std::visit([&](const auto& value) { cache.store(value, fingerprint, options, Analyzer::version); },
                           stored);
            });
        }
    }

    const auto run = running_.constFind(job.id);
    // The token must match: a removed track's run is gone, and a restarted track's run carries a
    // newer token.
    if (run == running_.cend() || run->token != job.token) return;  // withdrawn or replaced
    // If the track no longer exists, no state is set, but the run is still dropped and the queue
    // pumped.
    if (const auto track = job.track.lock()) {
        std::visit(
            [&](auto& value) {
                using Value = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<Value, AnalysisResult>) track->setState(Track::Done{std::move(value)});
                else if constexpr (std::is_same_v<Value, Outcome::Cancelled>) track->setState(Track::Queued{});
                else if constexpr (std::is_same_v<Value, DecodeError>)
                    track->setState(value == DecodeError::missing ? Track::State(Track::Missing{})
                                                                  : Track::State(Track::Failed{Failure::from(value)}));
                else track->setState(Track::Failed{value.failure});
            },
            outcome.value);
    }
    // Looked up again: an observer of the state may have changed the runs.
    running_.remove(job.id);
    emit queueChanged();
    // The slot this run held goes to the next waiting track.
    pump();
}

void Library::finishBatchIfDone() {
    // Closing needs nothing analysing and no held look-up outstanding; closing sets batchOpen_
    // false, so the summary is sent once.
    if (!batchOpen_ || isAnalyzing() || batchLookUps_ > 0) return;
    batchOpen_ = false;
    if (environment_.returnFreedMemory) environment_.returnFreedMemory();
    BatchSummary summary;
    for (const auto& track : tracks_) {
        if (track->batchID() != currentBatch_) continue;
        ++summary.files;
        // A failed track needs a look, and so does a finished one whose key or tempo reading is
        // unsure.
        if (track->is<Track::Failed>()) {
            ++summary.needALook;
        } else if (const auto* done = std::get_if<Track::Done>(&track->state())) {
            const auto& result = done->result;
            if ((result.key && result.key->confidence.level == Confidence::Level::unsure) ||
                (result.tempo && result.tempo->confidence.level == Confidence::Level::unsure))
                ++summary.needALook;
        }
    }
    // A batch whose tracks were all removed ends without a summary.
    if (summary.files == 0 || !onBatchFinished) return;
    onBatchFinished(summary);
}

void Library::add(const std::vector<fs::path>& urls) {
    if (urls.empty()) return;
    for (const auto& url : urls)
        if (environment_.startAccess(url)) scopedURLs_.push_back(url);
    // The background pool has a single thread, so additions arrive in the order they were made.
    backgroundPool_.start([urls, cache = environment_.cache, options = environment_.options(), mailbox = mailbox_] {
        SignalStack::ensureForThisThread();
        auto items = AudioFileTypes::collect(urls, AudioFileTypes::folderLimit);
        std::vector<fs::path> files;
        files.reserve(items.size());
        for (const auto& item : items) files.push_back(item.url);
        auto answers = lookUpAll(cache, files, options);
        std::vector<Found> found;
        found.reserve(items.size());
        // Items and answers are paired by position, which lookUpAll preserves.
        for (std::size_t i = 0; i < items.size(); ++i) found.push_back({std::move(items[i]), std::move(answers[i])});
        mailbox->post([found = std::move(found)](Library* library) mutable { library->arrive(std::move(found)); });
    });
}

void Library::arrive(std::vector<Found> found) {
    // At most one addition is applied per event-loop turn, and later ones wait in arrivals_. If
    // three arrive in one turn, the first applies now, the queued call applies the second next
    // turn, and that call's own queued call applies the third.
    if (addedThisTurn_) return arrivals_.push_back(std::move(found));
    addedThisTurn_ = true;
    // Posted now, this runs in the next turn, after whatever else this one
    // brought: then the next waiting addition, if any, is applied.
    QMetaObject::invokeMethod(
        this,
        [this] {
            addedThisTurn_ = false;
            if (arrivals_.empty()) return;
            auto next = std::move(arrivals_.front());
            arrivals_.pop_front();
            arrive(std::move(next));
        },
        Qt::QueuedConnection);
    addFound(std::move(found));
}

void Library::addFound(std::vector<Found> found) {
    // Paths that differ only by "." and ".." segments or doubled separators
    // name one file; the first listed track of a path wins.
    indexNames();

    std::vector<Found*> fresh;
    std::vector<std::shared_ptr<Track>> known;
    std::unordered_map<std::string, bool> freshPaths;
    for (auto& file : found) {
        const std::string path = file.item.url.lexically_normal().native();
        // A path that is already listed names the existing track; no second track is made.
        if (const auto listed = byPath_.find(path); listed != byPath_.end()) {
            known.push_back(this->listed(listed->second->id()));
        } else if (freshPaths.emplace(path, true).second) {
            // The same file reached twice in one addition is listed once.
            fresh.push_back(&file);
        }
    }

    std::vector<std::shared_ptr<Track>> missing;
    for (const auto& track : known)
        if (track->is<Track::Missing>()) missing.push_back(track);
    // Known tracks that are missing go through the cache again, so adding their folder back
    // retries them.
    queue(missing, true);

    if (fresh.empty()) {
        // When every file was already listed, the first of them is selected; when nothing was
        // found, a notice says so.
        if (found.empty()) {
            setNotice(QStringLiteral("No audio files found."));
        } else {
            setNotice(std::nullopt);
            setSelection({known.front()->id()});
        }
        emit additionFinished();
        return;
    }

    // With 620 new files, the first 500 are kept and the notice reads "Analysing the first 500 of
    // 620 files."
    if (fresh.size() > newFilesLimit) {
        setNotice(QStringLiteral("Analysing the first %1 of %2 files.").arg(newFilesLimit).arg(fresh.size()));
        fresh.resize(newFilesLimit);
    }

    std::vector<std::shared_ptr<Track>> added;
    added.reserve(fresh.size());
    for (Found* file : fresh) {
        auto track = std::make_shared<Track>(std::move(file->item.url), file->item.size);
        // A cached answer settles the track at once, and only tracks still Queued afterwards go to
        // analysis.
        if (file->cached) {
            if (file->cached->hasValue()) track->setState(Track::Done{std::move(*file->cached).value()});
            else track->setState(Track::Failed{Failure::from(file->cached->error())});
        }
        added.push_back(std::move(track));
    }

    const bool wasEmpty = tracks_.empty();
    append(added);
    emit tracksChanged();
    if (onAdded) onAdded(static_cast<int>(added.size()), wasEmpty);
    // The first new track is selected when nothing was selected before, or when exactly one file
    // was added.
    if (selection_.isEmpty() || added.size() == 1) setSelection({added.front()->id()});

    std::vector<std::shared_ptr<Track>> work;
    for (const auto& track : added)
        if (track->is<Track::Queued>()) work.push_back(track);
    enqueue(work);
    emit additionFinished();
}

bool Library::stopAnalysing(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The stop request comes first, so pump starts nothing and every waiting job is withdrawn. The
    // mailbox is then closed, so no outcome comes back.
    teardown_.request_stop();
    mailbox_->close();
    pending_.clear();
    pendingIDs_.clear();
    for (const Run& run : std::as_const(running_)) run.cancel->request_stop();
    running_.clear();
    // clear only drops jobs not yet started; jobs already running end through their cancel
    // sources.
    analysisPool_.clear();
    backgroundPool_.clear();
    // All three waits share one deadline, and a wait is never given negative time. With a 1000 ms
    // limit and analyses that end after 700 ms, the background pool gets at most about 300.
    const auto left = [&] {
        const auto rest =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        return static_cast<int>(std::max<std::chrono::milliseconds::rep>(rest.count(), 0));
    };
    const bool analysesEnded = analysisPool_.waitForDone(left());
    const bool backgroundEnded = backgroundPool_.waitForDone(left());
    // The store pool is not cleared, so queued writes still finish. Its wait runs only if the
    // other two pools ended in time.
    return analysesEnded && backgroundEnded && storePool_.waitForDone(left());
}

Library::Removal Library::remove(const QSet<QUuid>& ids) {
    Removal removal;
    for (std::size_t i = 0; i < tracks_.size(); ++i)
        if (ids.contains(tracks_[i]->id())) removal.tracks.emplace_back(static_cast<int>(i), tracks_[i]);
    removal.selection = selection_;

    // Once its run is gone, whatever a cancelled analysis reports is ignored;
    // a removed track keeps the state it had.
    for (const QUuid& id : ids) {
        if (const auto run = running_.constFind(id); run != running_.cend()) {
            run->cancel->request_stop();
            running_.erase(run);
        }
        // The pending list is scanned only when the id was actually waiting.
        if (pendingIDs_.remove(id)) pending_.removeAll(id);
    }
    if (!removal.tracks.empty()) {
        std::erase_if(tracks_, [&](const auto& track) { return ids.contains(track->id()); });
        // Erasing shifts indexes, so positions are rebuilt and the name indexes marked stale.
        reindex();
        emit tracksChanged();
    }
    setSelection(selection_ - ids);
    emit queueChanged();
    // Withdrawn runs free slots for waiting tracks.
    pump();
    return removal;
}

void Library::restore(const Removal& removal) {
    // A file listed again since the removal keeps its new track: putting the
    // old one back would list the file twice.
    indexNames();
    std::vector<std::shared_ptr<Track>> inserted;
    for (const auto& [index, track] : removal.tracks) {
        // A track is skipped when its id or its normalised path is listed again.
        if (positions_.contains(track->id()) || byPath_.contains(track->url().lexically_normal().native())) continue;
        // Removed tracks are recorded in ascending order, so inserting them in that order puts
        // them back where they were. If tracks at 2 and 5 return to a list now 3 long, the first
        // goes to 2 and the second is clamped to the end, index 4.
        const auto at = std::min<std::size_t>(static_cast<std::size_t>(index), tracks_.size());
        tracks_.insert(tracks_.begin() + static_cast<std::ptrdiff_t>(at), track);
        // This provisional position keeps the duplicate check correct within this loop; reindex
        // sets the true positions afterwards.
        positions_.insert(track->id(), at);  // its place is set right once all are in
        inserted.push_back(track);
    }
    if (!inserted.empty()) {
        reindex();
        if (listRestored_) watchForSaving(inserted);
        emit tracksChanged();
    }
    setSelection(removal.selection);

    // Tracks that were waiting or analysing when removed kept that state, so they go through the
    // cache again.
    std::vector<std::shared_ptr<Track>> unfinished;
    for (const auto& [index, track] : removal.tracks)
        if (isListed(track.get()) && (track->is<Track::Queued>() || track->is<Track::Analyzing>()))
            unfinished.push_back(track);
    queue(unfinished, true);
}

int Library::locate(Track* chosen, const fs::path& url) {
    const auto track = chosen ? listed(chosen->id()) : nullptr;
    // A track that is null or not listed changes nothing, and the call returns 0.
    if (!track) return 0;
    track->setURL(url);
    std::vector<std::shared_ptr<Track>> fixed{track};

    const fs::path folder = url.parent_path();
    for (const auto& other : tracks_) {
        if (other == track || !other->is<Track::Missing>()) continue;
        const fs::path candidate = folder / other->url().filename();
        std::error_code error;
        // symlink_status counts a link even when it dangles, and the error_code overload never
        // throws.
        if (!fs::exists(fs::symlink_status(candidate, error))) continue;
        other->setURL(candidate);
        fixed.push_back(other);
    }
    for (const auto& moved : fixed)
        if (const auto fingerprint = AnalysisCache::Fingerprint::of(moved->url()))
            if (fingerprint->size != moved->fileSize()) moved->setFileSize(fingerprint->size);
    queue(fixed, true);
    // Only the other tracks found in the same folder are counted, not the chosen one.
    return static_cast<int>(fixed.size()) - 1;
}

}  // namespace brimtone
