#include "Brimtone/Model/AppModel.hpp"

#include "Brimtone/Diagnostics/CrashWatch.hpp"
#include "Brimtone/Platform/AppFolders.hpp"
#include "Brimtone/Model/Exports.hpp"
#include "Brimtone/Model/Preferences.hpp"
#include "Brimtone/Platform/Clock.hpp"
#include "Brimtone/Platform/LauncherEntry.hpp"
#include "Brimtone/Platform/ApplicationState.hpp"
#include "Brimtone/Platform/Notifier.hpp"
#include "Brimtone/Platform/Scheduler.hpp"
#include "Brimtone/Platform/ServiceEntry.hpp"
#include "Brimtone/Plugins/PluginManager.hpp"
#include "Brimtone/Plugins/PluginPlatform.hpp"
#include "Brimtone/Updates/LinuxUpdateFramework.hpp"
#include "BrimtoneCore/TableExporter.hpp"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
#include <QSettings>
#include <QThreadPool>
#include <QUndoCommand>
#include <QWindow>

#include <algorithm>
#include <chrono>

namespace brimtone {

namespace {

constexpr int notifiedBatchSize = 10;
// How long quitting waits for running analyses to reach their next stage:
// most do within this, and the process still ends promptly on a loaded
// machine (one that does not is ended without static teardown).
constexpr std::chrono::milliseconds quitWait{500};

// The library hands out shared tracks; the views step through plain pointers.
std::vector<Track*> pointers(const std::vector<std::shared_ptr<Track>>& tracks)
{
    std::vector<Track*> plain;
    plain.reserve(tracks.size());
    for (const std::shared_ptr<Track>& track : tracks)
        plain.push_back(track.get());
    return plain;
}

template <typename T, typename Signal>
void assign(AppModel* model, T& field, const T& value, Signal changed)
{
    if (field == value)
        return;
    field = value;
    emit(model->*changed)();
}

QString pathText(const std::filesystem::path& path)
{
    return QString::fromStdString(path.string());
}

// "12 files analysed · 1 needs a look": the batch notification's title.
QString batchTitle(const BatchSummary& summary)
{
    const QLocale locale;
    QString title = locale.toString(summary.files) + QStringLiteral(" files analysed");
    if (summary.needALook == 1)
        title += QStringLiteral(" · 1 needs a look");
    else if (summary.needALook > 1)
        title += QStringLiteral(" · ") + locale.toString(summary.needALook) + QStringLiteral(" need a look");
    return title;
}

std::optional<std::filesystem::path> chooseWithDialog(const AppModel::LocateRequest& request)
{
    QFileDialog dialog(QApplication::activeWindow(), request.message, request.startFolder);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setLabelText(QFileDialog::Accept, request.prompt);
    dialog.setWindowModality(Qt::WindowModal);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return std::filesystem::path(dialog.selectedFiles().front().toStdString());
}

}  // namespace

QString rawValue(ViewMode mode)
{
    return mode == ViewMode::table ? QStringLiteral("table") : QStringLiteral("detail");
}

// One removal on the window's undo stack. The removal itself happened before
// the push, so the first redo (which QUndoStack runs on push) does nothing;
// later redos remove the same tracks again.
class AppModel::RemoveCommand final : public QUndoCommand {
public:
    RemoveCommand(AppModel* model, Library::Removal removal, const QString& actionName)
        : QUndoCommand(actionName), model_(model), removal_(std::move(removal))
    {
    }

    void undo() override
    {
        if (model_)
            model_->library().restore(removal_);
    }

