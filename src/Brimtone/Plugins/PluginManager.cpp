/*
 * Drives the plug-in manager. A feed check repeats on a schedule and fills offers_. An install
 * runs as a Job through run, startWork, download with retries and unpack off the main thread; the
 * result is then either moved into place by finish or staged until host applications quit. jobs_
 * holds at most one job per item id, staged_ holds unpacked updates that wait for hosts, and
 * receipts_ records installed versions and is saved to the support folder. HostWatch's quit signal
 * leads to installStaged, which installs every staged update once no host runs.
 */
#include "Brimtone/Plugins/PluginManager.hpp"

#include "Brimtone/Platform/SafeArchive.hpp"
#include "Brimtone/Platform/SecureAddress.hpp"
#include "Brimtone/Plugins/PlacementSwap.hpp"
#include "Brimtone/Plugins/PluginBuildInfo.hpp"
#include "Brimtone/Updates/UpdateDefaults.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brimtone {

using namespace std::chrono_literals;

namespace {

constexpr auto firstCheckDelay = 6s;
constexpr auto checkInterval = 6h;
constexpr auto feedTimeout = 30s;
// The offers are read whole into memory; a larger body fails the check.
constexpr qint64 feedLimitBytes = 1 << 20;
// An install checks the feed first when the last good check is older.
constexpr qint64 offerFreshnessSeconds = 3600;
constexpr int lastDownloadAttempt = 4;  // five attempts, waits of 2, 4, 8 and 16 s
// After a failed attempt n the wait is firstRetryWait × 2^n: 2, 4, 8 and 16 s for n = 0 to 3.
constexpr auto firstRetryWait = 2s;

QString notAvailable(const PluginItem& item) {
    return item.name + QString::fromUtf8(" isn't available on your update channel yet.");
}

// The files are in place (or gone) as asked; only the note of it is not.
QString couldNotSaveReceipts(const QString& reason) {
    return "Couldn’t save the list of installed plug-ins: " + reason;
}

}  // namespace

// One install in progress for one item, a child of the manager and deleted later by unpacked or
// endJob. Every continuation checks cancelled and stops when it is set; a job in the unpacking
// stage is not ended by cancel but when its background work returns.
class PluginManager::Job : public QObject {
public:
    // Only the checks off the main thread outlive a cancellation.
    enum class Stage { waiting, unpacking };

    Job(const PluginItem& entry, QObject* parent) : QObject(parent), item(entry) {}

    PluginItem item;
    Stage stage = Stage::waiting;
    bool cancelled = false;
    std::optional<PluginOffer> offer;
    QString workFolder;  // set once it may hold files of this job
    // Set while a download runs and cleared when it finishes, so a cancel never calls a download
    // that has already finished.
    PluginDownloads::Cancel cancelDownload;
    // Holds the scheduled wait before the next download attempt.
    std::unique_ptr<ScheduledTask> retry;
};

PluginManager::PluginManager(PluginEnvironment environment, QObject* parent)
    : QObject(parent), env_(std::move(environment)), hosts_(env_.makeHostWatch()) {
    // A missing setting counts as on.
    keepsUpToDate_ = env_.defaults->boolean(keepsUpToDateKey).value_or(true);
    receipts_ = PluginReceipts::load(env_.supportFolder);
    // Hosts are watched only while an update is staged.
    connect(hosts_.get(), &HostWatch::quit, this, &PluginManager::installStaged);
}

// Downloads still running are cancelled; the jobs themselves are QObject children and are deleted
// with the manager.
PluginManager::~PluginManager() {
    for (auto& [id, job] : jobs_)
        if (job->cancelDownload) job->cancelDownload();
}

// Looks in the environment's catalogue, not in PluginItem::all().
const PluginItem* PluginManager::item(const QString& id) const {
    for (const PluginItem& entry : env_.catalogue)
        if (entry.id == id) return &entry;
    return nullptr;
}

// ---- Feed -----------------------------------------------------------------

void PluginManager::start() {
    // Only the first call removes leftovers and starts the check cycle.
    if (started_) return;
    started_ = true;
    removeLeftovers();
    nextCheck_ = env_.scheduler->after(firstCheckDelay, [this] { checkPeriodically(); });
}

// The next check is due a fixed time after the end of the previous one.
void PluginManager::checkPeriodically() {
    // The reschedule is a waiter that checkEnded runs after a good or a failed check alike, so a
    // failure still leads to the next check after checkInterval.
    refreshThen(this, [this] { nextCheck_ = env_.scheduler->after(checkInterval, [this] { checkPeriodically(); }); });
}

