#pragma once
// Installs, updates and removes the maker's plug-ins from the signed offer
// feed, waiting for music hosts to quit before it replaces files they may
// hold. Confined to the main thread; each install runs as a job of steps
// (feed check, download with retries, checks off the main thread, staging or
// moving into place).

#include "Brimtone/Platform/HttpClient.hpp"
#include "Brimtone/Platform/Scheduler.hpp"
#include "Brimtone/Plugins/HostWatch.hpp"
#include "Brimtone/Plugins/PluginItem.hpp"
#include "Brimtone/Plugins/PluginOffer.hpp"
#include "Brimtone/Plugins/PluginReceipts.hpp"
#include "Brimtone/Plugins/PluginServices.hpp"
#include "Brimtone/Plugins/PluginStatus.hpp"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace brimtone {

class UpdateDefaults;

struct PluginEnvironment {
    QString supportFolder;  // receipts and "Plug-in Downloads"
    QString homeRoot;       // root of the plug-in folders (.vst3, .clap)
    QString dataRoot;       // root of data placements (the user's data folder)
    SystemVersion system = SystemVersion::current();
    std::vector<PluginItem> catalogue = PluginItem::all();
    // The current channel's offer feed.
    std::function<QUrl()> feedAddress;
    std::shared_ptr<PluginDownloads> downloads;
    std::shared_ptr<PluginArchives> archives;
    std::shared_ptr<PluginDesktop> desktop = std::make_shared<SystemPluginDesktop>();
    // Both outlive the manager.
    Scheduler* scheduler = nullptr;
    UpdateDefaults* defaults = nullptr;
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
    std::function<std::unique_ptr<HostWatch>()> makeHostWatch = [] { return std::make_unique<ProcHostWatch>(); };
};

class PluginManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isChecking READ isChecking NOTIFY isCheckingChanged)
    Q_PROPERTY(bool checkFailed READ checkFailed NOTIFY checkFailedChanged)
    Q_PROPERTY(QDateTime lastCheck READ lastCheck NOTIFY lastCheckChanged)
    Q_PROPERTY(bool keepsUpToDate READ keepsUpToDate WRITE setKeepsUpToDate NOTIFY keepsUpToDateChanged)
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)

public:
    static constexpr auto downloadsFolderName = "Plug-in Downloads";
    static inline const QString keepsUpToDateKey = QStringLiteral("pluginsKeepUpToDate");

    explicit PluginManager(PluginEnvironment environment, QObject* parent = nullptr);
    ~PluginManager() override;

    const std::vector<PluginItem>& catalogue() const { return env_.catalogue; }
    const PluginItem* item(const QString& id) const;

    // Feed
    const PluginOffers& offers() const { return offers_; }
    bool isChecking() const { return isChecking_; }
    bool checkFailed() const { return checkFailed_; }
    QDateTime lastCheck() const { return lastCheck_; }  // null until a check succeeded
    // The first feed check after 6 s, then 6 h after the end of each check;
    // clears work folders left by earlier runs. A second call does nothing.
    void start();
    // Fetches the feed unless a check is running already.
    void refresh();
    // Runs `done` once the running check (or a new one) has ended.
    void refreshThen(QObject* context, std::function<void()> done);

    bool keepsUpToDate() const { return keepsUpToDate_; }
    // Each assignment is stored, and true starts the automatic updates.
    void setKeepsUpToDate(bool value);

    // Status
    PluginInstallStatus status(const PluginItem& item) const;
    bool isInstalled(const PluginItem& item) const;
    PluginWorkPhase phase(const PluginItem& item) const;
    const QSet<QString>& justInstalled() const { return justInstalled_; }
    int revision() const { return revision_; }
    std::optional<PluginReceipts::Receipt> receipt(const QString& id) const;
    QString target(const PluginItem::Placement& placement) const;
    QString workFolder(const PluginItem& item, const PluginOffer& offer) const;

    // Install pipeline
    void install(const PluginItem& item, bool automatic);
    void updateInstalled();
    bool hasJob(const PluginItem& item) const { return jobs_.contains(item.id); }
    bool isStaged(const PluginItem& item) const { return staged_.contains(item.id); }
    void cancel(const PluginItem& item);
    void installNow(const PluginItem& item);
    void installStaged();
    void remove(const PluginItem& item);
    void revealInFolder(const PluginItem& item);
    QStringList runningHosts() const;

signals:
    void offersChanged();
    void phaseChanged(const QString& id);
    void isCheckingChanged();
    void checkFailedChanged();
    void lastCheckChanged();
    void keepsUpToDateChanged();
    void justInstalledChanged();
    void revisionChanged();

private:
    class Job;
    struct Staged {
        PluginOffer offer;
        QString folder;
    };

    std::optional<PluginOffer> usableOffer(const QString& id) const;
    void setPhase(const QString& id, PluginWorkPhase phase);
    void setJustInstalled(const QString& id, bool member);
    void raiseRevision();
    void checkEnded(std::variant<PluginOffers, QString> outcome);
    void fetchOffers(std::function<void(std::variant<PluginOffers, QString>)> done);

    void run(Job* job);
    void startWork(Job* job);
    void download(Job* job, int attempt);
    void unpack(Job* job);
    void unpacked(Job* job, std::optional<QString> failure);
    void endJob(Job* job, std::optional<QString> failure);
    void finish(const PluginItem& item, const PluginOffer& offer, const QString& folder);
    void removeLeftovers();
    void checkPeriodically();

    PluginEnvironment env_;
    std::unique_ptr<HostWatch> hosts_;
    Http::Client network_;

    PluginOffers offers_;
    std::map<QString, PluginWorkPhase> phases_;
    QDateTime lastCheck_;
    bool checkFailed_ = false;
    bool isChecking_ = false;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> checkWaiters_;
    QSet<QString> justInstalled_;
    bool keepsUpToDate_ = true;
    PluginReceipts::Receipts receipts_;
    int revision_ = 0;
    std::map<QString, Job*> jobs_;
    std::map<QString, Staged> staged_;
    bool started_ = false;
    std::unique_ptr<ScheduledTask> nextCheck_;
};

}  // namespace brimtone
