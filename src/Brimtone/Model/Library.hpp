#pragma once
// The list of files behind the sidebar and the table: the tracks in list
// order, the selection, the notice banner, and the analysis queue. Tracks
// wait first in, first out; at most `maxConcurrent` are analysed at once on a
// pool of their own, and every outcome comes back to the main thread, where it
// is applied only while its run is still the track's current one. Work is
// grouped into batches for progress and for the summary when a batch ends.
// Main thread only.

#include "Brimtone/Model/LibraryStore.hpp"
#include "Brimtone/Model/Track.hpp"
#include "BrimtoneCore/AnalysisCache.hpp"
#include "BrimtoneCore/AnalyzedFile.hpp"
#include "BrimtoneCore/AudioDecoder.hpp"
#include "BrimtoneCore/DecodedAudio.hpp"
#include "BrimtoneCore/FilenameTagger.hpp"
#include "BrimtoneCore/MemoryBudget.hpp"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <QUuid>

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

class QSettings;

namespace brimtone {

class Clipboard;
class FileViewer;
class FolderAccess;
class ScheduledTask;
class Scheduler;

// What the application hears when a batch ends.
struct BatchSummary {
    int files = 0;      // listed tracks of the batch
    int needALook = 0;  // of them failed, or done with an unsure key or tempo

    friend bool operator==(const BatchSummary&, const BatchSummary&) = default;
};

class Library : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isAnalyzing READ isAnalyzing NOTIFY queueChanged)

