#pragma once
// The update framework the engine drives: it reads the feed, fetches, checks
// and stages an update, installs it and relaunches. The engine is its user
// driver: the framework never shows anything itself and reports every step
// through UpdateUserDriver, on the main thread.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <optional>

namespace brimtone {

// One item of the update feed, as the engine sees it.
struct UpdateItem {
    QString displayVersion;
    QString description;  // HTML release notes
    bool informationOnly = false;
    std::optional<QUrl> infoLink;
};

enum class UpdateStage { notDownloaded, downloaded, installing };

struct UpdateState {
    UpdateStage stage = UpdateStage::notDownloaded;
    bool userInitiated = false;
};

enum class UpdateChoice { install, dismiss };
using UpdateReply = std::function<void(UpdateChoice)>;
using Acknowledgement = std::function<void()>;

class UpdateUserDriver {
public:
    virtual ~UpdateUserDriver() = default;
    virtual void permissionRequested(const std::function<void(bool automaticChecks)>& answer) = 0;
    virtual void userInitiatedCheckStarted() = 0;
    virtual void updateFound(const UpdateItem& item, UpdateState state, UpdateReply reply) = 0;
    virtual void updateNotFound(const QString& error, const Acknowledgement& acknowledge) = 0;
    virtual void updaterError(const QString& error, const Acknowledgement& acknowledge) = 0;
    virtual void downloadStarted() = 0;
    virtual void expectedContentLength(std::uint64_t bytes) = 0;
    virtual void dataReceived(std::uint64_t bytes) = 0;
    virtual void extractionStarted() = 0;
    virtual void readyToInstall(UpdateReply reply) = 0;
    virtual void installing() = 0;
    virtual void installedAndRelaunched(const Acknowledgement& acknowledge) = 0;
    virtual void updateInFocus() = 0;
    virtual void dismissUpdateCycle() = 0;
};

class UpdateFramework : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void setUserDriver(UpdateUserDriver* driver) = 0;
    // Asked for the feed's address at every check.
    virtual void setFeedAddress(std::function<QString()> address) = 0;
    virtual void setAutomaticallyDownloads(bool on) = 0;
    // False with a description when the framework cannot run.
    virtual bool start(QString* error) = 0;

    virtual bool automaticallyChecks() const = 0;
    virtual void setAutomaticallyChecks(bool on) = 0;
    // False while a check or an update cycle runs.
    virtual bool canCheckForUpdates() const = 0;
    virtual void checkForUpdates() = 0;  // asked for by the user
    virtual void checkForUpdatesInBackground() = 0;
    virtual std::optional<QDateTime> lastUpdateCheckDate() const = 0;
    // The framework's own stored choice of automatic updating; invalid when none.
    virtual QVariant automaticallyUpdateSetting() const = 0;

signals:
    void canCheckForUpdatesChanged(bool canCheck);
};

}  // namespace brimtone
