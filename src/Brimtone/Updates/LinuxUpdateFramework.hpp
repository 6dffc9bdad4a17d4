#pragma once
// The update framework of a Linux build. It reads the channel's feed, picks
// the newest item for this build and CPU, fetches its archive through the
// resumable downloader, checks length and Ed25519 signature before anything
// is unpacked, unpacks it safely into a staging folder beside the installed
// one, checks that the staged build is the offered one and newer than ours,
// and installs by one rename and one spawn.
//
// Only a per-user installation (a folder the user can write, outside /usr)
// updates itself. Where the system manages the installation (a package under
// /usr, a folder the user cannot write) every newer item is offered for
// information only; no package tool is ever run on a downloaded file.
//
// The staged folder must hold "build-info.json" ({"build": "43", "version":
// "1.5"}) beside the program; the archive's top level is the new folder's
// contents.

#include "Brimtone/Updates/UpdateFramework.hpp"

#include <QPointer>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <thread>

class QNetworkAccessManager;
class QNetworkReply;

namespace brimtone {

class Downloader;
class Scheduler;
class ScheduledTask;
class UpdateDefaults;
struct AppcastItem;

// Where the running application is installed and who manages it.
struct Installation {
    enum class Kind { perUser, systemManaged };
    QString folder;      // the folder the program runs from
    QString program;     // the program's file name inside it
    Kind kind = Kind::systemManaged;

    // The running application's installation.
    static Installation current();
    // Decides the kind of the installation in `folder`.
    static Kind kindOf(const QString& folder);
};

// Starts the installed program again and ends this one.
class Relauncher {
public:
    virtual ~Relauncher() = default;
    // Starts `program` detached; false with a description when it cannot.
    virtual bool launch(const QString& program, QString* error) = 0;
    virtual void quit() = 0;
};

class ProcessRelauncher final : public Relauncher {
public:
    // The option, followed by this process's id, that the new program is
    // started with: it waits for this process to end before it takes the
    // application's bus name.
    static constexpr char afterOption[] = "relaunch-after";

    bool launch(const QString& program, QString* error) override;
    void quit() override;
};

class LinuxUpdateFramework final : public UpdateFramework {
    Q_OBJECT
public:
    struct Options {
        Installation installation;
        QString workFolder;      // the archive and partial downloads (a cache folder)
        QString architecture;    // QSysInfo::buildCpuArchitecture() unless given
        std::chrono::milliseconds feedTimeout{30'000};
        std::chrono::milliseconds archiveTimeout{60'000};
        std::chrono::hours checkInterval{24};
    };

    static inline const QString automaticChecksKey = QStringLiteral("updater.automaticChecks");
    static inline const QString automaticallyUpdateKey = QStringLiteral("updater.automaticallyUpdate");
    static inline const QString lastCheckKey = QStringLiteral("updater.lastCheckTime");
    static constexpr qint64 feedLimitBytes = 1 << 20;

    LinuxUpdateFramework(Options options, UpdateDefaults& defaults, Scheduler& scheduler,
                         std::unique_ptr<Relauncher> relauncher);
    ~LinuxUpdateFramework() override;

    void setUserDriver(UpdateUserDriver* driver) override;
    void setFeedAddress(std::function<QString()> address) override;
    void setAutomaticallyDownloads(bool) override {}  // the engine answers every found update itself
    bool start(QString* error) override;
    bool automaticallyChecks() const override;
    void setAutomaticallyChecks(bool on) override;
    bool canCheckForUpdates() const override { return canCheck_; }
    void checkForUpdates() override;
    void checkForUpdatesInBackground() override;
    std::optional<QDateTime> lastUpdateCheckDate() const override;
    QVariant automaticallyUpdateSetting() const override;

    // The staging folder beside the installed one.
    QString stagingFolder() const;

private:
    void beginCheck(bool userInitiated);
    void feedArrived(QNetworkReply* reply, bool userInitiated);
    void offer(const AppcastItem& item, bool userInitiated);
    void fetchAndStage(const AppcastItem& item);
    void readyToInstall();
    void install();
    void fail(const QString& message);
    void endCycle();
    void setCanCheck(bool value);
    void scheduleNextCheck();
    bool stagedBuildIs(long long build) const;

    Options options_;
    UpdateDefaults& defaults_;
    Scheduler& scheduler_;
    std::unique_ptr<Relauncher> relauncher_;
    std::unique_ptr<Downloader> downloader_;
    std::unique_ptr<QNetworkAccessManager> network_;
    UpdateUserDriver* driver_ = nullptr;
    std::function<QString()> feedAddress_;
    bool canCheck_ = true;
    bool started_ = false;
    std::shared_ptr<AppcastItem> offered_;
    std::unique_ptr<ScheduledTask> nextCheck_;
    std::jthread worker_;
};

}  // namespace brimtone