public:
    // The decoder and the analyser, called off the main thread. The decoder
    // keeps the sound and its analysis within the reservation the file was
    // admitted with, growing it or waiting for more room; a stop ends its wait.
    struct Analysis {
        std::function<Expected<DecodedAudio, AudioDecoder::Failure>(const std::filesystem::path&,
                                                                    MemoryBudget::Reservation&, std::stop_token)>
            decode;
        // Abandoned (nothing returned) once the stop is requested.
        std::function<std::optional<AnalysisResult>(const DecodedAudio&, const AnalysisOptions&, std::stop_token)>
            analyze;

        static Analysis standard();
    };

    // Everything the library takes from outside; tests replace any of it.
    struct Environment {
        AnalysisCache cache;
        std::filesystem::path savedList;
        Analysis analysis;
        // Read afresh for every look-up, store and analysis.
        std::function<AnalysisOptions()> options;
        // Whether access to a handed-over item was started (and must be kept).
        std::function<bool(const std::filesystem::path&)> startAccess;
        int maxConcurrent = 4;
        // Analyses are also admitted against this budget by what each file may
        // take (`cost`), so that a few long files never run at once on a small
        // computer; a file is always admitted when nothing runs.
        std::shared_ptr<MemoryBudget> memory;
        std::function<std::uint64_t(const std::filesystem::path&)> cost;
        // Called when a batch ends: hands the memory the analyses freed back
        // to the system, which the allocator would otherwise keep.
        std::function<void()> returnFreedMemory;

        // The program hands the budget it shares with the player's decodes.
        static Environment standard(std::shared_ptr<MemoryBudget> memory = std::make_shared<MemoryBudget>());
    };

    // The desktop and the settings the list services use: the program hands
    // its own (App/StandardParts), tests give fakes.
    struct Services {
        std::shared_ptr<Clipboard> clipboard;
        std::shared_ptr<FileViewer> fileViewer;
        std::shared_ptr<FolderAccess> folderAccess;
        // Runs the delayed save of the list.
        std::shared_ptr<Scheduler> scheduler;
        // The user defaults: "remembersFiles", "restoreListOnce".
        std::shared_ptr<QSettings> settings;
        // Renames a file without ever replacing one.
        std::function<std::error_code(const std::filesystem::path& from, const std::filesystem::path& to)> move;
    };

    struct Progress {
        int done = 0;
        int total = 0;
        double fraction = 0;  // weighted by file size

        friend bool operator==(const Progress&, const Progress&) = default;
    };

    // One renamed file: its old and its new place.
    struct RenamePair {
        std::filesystem::path from;
        std::filesystem::path to;

        friend bool operator==(const RenamePair&, const RenamePair&) = default;
    };

    struct RenameOutcome {
        std::vector<RenamePair> done;                    // in plan order
        std::set<std::filesystem::path> blockedFolders;  // refused for lack of permission
        std::vector<RenamePlan> refused;                 // the plans refused so, in plan order
        int failures = 0;                                // moves that failed for any other reason
    };

    // The key "restoreListOnce": restore the list at the next launch even
    // when files are not kept.
    static constexpr char restoreListOnceKey[] = "restoreListOnce";

    // What `remove` took out, to put back exactly where it was.
    struct Removal {
        std::vector<std::pair<int, std::shared_ptr<Track>>> tracks;  // list positions ascending
        QSet<QUuid> selection;                                       // the whole selection before
    };

    explicit Library(QObject* parent = nullptr);
    explicit Library(Environment environment, QObject* parent = nullptr);
    ~Library() override;

    // Analyses allowed at once, from this computer's processors and memory:
    // one per 2 GiB and per two processors, 4 to 8.
    static int maxConcurrent();
    static int maxConcurrent(unsigned processors, std::uint64_t memoryBytes);

    const std::vector<std::shared_ptr<Track>>& tracks() const { return tracks_; }
    Track* track(const QUuid& id) const;

    const QSet<QUuid>& selection() const { return selection_; }
    void setSelection(const QSet<QUuid>& selection);

    const std::optional<QString>& notice() const { return notice_; }
    void setNotice(const std::optional<QString>& notice);
    // The file the banner's reveal button shows.
    const std::optional<std::filesystem::path>& noticeFile() const { return noticeFile_; }
    void setNoticeFile(const std::optional<std::filesystem::path>& file);

    bool isAnalyzing() const { return !pending_.isEmpty() || !running_.isEmpty(); }
    // Of the current batch; changes with queueChanged and tracksChanged.
    Progress progress() const;
    int currentBatch() const { return currentBatch_; }

    // The writer of the saved list.
    LibraryStore& store() { return store_; }
    // The analysis cache every look-up and store goes to.
    const AnalysisCache& cache() const { return environment_.cache; }

    // Items whose access was started; it is held until the application quits.
    const std::vector<std::filesystem::path>& scopedURLs() const { return scopedURLs_; }

    // Replaces the services; the ones left empty keep what was given before.
    void setServices(Services services);
    const Services& services() const { return services_; }

    // Set once by the application; called on the main thread.
    std::function<void(int batchSize)> onQueued;
    std::function<void(int added, bool wasEmpty)> onAdded;
    std::function<void(const BatchSummary&)> onBatchFinished;

    // Lists dropped or opened files and folders. Returns at once: folders are
    // expanded and the cache consulted in the background.
    void add(const std::vector<std::filesystem::path>& urls);

    Removal remove(const QSet<QUuid>& ids);
    void restore(const Removal& removal);
    // Points a missing track at its file's new place; every other missing
    // track whose file name exists in that folder follows it. Returns how many
    // followed.
    int locate(Track* track, const std::filesystem::path& url);

    // List services for the sidebar, the table, the menus and the detail
    // page; ids of tracks no longer listed are ignored. All in list order.
    std::vector<std::shared_ptr<Track>> selectedTracks() const;
    // The tracks the search field keeps: by name, extension, tempo (whole
    // BPM, or the shown figure's beginning when a point or comma is typed),
    // else by key name, short key name or Camelot code.
    std::vector<std::shared_ptr<Track>> matching(const QString& search) const;
    // Whether the search text keeps one track, as `matching` decides.
    static bool matches(const Track& track, const QString& search);
    // The track's place in the list; none when it is not listed.
    std::optional<std::size_t> position(const Track& track) const;
    // The banner text with the file its reveal button shows.
    void show(const QString& notice, const std::optional<std::filesystem::path>& file);
    // For tracks whose file names collide: the extension ("WAV", "Audio" when
    // there is none) when the extensions tell them apart, else the folder name.
    QHash<QUuid, QString> duplicateLabels() const;
    // One per track with a result, for export and tagging.
    std::vector<AnalyzedFile> finishedFiles() const;
    // One track's readings summary, else a tab-separated table of the
    // analysed ones among them, on the clipboard.
    void copyReadings(const QSet<QUuid>& ids);
    // Queues those tracks (all when absent) again; ones waiting or running are left.
    void reanalyze(const std::optional<QSet<QUuid>>& ids, bool useCache);
    // After the user chose another tempo range: analyses running under the
    // old range are withdrawn, and every listed track is looked up in the
    // cache under the new range and analysed again where it misses. Nothing
    // happens with an empty list.
    void tempoRangeChanged();
    // Shows the tracks' files selected in the file manager.
    void revealInFolder(const QSet<QUuid>& ids);
    // Shows one file selected in the file manager, listed or not (a saved export).
    void revealFile(const std::filesystem::path& file);

    // Saving and restoring the list. Called once at launch, after the
    // callbacks are set: restores the saved list and starts watching for
    // changes, which are written a second after the last one.
    void restoreSavedList();
    // Writes the list now (superseding a pending delayed save), unless files
    // are not kept and `evenIfNotRemembered` is false. Returns at once.
    void saveNow(bool evenIfNotRemembered);
    // When the application quits: saves now (when files are kept) and
    // returns once the write is done.
    void saveBeforeQuit();
    // When the application quits, before anything static goes: withdraws the
    // waiting analyses, asks the running ones to stop (they stop between
    // stages) and waits for them and the library's other background work, at
    // most `limit`. Returns whether all of it ended. Nothing starts afterwards
    // and nothing that comes back is applied.
    bool stopAnalysing(std::chrono::milliseconds limit);
    // Before a relaunch to install an update: saves, waits for the write and,
    // when the file holds the list, marks it to be restored once. Returns
    // whether it was marked.
    bool saveForRestart();

    // Renaming files. Only ready plans are carried out, each without ever
    // replacing a file; a track and its cache entry follow their file.
    RenameOutcome applyRenames(const std::vector<RenamePlan>& plans);
    // Puts files back under their old names, last first; a name taken in the
    // meantime is left alone. Returns how many files could not be put back.
    int revertRenames(const std::vector<RenamePair>& pairs);
    // Asks for the refused folders (in path order); true when all were granted.
    bool requestAccess(const std::set<std::filesystem::path>& folders);

