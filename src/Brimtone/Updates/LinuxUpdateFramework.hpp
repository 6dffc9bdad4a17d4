#pragma once
// The update framework of a Linux build. It reads the channel's feed, picks
// the newest item for this build and CPU, fetches its archive through the
// resumable downloader into a folder only this user can write, copies it
// once into sealed memory, checks length and Ed25519 signature of that copy
// before anything is unpacked and unpacks the same copy (so nothing put at its
// path or written into the file after the copy is ever read), safely into a
// staging folder beside the installed one, checks that the staged build is the offered one and newer than ours,
// and installs by one rename and one spawn.
//
// Only a folder of the program's own updates itself: one the user can write,
// outside the trees packages own, that carries the program's build-info.json
// and holds nothing that file does not list. Everything else (a package
// under /usr, a shared bin folder, a build tree, a folder with anything
// foreign in it) is offered for information only; no package tool is ever
// run on a downloaded file.
//
// build-info.json ({"id": "com.brimtone.Brimtone", "build": "43",
// "version": "1.5", "files": ["brimtone", "build-info.json", ...]}) lists
// every file the folder holds. A release archive's top level is the new
// folder's contents, and the new folder must be such a folder too.
//
// An archive is unpacked into a private work folder beside the installed one
// and takes the staged name only once it is whole and checked; a record in
// the work folder (the cache) says which build was staged. A staged folder
// without that record, or a leftover work folder, is what an interrupted
// unpack left: it is discarded at launch.

#include "Brimtone/Updates/UpdateFramework.hpp"

#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace brimtone {

namespace Http {
class Client;
struct Reply;
}  // namespace Http
class Downloader;
class Scheduler;
class ScheduledTask;
class UpdateDefaults;
struct AppcastItem;

// Where the running application is installed and who manages it.
struct Installation {
    enum class Kind { perUser, systemManaged };
    QString folder;   // the folder the program runs from
    QString program;  // the program's file name inside it
    Kind kind = Kind::systemManaged;

    // The file that marks a folder of the program's own and lists its files.
    static inline const QString infoFileName = QStringLiteral("build-info.json");
    static constexpr char ownID[] = "com.brimtone.Brimtone";

    // The running application's installation.
    static Installation current();
    // The installation of `program` in `folder`.
    static Installation at(const QString& folder, const QString& program);
    // Whether the program may replace `folder` by a new version of itself:
    // perUser only for a writable folder of its own (see above).
    static Kind kindOf(const QString& folder, const QString& program);
    // Whether `folder` carries the program's own build-info.json, listing
    // `program`, and holds nothing that file does not list.
    static bool isOwnFolder(const QString& folder, const QString& program);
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
        QString workFolder;    // the archive and partial downloads (a cache folder, kept 0700)
        QString architecture;  // QSysInfo::buildCpuArchitecture() unless given
        std::chrono::milliseconds feedTimeout{30'000};
        std::chrono::milliseconds archiveTimeout{60'000};
        std::chrono::hours checkInterval{24};
        // Runs on the download's thread between the signature check and the
        // unpacking, with the archive's path; tests change what lies there.
        std::function<void(const QString& archive)> signatureChecked;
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
    // The record of the build staged there, in the work folder.
    QString stagedRecord() const;
    // The name pattern of the private folders an archive is unpacked into.
    QString unpackPattern() const;

private:
    void beginCheck(bool userInitiated);
    void feedArrived(const Http::Reply& reply, bool userInitiated);
    void offer(const AppcastItem& item, bool userInitiated);
    void fetchAndStage(const AppcastItem& item);
    void readyToInstall();
    void install();
    void fail(const QString& message);
    void endCycle();
    void setCanCheck(bool value);
    void scheduleNextCheck();
    bool stagedBuildIs(long long build) const;
    void discardUnfinished();

    Options options_;
    UpdateDefaults& defaults_;
    Scheduler& scheduler_;
    std::unique_ptr<Relauncher> relauncher_;
    std::unique_ptr<Downloader> downloader_;
    std::unique_ptr<Http::Client> network_;
    UpdateUserDriver* driver_ = nullptr;
    std::function<QString()> feedAddress_;
    bool canCheck_ = true;
    bool started_ = false;
    std::shared_ptr<AppcastItem> offered_;
    std::unique_ptr<ScheduledTask> nextCheck_;
    std::jthread worker_;
};

}  // namespace brimtone
