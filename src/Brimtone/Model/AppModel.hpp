#pragma once
// The one application-level model. It owns the library, the player, the
// updater, the plug-in manager and the crash watcher for the life of the
// process, holds the main window's shared state (mode, search text, sort,
// which sheet or panel is up), and offers the operations that the menus,
// the toolbar, the keys and the file list share. Main thread only; every
// setter notifies only when the value changes.

#include "Brimtone/Diagnostics/CrashReport.hpp"
#include "Brimtone/Diagnostics/CrashWatch.hpp"
#include "Brimtone/Diagnostics/FeedbackReport.hpp"
#include "Brimtone/Model/DockProgress.hpp"
#include "Brimtone/Model/Library.hpp"
#include "Brimtone/Model/Player.hpp"
#include "Brimtone/Model/SettingsDefaults.hpp"
#include "BrimtoneCore/AnalyzedFile.hpp"
#include "BrimtoneCore/DeliverySpec.hpp"
#include "Brimtone/Model/TableSort.hpp"
#include "Brimtone/Platform/HttpClient.hpp"
#include "Brimtone/Platform/Scheduler.hpp"
#include "Brimtone/Plugins/PluginManager.hpp"
#include "Brimtone/Updates/Updater.hpp"
#include "BrimtoneCore/AnalyzedFile.hpp"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUndoStack>
#include <QUrl>
#include <QUuid>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace brimtone {

class BatchNotifier;
class Notifier;

enum class ViewMode { detail, table };
QString rawValue(ViewMode mode);

class AppModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(brimtone::ViewMode mode READ mode WRITE setMode NOTIFY modeChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(int searchRequests READ searchRequests NOTIFY searchRequestsChanged)
    Q_PROPERTY(bool isImporting READ isImporting WRITE setImporting NOTIFY isImportingChanged)
    Q_PROPERTY(bool isImportingFolder READ isImportingFolder WRITE setImportingFolder NOTIFY isImportingFolderChanged)
    Q_PROPERTY(bool isExporting READ isExporting WRITE setExporting NOTIFY isExportingChanged)
    Q_PROPERTY(bool isTagging READ isTagging WRITE setTagging NOTIFY isTaggingChanged)
    Q_PROPERTY(bool isSendingFeedback READ isSendingFeedback WRITE setSendingFeedback NOTIFY isSendingFeedbackChanged)

public:
    // What `locate` asks the file chooser.
    struct LocateRequest {
        QString message;      // "Where is “song.wav” now?"
        QString prompt;       // "Locate"
        QString startFolder;  // the nearest folder of the old location that exists
    };

    // The desktop around the model; tests give fakes.
    struct Services {
        std::function<bool()> isApplicationActive;
        std::function<void(const QString& title)> postNotification;
        std::function<std::optional<std::filesystem::path>(const LocateRequest&)> chooseFile;
        std::function<QDateTime()> now;
        std::function<QString()> downloadsFolder;
        // The PDF report of the given tracks (a save panel, the rendering and
        // its own notice); nothing until reports exist.
        std::function<void(const std::vector<Track*>&, const DeliverySpec&)> exportReport;
    };

    // What the model owns and is served by: the program builds the real ones
    // (App/StandardParts), tests give fakes.
    struct Parts {
        std::unique_ptr<Library> library;
        std::unique_ptr<Player> player;
        std::unique_ptr<Updater> updater;  // none: no update checks (tests)
        std::unique_ptr<PluginManager> plugins;
        std::unique_ptr<CrashWatch> crashes;
        // Where the batch progress shows on the desktop; none: nowhere.
        std::shared_ptr<LauncherEntry> launcher;
        // Asked for its permission when a large batch is queued; none: no
        // one to ask. The notifications themselves go through the services.
        std::shared_ptr<Notifier> notifier;
        Services services;
        // The application's: the shared scheduler (the library's too) and the
        // settings store of the plug-in manager, kept alive with the model.
        std::shared_ptr<Scheduler> scheduler;
        std::unique_ptr<UpdateDefaults> defaults;
    };

    explicit AppModel(Parts parts, QObject* parent = nullptr);
    ~AppModel() override;

    Library& library() const { return *library_; }
    Player& player() const { return *player_; }
    Updater* updater() const { return updater_.get(); }
    PluginManager* plugins() const { return plugins_.get(); }
    CrashWatch* crashes() const { return crashes_.get(); }
    // The batch progress on the launcher icon, made on first use; it follows
    // the library once observed (after launching has finished).
    DockProgress& dock();

    ViewMode mode() const { return mode_; }
    void setMode(ViewMode mode);
    QString query() const { return query_; }
    void setQuery(const QString& query);
    TableSort tableSort() const { return tableSort_; }
    void setTableSort(const TableSort& sort);  // saved when it changes
    int searchRequests() const { return searchRequests_; }
    void requestSearch();
    bool isImporting() const { return isImporting_; }
    void setImporting(bool on);
    // Linux file choosers cannot pick files and folders in one dialog, so
    // adding a folder has its own flag beside isImporting.
    bool isImportingFolder() const { return isImportingFolder_; }
    void setImportingFolder(bool on);
    bool isExporting() const { return isExporting_; }
    void setExporting(bool on);
    bool isTagging() const { return isTagging_; }
    void setTagging(bool on);
    bool isSendingFeedback() const { return isSendingFeedback_; }
    void setSendingFeedback(bool on);
    FeedbackKind feedbackKind() const { return feedbackKind_; }
    void setFeedbackKind(FeedbackKind kind);
    const std::optional<CrashReport>& feedbackCrash() const { return feedbackCrash_; }
    void setFeedbackCrash(const std::optional<CrashReport>& report);

    // The application sets the PDF report's save panel and rendering once
    // its windows exist.
    void setReportExporter(decltype(Services::exportReport) exporter) { services_.exportReport = std::move(exporter); }
    // Opens the settings window on its stored tab; set by the application.
    std::function<void()> openSettings;

    // The main window's undo stack; removals register their undo there.
    QUndoStack* undoStack() const { return undoStack_; }
    void setUndoStack(QUndoStack* stack) { undoStack_ = stack; }

    // The tracks matching the search text, in the table's sort order.
    std::vector<Track*> shownTracks() const;
    // The sidebar's list: the tracks the search keeps, in list order.
    std::vector<Track*> listedTracks() const;
    // The selected tracks the search keeps: what the user sees selected.
    // Rows a search hides stay selected, but only these are removed.
    QSet<QUuid> shownSelection() const;
    // Whether a track's readings, name or tempo factor can move or hide a row
    // of the table (`sorted`) or of the sidebar's list under the search and
    // the sort of now.
    bool rowsFollowTracks(bool sorted) const;
    // `rows`, as shownTracks (`sorted`) or listedTracks gave them, after the
    // tracks in `changed` changed: only those are placed again, where the
    // search and the sort put them now, so the work is bounded by what
    // changed. Tracks no longer listed are left out.
    std::vector<Track*> replaced(std::vector<Track*> rows, const std::vector<Track*>& changed, bool sorted) const;
    // The rows the table and the sidebar show at this moment, set by them;
    // none when a view is gone.
    using RowsOnScreen = std::function<std::optional<std::vector<Track*>>()>;
    void setRowsOnScreen(ViewMode mode, RowsOnScreen rows);
    // Moves the selection by `step` through the rows the table shows in table
    // mode, else the sidebar's, in the order on screen; clamped, no wrap-around.
    void selectFile(int step);
    // The one selected analysed file, else the file loaded in the player.
    Track* playbackTrack() const;
    static PlayerTrack playerTrack(const Track& track);

    void openFeedback(std::optional<FeedbackKind> kind = std::nullopt, std::optional<CrashReport> crash = std::nullopt);
    // Files opened from the desktop, the command line or a second launch.
    void open(const QList<QUrl>& files);
    // A message about a request from the desktop: in the window's notice
    // banner, and as a desktop notification when no window shows the banner.
    void tell(const QString& message, bool windowShown);
    // Removes the tracks (stopping them in the player first) as one undoable
    // step named `actionName`; no step when none of them was listed.
    void remove(const QSet<QUuid>& ids, const QString& actionName);
    void locate(Track& track);

    // Exports.
    std::vector<AnalyzedFile> exportFiles() const;
    void exportCSVToDownloads();
    QString exportSummary(int count) const;
    void exportReport();

    // After the main window is up: the plug-in manager starts, the launcher
    // progress follows the library, the cache is pruned in the background.
    void finishLaunching();
    // Quitting: withdraws the waiting analyses and stops the running ones,
    // the player's decodes and every transfer (feeds, archives, feedback),
    // waiting for them a short while; saves the list (when files are kept)
    // and waits for the write. Returns whether every analysis, decode and
    // transfer has ended: until then static state they use must not be torn
    // down.
    bool quit();

signals:
    void modeChanged();
    void queryChanged();
    void tableSortChanged();
    void searchRequestsChanged();
    void isImportingChanged();
    void isImportingFolderChanged();
    void isExportingChanged();
    void isTaggingChanged();
    void isSendingFeedbackChanged();
    void feedbackKindChanged();
    void feedbackCrashChanged();

private:
    // Stops the player when it holds one of the tracks, or is still loading one.
    void stopPlaying(const QSet<QUuid>& ids);
    // Keeps the player on the loaded track's file wherever the track moves it.
    void followLoadedTrack();
    void playFailed(const QUuid& id, const Failure& failure);
    void batchFinished(const BatchSummary& summary);

    // Every transfer of the process ends when quitting stops this.
    Http::StopEveryTransfer transfers_;
    std::shared_ptr<Scheduler> scheduler_;
    std::unique_ptr<UpdateDefaults> defaults_;
    std::unique_ptr<Library> library_;
    std::unique_ptr<Player> player_;
    QMetaObject::Connection loadedTrackMoves_;
    std::unique_ptr<Updater> updater_;
    std::unique_ptr<PluginManager> plugins_;
    std::unique_ptr<CrashWatch> crashes_;
    std::shared_ptr<LauncherEntry> launcher_;
    std::unique_ptr<DockProgress> dock_;
    std::shared_ptr<Notifier> notifier_;
    std::unique_ptr<BatchNotifier> batches_;
    Services services_;

    RowsOnScreen tableRows_, listRows_;
    ViewMode mode_ = ViewMode::detail;
    QString query_;
    TableSort tableSort_;
    int searchRequests_ = 0;
    bool isImporting_ = false;
    bool isImportingFolder_ = false;
    bool isExporting_ = false;
    bool isTagging_ = false;
    bool isSendingFeedback_ = false;
    FeedbackKind feedbackKind_ = FeedbackKind::problem;
    std::optional<CrashReport> feedbackCrash_;
    QPointer<QUndoStack> undoStack_;
};

}  // namespace brimtone
