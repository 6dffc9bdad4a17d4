#pragma once
// The update engine: keeps the application up to date through an update
// framework and takes over everything the user sees. It gives the framework
// the feed of the chosen channel, decides how a found update proceeds,
// folds the framework's callbacks into one observable phase, holds the notes
// to show and restarts into a downloaded update. Main thread only.

#include "Brimtone/Updates/ReleaseChannel.hpp"
#include "Brimtone/Updates/UpdateFramework.hpp"
#include "Brimtone/Updates/UpdatePhase.hpp"
#include "Brimtone/Updates/WhatsNew.hpp"

#include <QList>
#include <QObject>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace brimtone {

class Scheduler;
class ScheduledTask;
class UpdateDefaults;

class Updater final : public QObject, private UpdateUserDriver {
    Q_OBJECT
public:
    using Phase = UpdatePhase;
    using Release = UpdateRelease;

    // What the engine asks of the rest of the application.
    struct Hooks {
        std::function<void(const QUrl&)> openURL;  // the desktop's handler when unset
        std::function<void()> channelChanged;      // refreshes the plug-in offers
        std::function<void()> activateApplication;
        std::function<std::optional<QByteArray>()> shippedNotes = &WhatsNew::shippedNotes;
        std::function<void(const QString&)> log;  // the system log when unset
    };

    static inline const QString downloadsInBackgroundKey = QStringLiteral("downloadUpdatesInBackground");
    static inline const QString legacyReopenKey = QStringLiteral("reopenAfterUpdate");

    Updater(std::unique_ptr<UpdateFramework> framework, UpdateDefaults& defaults, Scheduler& scheduler, Hooks hooks);
    ~Updater() override;

    const Phase& phase() const { return phase_; }
    const std::optional<WhatsNew>& whatsNew() const { return whatsNew_; }
    void clearWhatsNew();
    bool canCheckForUpdates() const { return canCheck_; }
    ReleaseChannel channel() const { return channel_; }
    void setChannel(ReleaseChannel channel);
    bool automaticallyChecks() const;
    void setAutomaticallyChecks(bool on);
    bool automaticallyDownloads() const;
    void setAutomaticallyDownloads(bool on);
    UpdateFramework& framework() { return *framework_; }
    // The defaults the engine keeps its choices in; the channel badge reads them.
    UpdateDefaults& defaults() const { return defaults_; }
    // Whether restartToUpdate() would restart now: callers save the file list
    // for the restart only then.
    bool canRestartToUpdate() const;

    void checkForUpdates();
    void showWhatsNew();
    void download();
    void restartToUpdate();
    void showWhatsNewAfterUpdate();

    // The update feed of the stored channel.
    QString feedAddress() const;
    // File paths an earlier version left for reopening after its restart;
    // the key is removed, paths of files that are gone are dropped.
    static QList<QUrl> takeFilesFromLegacyRestart(UpdateDefaults& defaults);

    static constexpr std::chrono::milliseconds upToDateShown{4000};
    static constexpr std::chrono::milliseconds failureShown{6000};
    static constexpr std::chrono::milliseconds restartDelay{700};
    static constexpr std::chrono::milliseconds firstCheckDelay{2000};

signals:
    void phaseChanged();
    void whatsNewChanged();
    void canCheckForUpdatesChanged();
    void channelChanged();
    void automaticallyChecksChanged();
    void automaticallyDownloadsChanged();

private:
    // UpdateUserDriver
    void permissionRequested(const std::function<void(bool)>& answer) override;
    void userInitiatedCheckStarted() override;
    void updateFound(const UpdateItem& item, UpdateState state, UpdateReply reply) override;
    void updateNotFound(const QString& error, const Acknowledgement& acknowledge) override;
    void updaterError(const QString& error, const Acknowledgement& acknowledge) override;
    void downloadStarted() override;
    void expectedContentLength(std::uint64_t bytes) override;
    void dataReceived(std::uint64_t bytes) override;
    void extractionStarted() override;
    void readyToInstall(UpdateReply reply) override;
    void installing() override;
    void installedAndRelaunched(const Acknowledgement& acknowledge) override;
    void updateInFocus() override;
    void dismissUpdateCycle() override;

    void show(Phase phase, std::optional<std::chrono::milliseconds> clearAfter = std::nullopt);
    void setPhase(Phase phase);
    void setWhatsNew(std::optional<WhatsNew> notes);
    void answer(UpdateChoice choice);
    void republishProgress();
    Release releaseFrom(const UpdateItem& item) const;

    std::unique_ptr<UpdateFramework> framework_;
    UpdateDefaults& defaults_;
    Scheduler& scheduler_;
    Hooks hooks_;

    Phase phase_;
    std::optional<WhatsNew> whatsNew_;
    bool canCheck_ = false;
    ReleaseChannel channel_ = ReleaseChannel::beta;
    UpdateReply reply_;
    std::uint64_t received_ = 0;
    std::uint64_t expected_ = 0;
    bool userAsked_ = false;
    std::unique_ptr<ScheduledTask> clearing_;
    std::unique_ptr<ScheduledTask> firstCheck_;
    std::unique_ptr<ScheduledTask> restart_;
    std::optional<WhatsNew> afterUpdate_;
};

}  // namespace brimtone