signals:
    void tracksChanged();
    void selectionChanged();
    void noticeChanged();
    void noticeFileChanged();
    // The waiting or running analyses or the current batch changed.
    void queueChanged();
    // One addition's background work has come back and been applied.
    void additionFinished();

private:
    struct Run {
        QUuid token;
        std::shared_ptr<std::stop_source> cancel;
    };
    class Mailbox;
    struct Found;
    struct Job;
    struct Outcome;
    using CacheAnswers = std::vector<std::optional<AnalysisCache::Outcome>>;

    void queue(const std::vector<std::shared_ptr<Track>>& tracks, bool useCache);
    void applyCacheAnswers(const std::vector<std::weak_ptr<Track>>& tracks, const CacheAnswers& answers,
                           const AnalysisOptions& askedWith, bool heldBatch);
    void enqueue(const std::vector<std::shared_ptr<Track>>& tracks);
    void pump();
    void startAnalysis(const std::shared_ptr<Track>& track);
    static Outcome analyse(const Job& job, const Analysis& analysis, MemoryBudget* memory,
                           const std::function<std::uint64_t(const std::filesystem::path&)>& cost,
                           std::stop_token stop);
    void finishAnalysis(const Job& job, Outcome outcome);
    void finishBatchIfDone();
    void arrive(std::vector<Found> found);
    void addFound(std::vector<Found> found);
    std::error_code rename(const std::filesystem::path& from, const std::filesystem::path& to);
    // Every change to the list goes through these, which keep the indexes
    // below in step: tracks appended at the end, and any other change.
    void append(const std::vector<std::shared_ptr<Track>>& tracks);
    void reindex();
    void indexNames() const;
    static void labelDuplicates(const std::vector<Track*>& sameName, QHash<QUuid, QString>& labels);
    void watchForSaving(const std::vector<std::shared_ptr<Track>>& tracks);
    void scheduleSave();
    void save(bool evenIfNotRemembered);

    bool isQueued(const QUuid& id) const { return pendingIDs_.contains(id) || running_.contains(id); }
    std::shared_ptr<Track> listed(const QUuid& id) const;
    bool isListed(const Track* track) const;
    std::vector<std::shared_ptr<Track>> unqueued(const std::vector<std::shared_ptr<Track>>& tracks) const;

    Environment environment_;
    std::vector<std::shared_ptr<Track>> tracks_;
    // Where each listed track stands in `tracks_`.
    QHash<QUuid, std::size_t> positions_;
    // The listed tracks by their path made plain (the first listed of a path
    // wins) and by file name, in list order. Kept up as tracks are appended;
    // made again when next needed after a file moved or the list changed
    // other than at its end.
    mutable std::unordered_map<std::string, Track*> byPath_;
    mutable std::unordered_map<std::string, std::vector<Track*>> byName_;
    mutable bool namesCurrent_ = true;
    // Worked out only for the names that changed.
    mutable std::optional<QHash<QUuid, QString>> duplicateLabels_;
    QSet<QUuid> selection_;
    std::optional<QString> notice_;
    std::optional<std::filesystem::path> noticeFile_;
    QList<QUuid> pending_;
    QSet<QUuid> pendingIDs_;
    QHash<QUuid, Run> running_;
    std::vector<std::filesystem::path> scopedURLs_;
    // Additions come back in the order they were asked. Several may come in
    // one turn of the event loop; each is applied in a turn of its own, so
    // that the window is drawn and heeds the user between them.
    std::deque<std::vector<Found>> arrivals_;
    bool addedThisTurn_ = false;
    bool batchOpen_ = false;
    int currentBatch_ = 0;
    // Cache look-ups under way for tracks of the open batch (a withdrawn run
    // asked again, an undone removal): the batch neither ends nor gives way
    // to a new one until they are answered, and their misses join it.
    int batchLookUps_ = 0;
    Services services_;
    bool listRestored_ = false;
    std::unique_ptr<ScheduledTask> saveTask_;

    LibraryStore store_;
    std::stop_source teardown_;
    std::shared_ptr<Mailbox> mailbox_;
    // Declared last so that they are the first to go: each waits for its jobs,
    // which touch nothing of the library but the mailbox.
    QThreadPool storePool_;
    QThreadPool backgroundPool_;
    QThreadPool analysisPool_;
};

}  // namespace brimtone
