#include "Brimtone/Model/AppModel.hpp"

#include "Brimtone/Model/BatchNotifier.hpp"
#include "Brimtone/Model/Exports.hpp"
#include "Brimtone/Model/ListUndo.hpp"
#include "Brimtone/Model/Preferences.hpp"
#include "Brimtone/Model/StandardCompare.hpp"
#include "Brimtone/Platform/AppSettings.hpp"
#include "Brimtone/Platform/LauncherEntry.hpp"
#include "Brimtone/Platform/QtText.hpp"
#include "Brimtone/Platform/ServiceEntry.hpp"
#include "BrimtoneCore/TableExporter.hpp"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QThreadPool>

#include <algorithm>
#include <chrono>
#include <unordered_map>
#include <unordered_set>

namespace brimtone {

namespace {

// How long quitting waits for running analyses to reach their next stage:
// most do within this, and the process still ends promptly on a loaded
// machine (one that does not is ended without static teardown).
constexpr std::chrono::milliseconds quitWait{500};

// The library hands out shared tracks; the views step through plain pointers.
std::vector<Track*> pointers(const std::vector<std::shared_ptr<Track>>& tracks) {
    std::vector<Track*> plain;
    plain.reserve(tracks.size());
    for (const std::shared_ptr<Track>& track : tracks) plain.push_back(track.get());
    return plain;
}

template <typename T, typename Signal>
void assign(AppModel* model, T& field, const T& value, Signal changed) {
    if (field == value) return;
    field = value;
    emit(model->*changed)();
}

QString pathText(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

}  // namespace

QString rawValue(ViewMode mode) { return mode == ViewMode::table ? QStringLiteral("table") : QStringLiteral("detail"); }

AppModel::AppModel(Parts parts, QObject* parent)
    : QObject(parent),
      scheduler_(std::move(parts.scheduler)),
      defaults_(std::move(parts.defaults)),
      library_(std::move(parts.library)),
      player_(std::move(parts.player)),
      updater_(std::move(parts.updater)),
      plugins_(std::move(parts.plugins)),
      crashes_(std::move(parts.crashes)),
      launcher_(std::move(parts.launcher)),
      notifier_(std::move(parts.notifier)),
      services_(std::move(parts.services)) {
    if (notifier_) batches_ = std::make_unique<BatchNotifier>(*notifier_);
    tableSort_ = TableSort::load(AppSettings::shared());

    // The desktop's notifier has no permission to ask for; one that has is
    // asked once a batch grows large enough to be announced.
    library_->onQueued = [this](int batchSize) {
        if (batches_) batches_->batchQueued(batchSize);
    };
    library_->onBatchFinished = [this](const BatchSummary& summary) { batchFinished(summary); };
    library_->onAdded = [self = QPointer<AppModel>(this)](int added, bool wasEmpty) {
        if (self && wasEmpty && added > 1) self->setMode(ViewMode::table);
    };

    connect(player_.get(), &Player::trackIDChanged, this, &AppModel::followLoadedTrack);
    connect(player_.get(), &Player::playFailed, this, &AppModel::playFailed);

    library_->restoreSavedList();
    if (defaults_) open(Updater::takeFilesFromLegacyRestart(*defaults_));
}

AppModel::~AppModel() {
    library_->onQueued = nullptr;
    library_->onBatchFinished = nullptr;
    library_->onAdded = nullptr;
}

DockProgress& AppModel::dock() {
    if (!dock_) {
        // Without a launcher the progress is worked out and shown nowhere.
        struct Nowhere final : LauncherEntry {
            void show(double, int) override {}
            void clear() override {}
        };
        dock_ = std::make_unique<DockProgress>(*library_, launcher_ ? launcher_ : std::make_shared<Nowhere>());
    }
    return *dock_;
}

void AppModel::setMode(ViewMode mode) { assign(this, mode_, mode, &AppModel::modeChanged); }
void AppModel::setQuery(const QString& query) { assign(this, query_, query, &AppModel::queryChanged); }
void AppModel::setImporting(bool on) { assign(this, isImporting_, on, &AppModel::isImportingChanged); }
void AppModel::setImportingFolder(bool on) {
    assign(this, isImportingFolder_, on, &AppModel::isImportingFolderChanged);
}
void AppModel::setExporting(bool on) { assign(this, isExporting_, on, &AppModel::isExportingChanged); }
void AppModel::setTagging(bool on) { assign(this, isTagging_, on, &AppModel::isTaggingChanged); }
void AppModel::setSendingFeedback(bool on) {
    assign(this, isSendingFeedback_, on, &AppModel::isSendingFeedbackChanged);
}
void AppModel::setFeedbackKind(FeedbackKind kind) { assign(this, feedbackKind_, kind, &AppModel::feedbackKindChanged); }
void AppModel::setFeedbackCrash(const std::optional<CrashReport>& report) {
    assign(this, feedbackCrash_, report, &AppModel::feedbackCrashChanged);
}

void AppModel::setTableSort(const TableSort& sort) {
    if (sort == tableSort_) return;
    tableSort_ = sort;
    AppSettings::change([this](QSettings& settings) { tableSort_.save(settings); });
    emit tableSortChanged();
}

void AppModel::requestSearch() {
    ++searchRequests_;
    emit searchRequestsChanged();
}

std::vector<Track*> AppModel::listedTracks() const { return pointers(library_->matching(query_)); }

QSet<QUuid> AppModel::shownSelection() const {
    const QSet<QUuid>& selection = library_->selection();
    QSet<QUuid> shown;
    if (selection.isEmpty()) return shown;
    for (const Track* track : listedTracks())
        if (selection.contains(track->id())) shown.insert(track->id());
    return shown;
}

std::vector<Track*> AppModel::shownTracks() const {
    std::vector<Track*> tracks;
    for (const std::shared_ptr<Track>& track : tableSort_.apply(library_->matching(query_)))
        tracks.push_back(track.get());
    return tracks;
}

bool AppModel::rowsFollowTracks(bool sorted) const {
    return !query_.isEmpty() || (sorted && tableSort_.column != TableSort::Column::added);
}

std::vector<Track*> AppModel::replaced(std::vector<Track*> rows, const std::vector<Track*>& changed,
                                       bool sorted) const {
    const Library& library = *library_;
    std::unordered_set<const Track*> moving(changed.begin(), changed.end());
    std::erase_if(rows, [&](const Track* track) { return moving.contains(track); });
    std::vector<Track*> placed;
    for (Track* track : changed)
        if (library.position(*track) && Library::matches(*track, query_)) placed.push_back(track);
    if (placed.empty()) return rows;

    // The order of the rows: by the sort's key when there is one (read once
    // per track asked), ties and Date Added by the place in the list.
    const auto comparators = sorted ? tableSort_.comparators() : std::vector<TableSort::Comparator>{};
    const bool reversed = sorted && comparators.empty() && !tableSort_.ascending;
    const QCollator collator = standardCollator();
    std::unordered_map<const Track*, TableSort::SortValue> keys;
    const auto key = [&](const Track* track) -> const TableSort::SortValue& {
        auto found = keys.find(track);
        if (found == keys.end()) found = keys.emplace(track, comparators.front().value(*track, collator)).first;
        return found->second;
    };
    const auto before = [&](const Track* a, const Track* b) {
        if (!comparators.empty()) {
            const int order = key(a).compare(key(b));
            if (order != 0) return comparators.front().forward ? order < 0 : order > 0;
        }
        const std::size_t left = library.position(*a).value_or(0), right = library.position(*b).value_or(0);
        return reversed ? left > right : left < right;
    };
    std::sort(placed.begin(), placed.end(), before);
    // Each placed track goes where a search of the rows finds its place;
    // the rows between are moved once.
    std::vector<Track*> merged;
    merged.reserve(rows.size() + placed.size());
    auto from = rows.begin();
    for (Track* track : placed) {
        const auto at = std::lower_bound(from, rows.end(), track, before);
        merged.insert(merged.end(), from, at);
        merged.push_back(track);
        from = at;
    }
    merged.insert(merged.end(), from, rows.end());
    return merged;
}

void AppModel::setRowsOnScreen(ViewMode mode, RowsOnScreen rows) {
    (mode == ViewMode::table ? tableRows_ : listRows_) = std::move(rows);
}

void AppModel::selectFile(int step) {
    const bool table = mode_ == ViewMode::table;
    const RowsOnScreen& onScreen = table ? tableRows_ : listRows_;
    std::optional<std::vector<Track*>> shown = onScreen ? onScreen() : std::nullopt;
    const std::vector<Track*> list = shown ? std::move(*shown) : table ? shownTracks() : listedTracks();
    if (list.empty()) return;
    const QSet<QUuid>& selection = library_->selection();
    std::optional<qsizetype> anchor;
    for (qsizetype i = 0; i < static_cast<qsizetype>(list.size()); ++i)
        if (selection.contains(list[i]->id())) {
            if (step < 1) {  // the first selected one when going back
                anchor = i;
                break;
            }
            anchor = i;  // the last one when going forward
        }
    const qsizetype last = static_cast<qsizetype>(list.size()) - 1;
    const qsizetype index = anchor ? std::clamp(*anchor + step, qsizetype{0}, last) : 0;
    library_->setSelection({list[index]->id()});
}

Track* AppModel::playbackTrack() const {
    const std::vector<Track*> selected = pointers(library_->selectedTracks());
    if (selected.size() == 1 && selected.front()->result()) return selected.front();
    if (const auto loaded = player_->trackID()) return library_->track(*loaded);
    return nullptr;
}

PlayerTrack AppModel::playerTrack(const Track& track) { return {track.id(), track.url(), track.result()}; }

void AppModel::openFeedback(std::optional<FeedbackKind> kind, std::optional<CrashReport> crash) {
    if (!kind) {
        const std::vector<Track*> selected = pointers(library_->selectedTracks());
        if (crash) kind = FeedbackKind::problem;
        else if (selected.size() == 1 && selected.front()->result()) kind = FeedbackKind::reading;
        else kind = FeedbackKind::problem;
    }
    setFeedbackKind(*kind);
    setFeedbackCrash(crash);
    setSendingFeedback(true);
}

void AppModel::open(const QList<QUrl>& files) {
    if (files.isEmpty()) return;
    // By the path's bytes: a name that is not UTF-8 must reach the file.
    std::vector<std::filesystem::path> paths;
    for (const QUrl& url : files)
        if (const QByteArray path = ServiceEntry::pathBytes(url); !path.isEmpty())
            paths.emplace_back(path.toStdString());
    if (!paths.empty()) library_->add(paths);
}

void AppModel::tell(const QString& message, bool windowShown) {
    library_->setNotice(message);
    if (!windowShown && services_.postNotification) services_.postNotification(message);
}

void AppModel::stopPlaying(const QSet<QUuid>& ids) {
    if (const auto loaded = player_->trackID(); loaded && ids.contains(*loaded)) player_->stop();
    // A load still decoding must not start playing a file that left the list.
    player_->cancelPendingLoad(std::vector<QUuid>(ids.begin(), ids.end()));
}

void AppModel::followLoadedTrack() {
    disconnect(loadedTrackMoves_);
    const auto loaded = player_->trackID();
    Track* track = loaded ? library_->track(*loaded) : nullptr;
    if (!track) return;
    // A play under way or one that restarts by itself (an output change)
    // must not look for the file where it was.
    loadedTrackMoves_ =
        connect(track, &Track::urlChanged, this, [this, track] { player_->follow(playerTrack(*track)); });
}

void AppModel::playFailed(const QUuid& id, const Failure& failure) {
    const Track* track = library_->track(id);
    if (!track) return;
    // The failure's two texts on two lines, so that the banner stays within
    // the window for an ordinary file name.
    library_->setNotice(QStringLiteral("Couldn\u2019t play \u201C%1\u201D: %2.\n%3")
                            .arg(oneLine(QString::fromStdString(track->url().filename().string())),
                                 QString::fromStdString(failure.reason), QString::fromStdString(failure.detail)));
}

void AppModel::remove(const QSet<QUuid>& ids, const QString& actionName) {
    auto command = std::make_unique<RemoveTracksCommand>(*library_, ids, actionName,
                                                         [self = QPointer<AppModel>(this)](const QSet<QUuid>& removed) {
                                                             if (self) self->stopPlaying(removed);
                                                         });
    // Removed before the push, so that a removal of nothing leaves the stack
    // (and what it could redo) as it was; the push's own redo does nothing.
    command->redo();
    if (!command->removedAny() || !undoStack_) return;
    undoStack_->push(command.release());
}

void AppModel::locate(Track& track) {
    const QFileInfo old(pathText(track.url()));
    QString folder = old.absolutePath();
    while (!QFileInfo::exists(folder) && QDir::cleanPath(folder).count(QLatin1Char('/')) >= 2)
        folder = QFileInfo(folder).absolutePath();
    const LocateRequest request{QStringLiteral("Where is “") + old.fileName() + QStringLiteral("” now?"),
                                QStringLiteral("Locate"), folder};
    QPointer<AppModel> self(this);
    QPointer<Track> target(&track);
    const auto chosen = services_.chooseFile ? services_.chooseFile(request) : std::nullopt;
    if (!chosen || !self || !target) return;
    const int others = library_->locate(target, *chosen);
    if (others > 0)
        library_->setNotice(QStringLiteral("Found %1 more missing %2 there too.")
                                .arg(others)
                                .arg(others == 1 ? QStringLiteral("file") : QStringLiteral("files")));
}

std::vector<AnalyzedFile> AppModel::exportFiles() const {
    std::vector<AnalyzedFile> files;
    for (const Track* track : shownTracks())
        if (auto result = track->result()) files.push_back({track->url(), std::move(*result)});
    return files;
}

QString AppModel::exportSummary(int count) const {
    return Exports::summary(count, static_cast<int>(library_->finishedFiles().size()));
}

void AppModel::exportCSVToDownloads() {
    const std::vector<AnalyzedFile> files = exportFiles();
    if (files.empty()) return;
    const QDateTime now = services_.now ? services_.now() : QDateTime::currentDateTime();
    const QString folder = services_.downloadsFolder ? services_.downloadsFolder() : Exports::downloadsFolder();
    // A new account may have no Downloads folder yet; a folder that cannot be
    // made shows up as the write's error below.
    QDir().mkpath(folder);
    const QString path = Exports::csvPath(folder, now);
    const std::string text = TableExporter::exportTable(files, TableExporter::Format::csv, Preferences::deliverySpec());
    if (const auto error = Exports::writeAtomically(path, QByteArray::fromStdString(text))) {
        library_->setNotice(QStringLiteral("Couldn’t save the CSV to Downloads: ") + *error);
        return;
    }
    library_->setNotice(QStringLiteral("Saved ") + exportSummary(static_cast<int>(files.size())) +
                        QStringLiteral(" to Downloads."));
    library_->setNoticeFile(std::filesystem::path(path.toStdString()));
}

void AppModel::exportReport() {
    std::vector<Track*> tracks;
    for (Track* track : pointers(library_->selectedTracks()))
        if (track->result()) tracks.push_back(track);
    if (tracks.size() < 2) {
        tracks.clear();
        for (const auto& track : library_->tracks())
            if (track->result()) tracks.push_back(track.get());
    }
    if (tracks.empty() || !services_.exportReport) return;
    services_.exportReport(tracks, Preferences::deliverySpec());
}

void AppModel::batchFinished(const BatchSummary& summary) {
    if (summary.files < BatchNotifier::largeBatch) return;
    if (services_.isApplicationActive && services_.isApplicationActive()) return;
    if (services_.postNotification) services_.postNotification(BatchNotifier::title(summary));
}

void AppModel::finishLaunching() {
    if (plugins_) plugins_->start();
    dock().observe();
    // Pruning touches only the cache folder; nothing waits for it. The
    // entries' last use is kept on the cache's own clock, so "now" is read
    // from that clock too.
    QThreadPool::globalInstance()->start(
        [cache = library_->cache()] {
            cache.prune(AnalysisCache::launchPruneMaxAge, AnalysisCache::launchPruneMaxCount, CacheTime::now());
        },
        QThread::LowestPriority);
}

bool AppModel::quit() {
    const auto deadline = std::chrono::steady_clock::now() + quitWait;
    // Feeds, archives and feedback end at once, while the analyses stop.
    transfers_.stop();
    const bool ended = library_->stopAnalysing(quitWait);
    // A play's opening and the transfers share the analyses' wait.
    auto left = [deadline] {
        return std::max(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()),
            std::chrono::milliseconds(0));
    };
    const bool loaded = player_->stopLoading(left());
    library_->saveBeforeQuit();  // returns once the list is written
    const bool transfersEnded = transfers_.waitUntilNoneRuns(left());
    return ended && loaded && transfersEnded;
}

}  // namespace brimtone
