#pragma once
// The one application-level model: it owns the library, the player, the
// updater, the plug-in manager and the crash watcher for the life of the
// process, holds the main window's shared state, and offers the operations
// the menus, the toolbar, the keys and the file list share.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUndoStack>
#include <QUrl>



namespace brimtone {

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
    explicit AppModel(QObject* parent = nullptr);
    ~AppModel() override;

    // Made on first use; lives until the process ends.
    static AppModel& shared();

    ViewMode mode() const { return mode_; }
    void setMode(ViewMode mode);
    QString query() const { return query_; }
    void setQuery(const QString& query);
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

    // The main window's undo stack; removals register their undo there.
    QUndoStack* undoStack() const { return undoStack_; }
    void setUndoStack(QUndoStack* stack) { undoStack_ = stack; }

    // Files opened from the desktop, the command line or a second launch.
    void open(const QList<QUrl>& files);

    // After the main window is up: the background services start.
    void finishLaunching();

    // Quitting: saves the list (when files are kept) and waits for the write.
    void saveOnQuit();

signals:
    void modeChanged();
    void queryChanged();
    void searchRequestsChanged();
    void isImportingChanged();
    void isImportingFolderChanged();
    void isExportingChanged();
    void isTaggingChanged();
    void isSendingFeedbackChanged();

private:
    ViewMode mode_ = ViewMode::detail;
    QString query_;
    int searchRequests_ = 0;
    bool isImporting_ = false;
    bool isImportingFolder_ = false;
    bool isExporting_ = false;
    bool isTagging_ = false;
    bool isSendingFeedback_ = false;
    QPointer<QUndoStack> undoStack_;
};

}  // namespace brimtone