    void redo() override
    {
        if (std::exchange(first_, false) || !model_)
            return;
        QSet<QUuid> ids;
        for (const auto& [index, track] : removal_.tracks)
            ids.insert(track->id());
        removal_ = model_->removeNow(ids);
    }

private:
    QPointer<AppModel> model_;
    Library::Removal removal_;
    bool first_ = true;
};

AppModel::Parts AppModel::Parts::standard()
{
    Parts parts;
    parts.scheduler = std::make_unique<TimerScheduler>();
    parts.defaults = std::make_unique<SettingsDefaults>();
    // A play's decode is admitted against the analyses' memory budget.
    auto memory = std::make_shared<MemoryBudget>();
    parts.library = std::make_unique<Library>(Library::Environment::standard(memory));
    Player::Setup playback;
    playback.memory = memory;
    parts.player = std::make_unique<Player>(std::move(playback));
    LinuxUpdateFramework::Options updates;
    updates.installation = Installation::current();
    updates.workFolder = pathText(AppFolders::support() / "Updates");
    parts.plugins = std::make_unique<PluginManager>(
        systemPluginEnvironment(pathText(AppFolders::support()), *parts.defaults, *parts.scheduler));
    // A new release channel has its own plug-in offers.
    Updater::Hooks hooks;
    hooks.channelChanged = [plugins = parts.plugins.get()] { plugins->refresh(); };
    // Bringing the application forward brings its visible windows forward.
    hooks.activateApplication = [] {
        for (QWindow* window : QGuiApplication::topLevelWindows()) {
            if (!window->isVisible() || window->transientParent()) continue;
            window->raise();
            window->requestActivate();
        }
    };
    parts.updater = std::make_unique<Updater>(
        std::make_unique<LinuxUpdateFramework>(updates, *parts.defaults, *parts.scheduler,
                                               std::make_unique<ProcessRelauncher>()),
        *parts.defaults, *parts.scheduler, hooks);
    parts.crashes = std::make_unique<CrashWatch>();
    parts.launcher = std::make_shared<UnityLauncherEntry>();
    parts.services.isApplicationActive = [] { return GuiApplicationState().isActive(); };
    parts.services.postNotification = [notifier = std::make_shared<DesktopNotifier>()](const QString& title) {
        notifier->post(title, QUuid::createUuid().toString(QUuid::WithoutBraces));
    };
    parts.services.chooseFile = chooseWithDialog;
    parts.services.now = [] { return Clock::shared().now(); };
    parts.services.downloadsFolder = Exports::downloadsFolder;
    return parts;
}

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
      services_(std::move(parts.services))
{
    tableSort_ = TableSort::load(QSettings());

    // Linux has no notification permission to ask for when a batch is
    // queued; the batch-size rule stays with the notification itself.
    library_->onQueued = [](int) {};
    library_->onBatchFinished = [this](const BatchSummary& summary) { batchFinished(summary); };
    library_->onAdded = [self = QPointer<AppModel>(this)](int added, bool wasEmpty) {
        if (self && wasEmpty && added > 1)
            self->setMode(ViewMode::table);
    };

    if (!listRestored_) {
        listRestored_ = true;
        library_->restoreSavedList();
        if (defaults_)
            open(Updater::takeFilesFromLegacyRestart(*defaults_));
    }
}

AppModel::~AppModel()
{
    library_->onQueued = nullptr;
    library_->onBatchFinished = nullptr;
    library_->onAdded = nullptr;
}

AppModel& AppModel::shared()
{
    static AppModel* model = new AppModel(Parts::standard());  // lives for the process
    return *model;
}

DockProgress& AppModel::dock()
{
    if (!dock_) {
        // Without a launcher the progress is worked out and shown nowhere.
        struct Nowhere final : LauncherEntry {
            void show(double, int) override {}
            void clear() override {}
        };
        dock_ = std::make_unique<DockProgress>(*library_,
                                               launcher_ ? launcher_ : std::make_shared<Nowhere>());
    }
    return *dock_;
}

void AppModel::setMode(ViewMode mode) { assign(this, mode_, mode, &AppModel::modeChanged); }
void AppModel::setQuery(const QString& query) { assign(this, query_, query, &AppModel::queryChanged); }
void AppModel::setImporting(bool on) { assign(this, isImporting_, on, &AppModel::isImportingChanged); }
void AppModel::setImportingFolder(bool on) { assign(this, isImportingFolder_, on, &AppModel::isImportingFolderChanged); }
void AppModel::setExporting(bool on) { assign(this, isExporting_, on, &AppModel::isExportingChanged); }
void AppModel::setTagging(bool on) { assign(this, isTagging_, on, &AppModel::isTaggingChanged); }
void AppModel::setSendingFeedback(bool on) { assign(this, isSendingFeedback_, on, &AppModel::isSendingFeedbackChanged); }
void AppModel::setFeedbackKind(FeedbackKind kind) { assign(this, feedbackKind_, kind, &AppModel::feedbackKindChanged); }
void AppModel::setFeedbackCrash(const std::optional<CrashReport>& report)
{
    assign(this, feedbackCrash_, report, &AppModel::feedbackCrashChanged);
}

void AppModel::setTableSort(const TableSort& sort)
{
    if (sort == tableSort_)
        return;
    tableSort_ = sort;
    QSettings settings;
    tableSort_.save(settings);
    emit tableSortChanged();
}

void AppModel::requestSearch()
{
    ++searchRequests_;
    emit searchRequestsChanged();
}

std::vector<Track*> AppModel::listedTracks() const
{
    return pointers(library_->matching(query_));
}

QSet<QUuid> AppModel::shownSelection() const
{
    const QSet<QUuid>& selection = library_->selection();
    QSet<QUuid> shown;
    if (selection.isEmpty())
        return shown;
    for (const Track* track : listedTracks())
        if (selection.contains(track->id()))
            shown.insert(track->id());
    return shown;
}

std::vector<Track*> AppModel::shownTracks() const
{
    std::vector<Track*> tracks;
    for (const std::shared_ptr<Track>& track : tableSort_.apply(library_->matching(query_)))
        tracks.push_back(track.get());
    return tracks;
}

void AppModel::selectFile(int step)
{
    const std::vector<Track*> list = mode_ == ViewMode::table ? shownTracks() : listedTracks();
    if (list.empty())
        return;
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

Track* AppModel::playbackTrack() const
{
    const std::vector<Track*> selected = pointers(library_->selectedTracks());
    if (selected.size() == 1 && selected.front()->result())
        return selected.front();
    if (const auto loaded = player_->trackID())
        return library_->track(*loaded);
    return nullptr;
}

PlayerTrack AppModel::playerTrack(const Track& track)
{
    return {track.id(), track.url(), track.result()};
}

void AppModel::openFeedback(std::optional<FeedbackKind> kind, std::optional<CrashReport> crash)
{
    if (!kind) {
        const std::vector<Track*> selected = pointers(library_->selectedTracks());
        if (crash)
            kind = FeedbackKind::problem;
        else if (selected.size() == 1 && selected.front()->result())
            kind = FeedbackKind::reading;
        else
            kind = FeedbackKind::problem;
    }
    setFeedbackKind(*kind);
    setFeedbackCrash(crash);
    setSendingFeedback(true);
}

void AppModel::open(const QList<QUrl>& files)
{
    if (files.isEmpty())
        return;
    // By the path's bytes: a name that is not UTF-8 must reach the file.
    std::vector<std::filesystem::path> paths;
    for (const QUrl& url : files)
        if (const QByteArray path = ServiceEntry::pathBytes(url); !path.isEmpty())
            paths.emplace_back(path.toStdString());
    if (!paths.empty())
        library_->add(paths);
}

void AppModel::tell(const QString& message, bool windowShown)
{
    library_->setNotice(message);
    if (!windowShown && services_.postNotification)
        services_.postNotification(message);
}

Library::Removal AppModel::removeNow(const QSet<QUuid>& ids)
{
    if (const auto loaded = player_->trackID(); loaded && ids.contains(*loaded))
        player_->stop();
    // A load still decoding must not start playing a file that left the list.
    player_->cancelPendingLoad(std::vector<QUuid>(ids.begin(), ids.end()));
    return library_->remove(ids);
}

void AppModel::remove(const QSet<QUuid>& ids, const QString& actionName)
{
    Library::Removal removal = removeNow(ids);
    if (removal.tracks.empty() || !undoStack_)
        return;
    undoStack_->push(new RemoveCommand(this, std::move(removal), actionName));
}

void AppModel::locate(Track& track)
{
    const QFileInfo old(pathText(track.url()));
    QString folder = old.absolutePath();
    while (!QFileInfo::exists(folder) && QDir::cleanPath(folder).count(QLatin1Char('/')) >= 2)
        folder = QFileInfo(folder).absolutePath();
    const LocateRequest request{QStringLiteral("Where is “") + old.fileName() + QStringLiteral("” now?"),
                                QStringLiteral("Locate"), folder};
    QPointer<AppModel> self(this);
    QPointer<Track> target(&track);
    const auto chosen = services_.chooseFile ? services_.chooseFile(request) : std::nullopt;
    if (!chosen || !self || !target)
        return;
    const int others = library_->locate(target, *chosen);
    if (others > 0)
        library_->setNotice(QStringLiteral("Found %1 more missing %2 there too.")
                                .arg(others)
                                .arg(others == 1 ? QStringLiteral("file") : QStringLiteral("files")));
}

std::vector<AnalyzedFile> AppModel::exportFiles() const
{
    std::vector<AnalyzedFile> files;
    for (const Track* track : shownTracks())
        if (auto result = track->result())
            files.push_back({track->url(), std::move(*result)});
    return files;
}

QString AppModel::exportSummary(int count) const
{
    return Exports::summary(count, static_cast<int>(library_->finishedFiles().size()));
}

void AppModel::exportCSVToDownloads()
{
    const std::vector<AnalyzedFile> files = exportFiles();
    if (files.empty())
        return;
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

void AppModel::exportReport()
{
    std::vector<Track*> tracks;
    for (Track* track : pointers(library_->selectedTracks()))
        if (track->result())
            tracks.push_back(track);
    if (tracks.size() < 2) {
        tracks.clear();
        for (const auto& track : library_->tracks())
            if (track->result())
                tracks.push_back(track.get());
    }
    if (tracks.empty() || !services_.exportReport)
        return;
    services_.exportReport(tracks, Preferences::deliverySpec());
}

void AppModel::batchFinished(const BatchSummary& summary)
{
    if (summary.files < notifiedBatchSize)
        return;
    if (services_.isApplicationActive && services_.isApplicationActive())
        return;
    if (services_.postNotification)
        services_.postNotification(batchTitle(summary));
}

void AppModel::finishLaunching()
{
    if (plugins_)
        plugins_->start();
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

bool AppModel::quit()
{
    const auto deadline = std::chrono::steady_clock::now() + quitWait;
    const bool ended = library_->stopAnalysing(quitWait);
    // A play's decode shares the analyses' wait.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    const bool decoded = player_->stopDecoding(std::max(left, std::chrono::milliseconds(0)));
    library_->saveBeforeQuit();  // returns once the list is written
    return ended && decoded;
}

}  // namespace brimtone