// The names in use are the folders of running jobs and of staged updates (the parent of each
// staged contents folder, e.g. "pitchline-11"). Every other entry under the downloads folder,
// hidden ones included, is deleted, and a symlink is removed as a link rather than followed.
void PluginManager::removeLeftovers() {
    // Nothing staged survives a launch, so unpacked updates from earlier runs
    // would otherwise stay on disk for good.
    QDir downloads(QDir(env_.supportFolder).filePath(downloadsFolderName));
    QSet<QString> inUse;
    for (auto& [id, job] : jobs_)
        if (!job->workFolder.isEmpty()) inUse.insert(QFileInfo(job->workFolder).fileName());
    for (auto& [id, entry] : staged_) inUse.insert(QFileInfo(QFileInfo(entry.folder).path()).fileName());
    for (const QString& name :
         downloads.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        if (!inUse.contains(name)) {
            QFileInfo info(downloads.filePath(name));
            if (info.isDir() && !info.isSymLink()) QDir(info.filePath()).removeRecursively();
            else QFile::remove(info.filePath());
        }
}

// Starts a check with no waiter, unless a check is already running.
void PluginManager::refresh() { refreshThen(nullptr, {}); }

void PluginManager::refreshThen(QObject* context, std::function<void()> done) {
    // An install that needs the feed joins a running check instead of
    // dropping it, so it sees the offers that check brings.
    if (done) checkWaiters_.emplace_back(context, std::move(done));
    if (isChecking_) return;
    isChecking_ = true;
    emit isCheckingChanged();
    // checkEnded takes the outcome, clears isChecking_ and runs the waiters.
    fetchOffers([this](std::variant<PluginOffers, QString> outcome) { checkEnded(std::move(outcome)); });
}

void PluginManager::checkEnded(std::variant<PluginOffers, QString> outcome) {
    if (auto* offers = std::get_if<PluginOffers>(&outcome)) {
        // Offers are replaced only when they differ, so offersChanged fires only on a real change;
        // lastCheck_ moves only on a good check.
        if (offers_ != *offers) {
            offers_ = std::move(*offers);
            emit offersChanged();
        }
        lastCheck_ = env_.now();
        emit lastCheckChanged();
        if (checkFailed_) {
            checkFailed_ = false;
            emit checkFailedChanged();
        }
        // With automatic updates on, each good check starts updates for installed items that have
        // a newer offer.
        if (keepsUpToDate_) updateInstalled();
    } else if (!checkFailed_) {
        checkFailed_ = true;
        emit checkFailedChanged();
    }
    isChecking_ = false;
    emit isCheckingChanged();
    // The waiters are taken out before any of them runs, so one that calls refreshThen again joins
    // the next check instead of this list.
    auto waiters = std::move(checkWaiters_);
    checkWaiters_.clear();
    for (auto& [context, done] : waiters)
        if (context) done();
}

// A bad or disallowed address fails on the next event loop turn, so done is never called inside
// the caller. The reply is checked in order: a missing body (reported as too large), no HTTP
// status (a transport error), a status other than 200, an unfinished transfer; only then is the
// body parsed.
void PluginManager::fetchOffers(std::function<void(std::variant<PluginOffers, QString>)> done) {
    QUrl address = env_.feedAddress ? env_.feedAddress() : QUrl();
    if (!address.isValid() || !SecureAddress::isAllowed(address)) {
        QTimer::singleShot(0, this, [done] { done(QStringLiteral("bad address")); });
        return;
    }
    Http::Request request;
    request.url = address;
    request.redirects = Http::Redirects::noLessSafe;
    request.transferTimeout = feedTimeout;
    network_.fetch(std::move(request), feedLimitBytes, this, [done](const Http::Reply& reply) {
        if (!reply.body) return done(QStringLiteral("the feed is too large"));
        const int status = reply.result.status;
        if (status == 0) return done(reply.result.error);
        if (status != 200) return done(QStringLiteral("status %1").arg(status));
        if (reply.result.ending != Http::Ending::finished) return done(reply.result.error);
        done(parsePluginFeed(*reply.body));
    });
}

void PluginManager::setKeepsUpToDate(bool value) {
    // The setting is saved even when unchanged, and turning it on starts updates at once from the
    // offers already known.
    env_.defaults->setValue(keepsUpToDateKey, value);
    if (keepsUpToDate_ != value) {
        keepsUpToDate_ = value;
        emit keepsUpToDateChanged();
    }
    if (value) updateInstalled();
}

// ---- Status ---------------------------------------------------------------

QString PluginManager::target(const PluginItem::Placement& placement) const {
    // E.g. a data placement with dataRoot "/d" and destination "Brimtone
    // Stemdeck/Models/Stems.model" gives "/d/Brimtone Stemdeck/Models/Stems.model".
    const QString& root = placement.root == PluginItem::Root::home ? env_.homeRoot : env_.dataRoot;
    return QDir(root).filePath(placement.destination);
}

// E.g. item "pitchline" with offer build 11 gives downloadsFolderName/pitchline-11 under the
// support folder, so each build downloads into its own folder.
QString PluginManager::workFolder(const PluginItem& item, const PluginOffer& offer) const {
    return QDir(env_.supportFolder)
        .filePath(QString(downloadsFolderName) + "/" + item.id + "-" + QString::number(offer.build));
}

bool PluginManager::isInstalled(const PluginItem& item) const {
    // Only the presence of the first placement decides; no receipt is needed.
    return QFileInfo::exists(target(item.placements.front()));
}

std::optional<PluginOffer> PluginManager::usableOffer(const QString& id) const {
    auto found = offers_.find(id);
    // An offer that does not run on this system counts as none.
    if (found == offers_.end() || !found->second.runsHere(env_.system)) return std::nullopt;
    return found->second;
}

std::optional<PluginReceipts::Receipt> PluginManager::receipt(const QString& id) const {
    auto found = receipts_.find(id);
    if (found == receipts_.end()) return std::nullopt;
    return found->second;
}

// The cases are checked in order: a system below the item's minimum; then installed, where an
// offer whose build exceeds the receipt's (0 without a receipt) is an update; then not installed,
// which counts as installable until a check has ended without an offer. E.g. receipt build 10 with
// offer 11 gives UpdateAvailable, and so does no receipt with offer build 1, since 1 > 0.
PluginInstallStatus PluginManager::status(const PluginItem& item) const {
    if (env_.system < item.minimumSystem)
        return PluginStatus::Unavailable{"Needs glibc " + item.minimumSystem.text() + " or later"};
    auto offer = usableOffer(item.id);
    auto installed = receipt(item.id);
    if (isInstalled(item)) {
        std::optional<QString> version;
        if (installed) version = installed->version;
        if (offer && offer->build > (installed ? installed->build : 0))
            return PluginStatus::UpdateAvailable{version, offer->version};
        return PluginStatus::Installed{version};
    }
    if (offer || lastCheck_.isNull()) return PluginStatus::NotInstalled{};
    return PluginStatus::Unavailable{"Not available on your update channel yet"};
}

PluginWorkPhase PluginManager::phase(const PluginItem& item) const {
    auto found = phases_.find(item.id);
    return found == phases_.end() ? PluginWorkPhase{} : found->second;
}

void PluginManager::setPhase(const QString& id, PluginWorkPhase phase) {
    auto found = phases_.find(id);
    // An equal phase emits nothing, so repeated progress values cause no signal.
    if (found != phases_.end() && found->second == phase) return;
    phases_[id] = std::move(phase);
    emit phaseChanged(id);
}

void PluginManager::setJustInstalled(const QString& id, bool member) {
    // Emits only when membership actually changes.
    if (justInstalled_.contains(id) == member) return;
    if (member) justInstalled_.insert(id);
    else justInstalled_.remove(id);
    emit justInstalledChanged();
}

void PluginManager::raiseRevision() {
    ++revision_;
    emit revisionChanged();
}

QStringList PluginManager::runningHosts() const { return hosts_->running(); }

// ---- Install pipeline -----------------------------------------------------

void PluginManager::updateInstalled() {
    for (const PluginItem& entry : env_.catalogue) {
        // Items already in a job or staged are skipped, so one check never starts a second install
        // of the same item.
        if (jobs_.contains(entry.id) || staged_.contains(entry.id)) continue;
        if (std::holds_alternative<PluginStatus::UpdateAvailable>(status(entry))) install(entry, true);
    }
}

// Needed items go first: each one that has an update, and on a manual install each missing one, in
// turn through their own needs. A needed id missing from the catalogue, or above this system, is
// skipped. The job starts on the next event loop turn with the job as timer context, so deleting
// the job before then drops the start.
void PluginManager::install(const PluginItem& entry, bool automatic) {
    if (jobs_.contains(entry.id)) return;
    for (const QString& neededId : entry.needs) {
        const PluginItem* needed = item(neededId);
        if (!needed || env_.system < needed->minimumSystem) continue;
        PluginInstallStatus neededStatus = status(*needed);
        bool hasUpdate = std::holds_alternative<PluginStatus::UpdateAvailable>(neededStatus);
        // An automatic update never installs what the user does not have:
        // they may have moved it to the Trash on purpose.
        bool missing = std::holds_alternative<PluginStatus::NotInstalled>(neededStatus);
        if (hasUpdate || (missing && !automatic)) install(*needed, automatic);
    }
    // A manual install clears the just-installed mark at once; finish sets it again.
    if (!automatic) setJustInstalled(entry.id, false);
    auto offer = offers_.find(entry.id);
    // The expected size is the offer's size, or 0 while no offer is known.
    setPhase(entry.id, PluginPhase::Downloading{0, offer == offers_.end() ? 0 : offer->second.size});
    auto* job = new Job(entry, this);
    jobs_[entry.id] = job;
    QTimer::singleShot(0, job, [this, job] { run(job); });
}

void PluginManager::run(Job* job) {
    // Missing offers, or a last good check more than an hour old (e.g. 3601 s ago), lead to a
    // fresh check before the job reads the offers.
    bool stale = lastCheck_.isNull() || lastCheck_.secsTo(env_.now()) > offerFreshnessSeconds;
    if (!offers_.contains(job->item.id) || stale) {
        refreshThen(job, [this, job] { startWork(job); });
    } else {
        startWork(job);
    }
}

void PluginManager::startWork(Job* job) {
    if (job->cancelled) return;
    // The offer is read only now, because the check that was just waited for may have changed it
    // or removed it.
    job->offer = usableOffer(job->item.id);
    if (!job->offer) return endJob(job, notAvailable(job->item));
    job->workFolder = workFolder(job->item, *job->offer);
    const QString downloads = QFileInfo(job->workFolder).path();
    // Creates the parent of the downloads folder, then the downloads folder and the work folder as
    // private folders; any failure ends the job with the work folder's path in the message.
    if (!QDir().mkpath(QFileInfo(downloads).path()) || !SafeArchive::makePrivateFolder(downloads) ||
        !SafeArchive::makePrivateFolder(job->workFolder))
        return endJob(job, "Couldn’t create the folder " + QDir::toNativeSeparators(job->workFolder) + ".");
    download(job, 0);
}

void PluginManager::download(Job* job, int attempt) {
    if (job->cancelled) return;
    const PluginOffer& offer = *job->offer;
    // Callbacks may outlive the job; the QPointer turns null once it is deleted, and they stop
    // then.
    QPointer<Job> guard(job);
    auto progress = [this, guard, size = offer.size](qint64 received, qint64 total) {
        // Progress that arrives after the phase has moved on, e.g. to Installing, is dropped; a
        // reported total of 0 or less falls back to the offer's size.
        if (!guard || !std::holds_alternative<PluginPhase::Downloading>(phase(guard->item))) return;
        setPhase(guard->item.id, PluginPhase::Downloading{received, total > 0 ? total : size});
    };
    auto finished = [this, guard, attempt](std::optional<PluginDownloadFailure> failure) {
        if (!guard || guard->cancelled) return;
        guard->cancelDownload = nullptr;
        if (!failure) return unpack(guard);
        // A retryable failure schedules attempt + 1 after 2 s × 2^attempt, and attempt 4 is the
        // last, so attempts 0 to 4 make five tries.
        if (failure->retryable && attempt != lastDownloadAttempt) {
            guard->retry = env_.scheduler->after(firstRetryWait * (1 << attempt), [this, guard, attempt] {
                if (guard) download(guard, attempt + 1);
            });
            return;
        }
        endJob(guard, failure->message);
    };
    QString archive = QDir(job->workFolder).filePath("download.zip");
    // The returned function cancels this download; finished clears it.
    job->cancelDownload = env_.downloads->fetch(offer.url, archive, offer.size, progress, finished);
}

void PluginManager::unpack(Job* job) {
    // The stage changes before the background work starts, so cancel will not end the job while
    // the worker thread may still write into contents.
    job->stage = Job::Stage::unpacking;
    setPhase(job->item.id, PluginPhase::Installing{});
    QString archive = QDir(job->workFolder).filePath("download.zip");
    QString contents = QDir(job->workFolder).filePath("contents");
    QStringList expected;
    for (const auto& placement : job->item.placements) expected << placement.archived;
    // The newer of our receipt and the installed item's own word is the floor:
    // a receipt may be missing (never written, or set aside unreadable) or
    // behind what another data folder installed since. A signed older build
    // never replaces what is there.
    std::optional<long long> installedBuild =
        PluginBuildInfo::installedBuild(target(job->item.placements.front()), job->item);
    // E.g. receipt build 12 with file build 11 gives a floor of 12, and receipt 10 with file 11
    // gives 11.
    if (auto installed = receipt(job->item.id); installed && (!installedBuild || installed->build > *installedBuild))
        installedBuild = installed->build;
    // Everything the worker needs is captured by value, so the worker thread never reads the job.
    auto work = [archives = env_.archives, archive, contents, expected, item = job->item, offer = *job->offer,
                 installedBuild]() -> std::optional<QString> {
        // One copy, checked and then unpacked; a byte more than offered is
        // enough to refuse a longer file.
        SafeArchive::OpenArchive opened(archive, SafeArchive::limitFor(offer.size));
        if (opened.fd < 0) return qt_error_string(errno);
        if (auto problem = archives->verify(opened.fd, offer)) return problem->message;
        if (auto problem = archives->unpack(opened.fd, contents)) return problem->message;
        // A name counts as present when it exists or is a symlink, even a dangling one.
        for (const QString& name : expected)
            if (!QFileInfo(QDir(contents).filePath(name)).exists() &&
                !QFileInfo(QDir(contents).filePath(name)).isSymLink())
                return "The download is missing " + name + ".";
        if (auto problem = PluginBuildInfo::check(contents, item, offer, installedBuild)) return problem->message;
        // Keeping build-info.json in the placement lets installedBuild find this build after the
        // install.
        if (!PluginBuildInfo::keepWithItem(contents, item)) return SafeArchive::unpackFailedMessage();
        return std::nullopt;
    };
    // The watcher and its connection belong to the job, so the result is delivered only while the
    // job exists.
    auto* watcher = new QFutureWatcher<std::optional<QString>>(job);
    connect(watcher, &QFutureWatcherBase::finished, job, [this, job, watcher] {
        watcher->deleteLater();
        unpacked(job, watcher->result());
    });
    watcher->setFuture(QtConcurrent::run(work));
}

void PluginManager::unpacked(Job* job, std::optional<QString> failure) {
    // A failure ends the job and shows the failure, even when the job was cancelled while
    // unpacking.
    if (failure) return endJob(job, failure);
    QFile::remove(QDir(job->workFolder).filePath("download.zip"));
    if (job->cancelled) return endJob(job, std::nullopt);
    QString contents = QDir(job->workFolder).filePath("contents");
    QStringList hosts = runningHosts();
    // With the item installed and a host running, the contents wait in staged_ and the host watch
    // starts; otherwise they move in at once. In both cases the job ends here, and the work folder
    // stays until finish or cancel deals with it.
    if (isInstalled(job->item) && !hosts.isEmpty()) {
        staged_[job->item.id] = {*job->offer, contents};
        setPhase(job->item.id, PluginPhase::Waiting{hosts});
        hosts_->watch();
    } else {
        finish(job->item, *job->offer, contents);
    }
    jobs_.erase(job->item.id);
    job->deleteLater();
}

// Ends a job that did not reach its files' place: a failure, or with none a
// cancellation. Nothing of its download is kept.
void PluginManager::endJob(Job* job, std::optional<QString> failure) {
    if (!job->workFolder.isEmpty()) QDir(job->workFolder).removeRecursively();
    jobs_.erase(job->item.id);
    // Marking the job cancelled stops any callback still queued for it.
    job->cancelled = true;
    job->deleteLater();
    // The phase is set after the job has left jobs_, so an install called from a phaseChanged
    // handler is not turned away as a duplicate.
    if (failure) setPhase(job->item.id, PluginPhase::Failed{*failure});
    else setPhase(job->item.id, PluginPhase::Idle{});
}

// All placements move in as one step through replaceAll. On failure the downloaded folder stays
// and the phase shows the error. On success the whole work folder (the parent of contents) is
// deleted and the receipt records version, build and time. A receipt that cannot be saved leaves
// the install done but shows an error phase.
void PluginManager::finish(const PluginItem& entry, const PluginOffer& offer, const QString& folder) {
    setPhase(entry.id, PluginPhase::Installing{});
    std::vector<PlacementSwap::Move> moves;
    for (const auto& placement : entry.placements)
        moves.push_back({QDir(folder).filePath(placement.archived), target(placement)});
    if (auto error = PlacementSwap::replaceAll(moves)) {
        setPhase(entry.id, PluginPhase::Failed{"Couldn’t install " + entry.name + ": " + *error});
        return;
    }
    QDir(QFileInfo(folder).path()).removeRecursively();
    receipts_[entry.id] = {offer.version, offer.build, env_.now()};
    const auto unsaved = PluginReceipts::save(env_.supportFolder, receipts_);
    raiseRevision();
    setJustInstalled(entry.id, true);
    if (unsaved) setPhase(entry.id, PluginPhase::Failed{couldNotSaveReceipts(*unsaved)});
    else setPhase(entry.id, PluginPhase::Idle{});
}

void PluginManager::installStaged() {
    if (staged_.empty()) return;
    // A quit while another host still runs only restarts the watch.
    if (!runningHosts().isEmpty()) {
        hosts_->watch();
        return;
    }
    // Every staged update whose id is in the catalogue is finished; erase returns the next entry,
    // so the loop carries on past the one it removed, and ids missing from the catalogue stay
    // staged.
    for (auto entry = staged_.begin(); entry != staged_.end();) {
        const PluginItem* staged = item(entry->first);
        if (!staged) {
            ++entry;
            continue;
        }
        Staged update = std::move(entry->second);
        entry = staged_.erase(entry);
        finish(*staged, update.offer, update.folder);
    }
}

// Installs a staged update even while hosts run; does nothing when the item has nothing staged.
void PluginManager::installNow(const PluginItem& entry) {
    auto found = staged_.find(entry.id);
    if (found == staged_.end()) return;
    Staged update = std::move(found->second);
    staged_.erase(found);
    finish(entry, update.offer, update.folder);
}

void PluginManager::cancel(const PluginItem& entry) {
    if (auto found = jobs_.find(entry.id); found != jobs_.end()) {
        Job* job = found->second;
        job->cancelled = true;
        // exchange clears the callback before calling it, so it runs at most once.
        if (job->cancelDownload) std::exchange(job->cancelDownload, nullptr)();
        // The checks off the main thread run on; the job ends when they return.
        if (job->stage != Job::Stage::unpacking) endJob(job, std::nullopt);
        return;
    }
    if (auto found = staged_.find(entry.id); found != staged_.end()) {
        // Only the contents folder is deleted; its parent work folder stays until removeLeftovers
        // runs.
        QDir(found->second.folder).removeRecursively();
        staged_.erase(found);
        setPhase(entry.id, PluginPhase::Idle{});
    }
}

void PluginManager::remove(const PluginItem& entry) {
    // Refused while a job for the item runs.
    if (jobs_.contains(entry.id)) return;
    cancel(entry);
    QStringList failed;
    for (const auto& placement : entry.placements) {
        QString path = target(placement);
        QFileInfo info(path);
        // A dangling symlink at a placement is trashed too.
        if (!info.exists() && !info.isSymLink()) continue;
        if (!env_.desktop->moveToTrash(path)) failed << placement.archived;
    }
    // The receipt is dropped even when a placement could not be trashed; a trash failure is
    // reported ahead of a save failure.
    receipts_.erase(entry.id);
    const auto unsaved = PluginReceipts::save(env_.supportFolder, receipts_);
    raiseRevision();
    setJustInstalled(entry.id, false);
    if (!failed.isEmpty())
        setPhase(entry.id, PluginPhase::Failed{"Couldn’t move " + failed.join(", ") + " to the Trash."});
    else if (unsaved) setPhase(entry.id, PluginPhase::Failed{couldNotSaveReceipts(*unsaved)});
    else setPhase(entry.id, PluginPhase::Idle{});
}

void PluginManager::revealInFolder(const PluginItem& entry) {
    QStringList present;
    // Only existing placements are revealed; with none, nothing happens.
    for (const auto& placement : entry.placements)
        if (QFileInfo::exists(target(placement))) present << target(placement);
    if (!present.isEmpty()) env_.desktop->reveal(present);
}

}  // namespace brimtone
