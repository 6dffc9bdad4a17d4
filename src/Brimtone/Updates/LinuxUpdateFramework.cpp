/*
 * Checks a feed for a newer build, downloads and verifies it, stages it beside the installed
 * folder, then swaps the folders and relaunches. A check runs through beginCheck, feedArrived and
 * offer, and ends at the user driver. An accepted offer starts a worker thread in fetchAndStage.
 * That thread downloads the archive, checks its signature, unpacks it into a temporary folder,
 * checks the build and ownership of what was unpacked, renames it to the staging folder and writes
 * the staged record. Its results come back to the main thread through onMainThread. canCheck_
 * stays false from beginCheck until endCycle, so cycles never overlap, and offered_ ties every
 * driver reply to the cycle it belongs to.
 */
#include "Brimtone/Updates/LinuxUpdateFramework.hpp"

#include "Brimtone/BuildInfo.hpp"
#include "Brimtone/Platform/Downloader.hpp"
#include "Brimtone/Platform/Ed25519.hpp"
#include "Brimtone/Platform/HttpClient.hpp"
#include "Brimtone/Platform/SafeArchive.hpp"
#include "Brimtone/Platform/Scheduler.hpp"
#include "Brimtone/Platform/SecureAddress.hpp"
#include "Brimtone/Updates/AppcastFeed.hpp"
#include "Brimtone/Updates/UpdateDefaults.hpp"
#include "Brimtone/Updates/WhatsNew.hpp"
#include "BrimtoneCore/AtomicFile.hpp"
#include "BrimtoneCore/SignalStack.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonArray>
#include <QProcess>
#include <QSysInfo>

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <stdlib.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace brimtone {

namespace fs = std::filesystem;

namespace {

constexpr int statusOK = 200;

fs::path pathOf(const QString& path) { return fs::path(path.toStdString()); }

// Upper bound passed to readRegularFile for the small JSON files read here: build-info.json and
// the staged record.
constexpr std::size_t infoLimitBytes = 64 * 1024;
// 2^53: every whole number below it is a double of its own.
constexpr double largestWholeDouble = 9'007'199'254'740'992.0;
// Lives in the work folder and is written only after a staged folder is complete.
// discardUnfinished and stagedBuildIs both trust a staged folder only when this record matches it.
const QString stagedRecordName = QStringLiteral("staged.json");

// A small JSON object from a regular file; a link is not followed.
std::optional<QJsonObject> readObject(const QString& path) {
    const auto bytes = readRegularFile(pathOf(path), infoLimitBytes, FileLinks::refuse);
    if (!bytes) return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(bytes.value()));
    // Valid JSON that is an array or a scalar is refused as well, because callers look up keys.
    if (!document.isObject()) return std::nullopt;
    return document.object();
}

std::optional<long long> buildIn(const QJsonObject& info) {
    const QJsonValue build = info.value(QLatin1String("build"));
    // A build stored as a string goes through wholeBuildNumber, the same rule the feed's version
    // element uses.
    if (build.isString()) return wholeBuildNumber(build.toString());
    // A number stored as JSON is a double: only a whole one that a build
    // number can be is taken.
    if (build.isDouble()) {
        const double number = build.toDouble();
        // The test is written as !(x < limit) so that NaN fails too. For example, 43.0 gives 43,
        // 43.5 fails the trunc test, and 1e16 is out of range.
        if (number != std::trunc(number) || !(std::abs(number) < largestWholeDouble)) return std::nullopt;
        return static_cast<long long>(number);
    }
    return std::nullopt;
}

// The build a staged folder says it holds, read from its build-info.json.
std::optional<long long> stagedBuild(const QString& folder) {
    const auto info = readObject(QDir(folder).filePath(Installation::infoFileName));
    // A missing or unreadable info file gives nullopt, which callers never accept as a matching
    // build.
    return info ? buildIn(*info) : std::nullopt;
}

// Asks the file system to put what was written under `folder` (and the
// folder's own entry) on the disk, so that a rename after it never names a
// folder whose files a power cut could still empty.
void syncFileSystemOf(const fs::path& folder) {
    // syncfs flushes the whole file system the folder lives on. If the folder cannot be opened,
    // the flush is skipped without any error.
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return;
    ::syncfs(descriptor);
    ::close(descriptor);
}

void syncFolder(const fs::path& folder) {
    // fsync on a folder makes its entries durable; it is used after the rename so that the new
    // name survives a power cut.
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return;
    ::fsync(descriptor);
    ::close(descriptor);
}

QString couldNotCreate(const QString& folder) {
    return QStringLiteral("Couldn’t create the folder ") + QDir::toNativeSeparators(folder) + QStringLiteral(".");
}

// Runs `work` on the main thread if the framework still exists.
void onMainThread(const QPointer<LinuxUpdateFramework>& self, std::function<void(LinuxUpdateFramework&)> work) {
    // The call is queued on the application object, so it runs later on the main thread. The
    // QPointer is checked at that time, so work queued after the framework is destroyed is
    // dropped.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, work = std::move(work)] {
            if (self) work(*self);
        },
        Qt::QueuedConnection);
}

}  // namespace

// --- installation and relaunch -------------------------------------------------

Installation Installation::current() {
    // Splits the executable's location into the folder that holds it and its bare file name.
    return at(QCoreApplication::applicationDirPath(), QFileInfo(QCoreApplication::applicationFilePath()).fileName());
}

Installation Installation::at(const QString& folder, const QString& program) {
    return {folder, program, kindOf(folder, program)};
}

Installation::Kind Installation::kindOf(const QString& folder, const QString& program) {
    // The canonical path is empty when the folder does not exist or cannot be resolved, and the
    // installation is then treated as not replaceable.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    if (canonical.isEmpty()) return Kind::systemManaged;
    // Packages (and sandboxed runtimes) own these trees, whoever may write there.
    for (const char* managed : {"/usr/", "/app/", "/snap/", "/nix/store/"}) {
        // The slash is added so that "/usr" itself matches "/usr/", while "/usrlocal" does not.
        if ((canonical + QLatin1Char('/')).startsWith(QLatin1String(managed))) return Kind::systemManaged;
    }
    // Replacing a folder replaces everything in it: only one that holds
    // nothing but this program's own files may be replaced.
    if (!isOwnFolder(canonical, program)) return Kind::systemManaged;
    const QString parent = QFileInfo(canonical).absolutePath();
    // Both must be writable: the folder, for its contents, and its parent, because install renames
    // the folder inside that parent.
    const bool writable = ::access(QFile::encodeName(canonical).constData(), W_OK) == 0 &&
                          ::access(QFile::encodeName(parent).constData(), W_OK) == 0;
    return writable ? Kind::perUser : Kind::systemManaged;
}

bool Installation::isOwnFolder(const QString& folder, const QString& program) {
    const auto info = readObject(QDir(folder).filePath(infoFileName));
    // The first gate is that the info file names this program's own id.
    if (!info || info->value(QLatin1String("id")).toString() != QLatin1String(ownID)) return false;
    const QJsonValue files = info->value(QLatin1String("files"));
    if (!files.isArray()) return false;
    std::set<std::string> listed;
    std::set<std::string> listedFolders;  // every folder a listed file lies in
    for (const QJsonValue& value : files.toArray()) {
        if (!value.isString()) return false;
        fs::path path = fs::path(value.toString().toStdString()).lexically_normal();
        // For example, "share/" normalizes to a path with an empty file name, so it is listed as
        // "share".
        if (!path.has_filename()) path = path.parent_path();  // "share/"
        // Normalization folds "a/../../x" into "../x", which is then caught here, along with
        // absolute paths and ".".
        if (path.empty() || path.is_absolute() || path == "." || *path.begin() == "..") return false;
        listed.insert(path.generic_string());
        // Every ancestor is recorded. For example, "share/icons/a.png" adds both "share/icons" and
        // "share", so those folders count as listed.
        for (fs::path above = path.parent_path(); !above.empty(); above = above.parent_path())
            listedFolders.insert(above.generic_string());
    }
    // Both the program and the info file itself must appear in the list.
    if (!listed.contains(program.toStdString()) || !listed.contains(infoFileName.toStdString())) return false;

    const fs::path root = pathOf(folder);
    std::error_code error;
    // symlink_status is used so that a link standing in the program's place fails the test.
    if (!fs::is_regular_file(fs::symlink_status(root / program.toStdString(), error))) return false;
    // Links are listed or foreign like anything else, and never followed.
    for (fs::recursive_directory_iterator entry(root, error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().lexically_relative(root).generic_string();
        if (listed.contains(name)) continue;
        // An unlisted folder is accepted only when some listed file lies inside it. An unlisted
        // file, link or empty folder makes the whole folder foreign.
        const bool isFolder = fs::is_directory(entry->symlink_status(error));
        if (isFolder && listedFolders.contains(name)) continue;
        return false;
    }
    // An iteration error means the folder could not be checked completely, so the answer is no.
    return !error;
}

bool ProcessRelauncher::launch(const QString& program, QString* error) {
    QProcess process;
    process.setProgram(program);
    // The new program receives the option and this process's id, in that order.
    process.setArguments(
        {QStringLiteral("--") + QString::fromLatin1(afterOption), QString::number(QCoreApplication::applicationPid())});
    // startDetached lets the new program outlive this process, which quits right after.
    if (process.startDetached()) return true;
    *error = process.errorString();
    return false;
}

void ProcessRelauncher::quit() { QCoreApplication::quit(); }

// --- the framework ---------------------------------------------------------------

LinuxUpdateFramework::LinuxUpdateFramework(Options options, UpdateDefaults& defaults, Scheduler& scheduler,
                                           std::unique_ptr<Relauncher> relauncher)
    : options_(std::move(options)),
      defaults_(defaults),
      scheduler_(scheduler),
      relauncher_(std::move(relauncher)),
      network_(std::make_unique<Http::Client>()) {
    // An empty architecture falls back to the CPU architecture Qt was built for. This is the value
    // compared with the feed's arch attribute.
    if (options_.architecture.isEmpty()) options_.architecture = QSysInfo::buildCpuArchitecture();
    // Only the parent is created here; the work folder itself is made by makePrivateFolder.
    QDir().mkpath(QFileInfo(options_.workFolder).path());
    SafeArchive::makePrivateFolder(options_.workFolder);  // checked again before each download
    downloader_ = std::make_unique<Downloader>(QDir(options_.workFolder).filePath(QStringLiteral("Partial")),
                                               Downloader::Options{options_.archiveTimeout, {}});
    // Only a per-user installation can have stage or unpack leftovers beside it, so only then are
    // they cleared.
    if (options_.installation.kind == Installation::Kind::perUser) discardUnfinished();
}

LinuxUpdateFramework::~LinuxUpdateFramework() {
    if (worker_.joinable()) {
        // request_stop reaches the download through its stop token. Joining here, before the
        // members are destroyed, keeps the worker from outliving the downloader it points to.
        worker_.request_stop();
        worker_.join();
    }
}

void LinuxUpdateFramework::setUserDriver(UpdateUserDriver* driver) { driver_ = driver; }

void LinuxUpdateFramework::setFeedAddress(std::function<QString()> address) { feedAddress_ = std::move(address); }

bool LinuxUpdateFramework::start(QString* error) {
    if (!feedAddress_) {
        *error = QStringLiteral("no feed address");
        // Without an address, no check is ever scheduled.
        return false;
    }
    started_ = true;
    // boolean gives an optional, so permission is asked only when no choice was ever stored. A
    // stored false is not asked again.
    if (!defaults_.boolean(automaticChecksKey) && driver_) {
        driver_->permissionRequested([this](bool on) { setAutomaticallyChecks(on); });
    }
    // Called whether or not automatic checks are on; scheduleNextCheck itself returns early when
    // they are off.
    scheduleNextCheck();
    return true;
}

bool LinuxUpdateFramework::automaticallyChecks() const { return defaults_.boolean(automaticChecksKey).value_or(false); }

void LinuxUpdateFramework::setAutomaticallyChecks(bool on) {
    defaults_.setValue(automaticChecksKey, on);
    scheduleNextCheck();
}

void LinuxUpdateFramework::scheduleNextCheck() {
    // The previous handle is dropped before deciding, so at most one check handle is held at a
    // time.
    nextCheck_.reset();
    if (!started_ || !automaticallyChecks()) return;
    // Each firing checks and then schedules the next one, so checks repeat every checkInterval
    // while they are enabled.
    nextCheck_ = scheduler_.after(options_.checkInterval, [this] {
        checkForUpdatesInBackground();
        scheduleNextCheck();
    });
}

std::optional<QDateTime> LinuxUpdateFramework::lastUpdateCheckDate() const {
    const auto stored = defaults_.text(lastCheckKey);
    if (!stored) return std::nullopt;
    // feedArrived writes this value as UTC ISO text with milliseconds. Text that does not parse
    // counts as never checked.
    const QDateTime date = QDateTime::fromString(*stored, Qt::ISODateWithMs);
    if (!date.isValid()) return std::nullopt;
    return date;
}

QVariant LinuxUpdateFramework::automaticallyUpdateSetting() const { return defaults_.value(automaticallyUpdateKey); }

QString LinuxUpdateFramework::stagingFolder() const {
    const QFileInfo installed(options_.installation.folder);
    // For example, /home/u/Brimtone gives /home/u/.Brimtone.update. It sits in the same parent, so
    // install's rename stays within one file system.
    return installed.absolutePath() + QStringLiteral("/.") + installed.fileName() + QStringLiteral(".update");
}

QString LinuxUpdateFramework::stagedRecord() const { return QDir(options_.workFolder).filePath(stagedRecordName); }

QString LinuxUpdateFramework::unpackPattern() const {
    const QFileInfo installed(options_.installation.folder);
    // mkdtemp replaces the six X characters with a unique suffix.
    return installed.absolutePath() + QStringLiteral("/.") + installed.fileName() + QStringLiteral(".unpack-XXXXXX");
}

void LinuxUpdateFramework::discardUnfinished() {
    // Work folders of an unpack that never ended.
    const QFileInfo pattern(unpackPattern());
    QDir parent = pattern.absoluteDir();
    // Dropping the six X characters leaves the prefix shared by every unpack folder, for example
    // ".Brimtone.unpack-".
    const QString prefix = pattern.fileName().chopped(6);
    std::error_code error;
    for (const QString& name :
         parent.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        // Errors are ignored; a leftover that cannot be removed is tried again at the next launch.
        if (name.startsWith(prefix)) fs::remove_all(pathOf(parent.filePath(name)), error);
    }
    // Archives of a download or unpack that never ended.
    QDir work(options_.workFolder);
    // Covers names such as 43.archive, which fetchAndStage builds from the build number.
    for (const QString& name : work.entryList({QStringLiteral("*.archive")}, QDir::Files | QDir::Hidden | QDir::System))
        work.remove(name);
    // A staged folder counts only with the record written after it was whole.
    const auto record = readObject(stagedRecord());
    // buildIn(*record) must be present, or a record without a build would match a folder without
    // one, since nullopt equals nullopt. For example, a record holding "43" and this staging
    // folder, next to a staged info file saying 43, is kept.
    const bool recorded = record && record->value(QLatin1String("folder")).toString() == stagingFolder() &&
                          buildIn(*record) && buildIn(*record) == stagedBuild(stagingFolder());
    if (!recorded) {
        fs::remove_all(pathOf(stagingFolder()), error);
        QFile::remove(stagedRecord());
    }
}

void LinuxUpdateFramework::setCanCheck(bool value) {
    // The signal is emitted only when the value changes.
    if (canCheck_ == value) return;
    canCheck_ = value;
    emit canCheckForUpdatesChanged(value);
}

void LinuxUpdateFramework::endCycle() {
    // Resetting offered_ makes any driver reply still pending for this offer do nothing.
    offered_.reset();
    setCanCheck(true);
}

void LinuxUpdateFramework::fail(const QString& message) {
    // Without a driver, the cycle ends at once and silently. With one, it ends only once the
    // driver has reported the error.
    if (!driver_) return endCycle();
    driver_->updaterError(message, [self = QPointer(this)] {
        if (self) self->endCycle();
    });
}

void LinuxUpdateFramework::checkForUpdates() {
    // Ignored while a cycle is running.
    if (canCheck_) beginCheck(true);
}

void LinuxUpdateFramework::checkForUpdatesInBackground() {
    if (canCheck_) beginCheck(false);
}

void LinuxUpdateFramework::beginCheck(bool userInitiated) {
    // Stays false until endCycle, which every path through fetching, offering and installing
    // reaches on failure or dismissal.
    setCanCheck(false);
    if (userInitiated && driver_) driver_->userInitiatedCheckStarted();
    const QUrl address(feedAddress_ ? feedAddress_() : QString());
    // fail ends the cycle, so a refused address needs no other cleanup.
    if (!SecureAddress::isAllowed(address)) return fail(QStringLiteral("The update address isn’t secure."));

    Http::Request request;
    request.url = address;
    // Redirects are followed only when they are no less safe, and the body is capped at
    // feedLimitBytes.
    request.redirects = Http::Redirects::noLessSafe;
    request.transferTimeout = options_.feedTimeout;
    network_->fetch(std::move(request), feedLimitBytes, this,
                    [this, userInitiated](Http::Reply reply) { feedArrived(reply, userInitiated); });
}

void LinuxUpdateFramework::feedArrived(const Http::Reply& reply, bool userInitiated) {
    // An absent body is reported as exceeding the size limit.
    if (!reply.body) return fail(QStringLiteral("The update feed is too large."));
    const int status = reply.result.status;
    // A status of 0 means no HTTP status was recorded; the ending checked next decides.
    if (status != 0 && status != statusOK)
        return fail(QStringLiteral("The update server answered with an error (%1).").arg(status));
    if (reply.result.ending != Http::Ending::finished) return fail(reply.result.error);
    const std::optional<QByteArray>& body = reply.body;

    // Recorded once a body has arrived and before parsing, so an unreadable feed still counts as a
    // check.
    defaults_.setValue(lastCheckKey, QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    const auto parsed = AppcastFeed::parse(*body);
    if (const QString* problem = std::get_if<QString>(&parsed)) return fail(*problem);

    // The running build goes through the same wholeBuildNumber rule as the feed's builds, so the
    // two compare like for like.
    const long long running = wholeBuildNumber(BuildInfo::current().buildNumber());
    const auto item = AppcastFeed::newest(std::get<std::vector<AppcastItem>>(parsed), running, options_.architecture);
    if (!item) {
        if (!driver_) return endCycle();
        driver_->updateNotFound(QStringLiteral("Brimtone is up to date."), [self = QPointer(this)] {
            if (self) self->endCycle();
        });
        return;
    }
    offer(*item, userInitiated);
}

bool LinuxUpdateFramework::stagedBuildIs(long long build) const {
    const auto record = readObject(stagedRecord());
    // All four must agree: the record's build, the record's folder, the staged folder's own info
    // and its ownership. A stale record next to a different folder fails.
    return record && buildIn(*record) == build &&
           record->value(QLatin1String("folder")).toString() == stagingFolder() &&
           stagedBuild(stagingFolder()) == build &&
           Installation::isOwnFolder(stagingFolder(), options_.installation.program);
}

void LinuxUpdateFramework::offer(const AppcastItem& item, bool userInitiated) {
    offered_ = std::make_shared<AppcastItem>(item);
    const bool informationOnly =
        item.informationOnly || options_.installation.kind == Installation::Kind::systemManaged;
    const UpdateStage stage =
        !informationOnly && stagedBuildIs(item.build) ? UpdateStage::downloaded : UpdateStage::notDownloaded;
    UpdateItem shown{item.displayVersion(), item.description, informationOnly, item.link};

    // The reply keeps its own pointer to the offer. A later cycle resets offered_, so a stale
    // reply finds a mismatch and returns.
    UpdateReply reply = [self = QPointer(this), offered = offered_, informationOnly, stage](UpdateChoice choice) {
        if (!self || self->offered_ != offered) return;
        // For an information-only offer, every choice is handled as a dismissal.
        if (choice == UpdateChoice::dismiss || informationOnly) {
            self->endCycle();
            if (self->driver_) self->driver_->dismissUpdateCycle();
        } else if (stage == UpdateStage::downloaded) {
            self->readyToInstall();
        } else {
            self->fetchAndStage(*offered);
        }
    };
    if (!driver_) return endCycle();
    driver_->updateFound(shown, {stage, userInitiated}, std::move(reply));
}

void LinuxUpdateFramework::fetchAndStage(const AppcastItem& item) {
    if (driver_) driver_->downloadStarted();
    const BuildInfo build = BuildInfo::current();
    // Named after the build, for example 43.archive, which matches the pattern discardUnfinished
    // removes.
    const QString archive =
        QDir(options_.workFolder).filePath(QString::number(item.build) + QStringLiteral(".archive"));
    const QString staging = stagingFolder();
    const QString record = stagedRecord();
    const QString workPattern = unpackPattern();
    const QString program = options_.installation.program;
    const long long running = wholeBuildNumber(build.buildNumber());
    const auto key = build.updatePublicKey;
    Downloader* downloader = downloader_.get();
    const auto signatureChecked = options_.signatureChecked;
    // Everything the worker needs is copied into locals first. The [=] lambda then captures
    // values, and the framework is reached only through self on the main thread.
    const QPointer<LinuxUpdateFramework> self(this);

    // Move-assigning a jthread requests a stop on any earlier worker and joins it before the new
    // one takes its place.
    worker_ = std::jthread([=](std::stop_token stop) {
        SignalStack::ensureForThisThread();
        const QString downloads = QFileInfo(archive).path();
        if (!SafeArchive::makePrivateFolder(downloads)) {
            onMainThread(self, [message = couldNotCreate(downloads)](LinuxUpdateFramework& f) { f.fail(message); });
            return;
        }
        qint64 reported = 0;
        bool announced = false;
        auto progress = [&](qint64 received, qint64 total) {
            // When the server reports no total, the length announced in the feed is used.
            const qint64 length = total > 0 ? total : item.length;
            const bool announce = !announced;
            announced = true;
            // A changed file starts again from zero: its bytes count anew.
            const qint64 delta = received >= reported ? received - reported : received;
            reported = received;
            onMainThread(self, [announce, length, delta](LinuxUpdateFramework& f) {
                if (!f.driver_) return;
                // The expected length is sent once, with the first progress report.
                if (announce) f.driver_->expectedContentLength(std::uint64_t(length));
                if (delta > 0) f.driver_->dataReceived(std::uint64_t(delta));
            });
        };
        const auto outcome = downloader->fetch(*item.archive, archive, progress, stop, item.length);
        // A stop through the token ends the worker without reporting anything to the driver.
        if (std::holds_alternative<Downloader::Cancelled>(outcome)) return;
        if (const auto* failure = std::get_if<Downloader::Failure>(&outcome)) {
            onMainThread(self, [message = failure->message](LinuxUpdateFramework& f) { f.fail(message); });
            return;
        }
        auto failWith = [&](QString message) {
            onMainThread(self, [message](LinuxUpdateFramework& f) { f.fail(message); });
        };
        // Nothing of the download is unpacked before it proved to be ours,
        // and what is unpacked is the very copy that was checked: one byte
        // more than announced is enough to refuse a longer file.
        const SafeArchive::OpenArchive opened(archive, SafeArchive::limitFor(item.length));
        if (opened.fd < 0) {
            // Saved before QFile::remove, which may change errno.
            const int reason = errno;
            QFile::remove(archive);
            // A link put where the download was written is not the download.
            return failWith(reason == ELOOP
                                ? Ed25519::mismatchMessage()
                                : QStringLiteral("Couldn’t prepare the update: ") + qt_error_string(reason));
        }
        // The signature is checked on the open descriptor, the same bytes that are extracted
        // below.
        const auto refusal = Ed25519::checkFile(opened.fd, item.length, item.edSignature, key);
        if (refusal) {
            QFile::remove(archive);
            return failWith(refusal->message);
        }
        // The optional callback runs on this worker thread, with the archive path, while the
        // checked file still exists.
        if (signatureChecked) signatureChecked(archive);
        onMainThread(self, [](LinuxUpdateFramework& f) {
            if (f.driver_) f.driver_->extractionStarted();
        });
        // A private work folder beside the installed one: nobody else can
        // write into what becomes the program, and an unpack cut short never
        // carries the staged name.
        std::string workName = workPattern.toStdString();
        // mkdtemp writes the created name back into workName and makes the folder readable only by
        // its owner.
        if (!::mkdtemp(workName.data())) {
            QFile::remove(archive);
            return failWith(SafeArchive::unpackFailedMessage());
        }
        const fs::path work(workName);
        std::error_code error;
        const auto problem = SafeArchive::extract(opened.fd, work);
        // The archive is removed whatever the extraction's outcome, and the descriptor still
        // serves the extraction until then.
        QFile::remove(archive);
        if (problem) {
            fs::remove_all(work, error);
            return failWith(SafeArchive::unpackFailedMessage());
        }
        // The signature covers the archive only and the feed is not signed:
        // the staged build must be the offered one and newer than ours, so an
        // old signed archive cannot pass for a new one. It must be a folder
        // of the program's own, or it could never update itself again.
        const QString workFolder = QString::fromStdString(workName);
        const auto staged = stagedBuild(workFolder);
        // For example, with 43 offered and 42 running, a staged 43 passes; a staged 41, 42 or 44
        // is refused.
        if (!staged || *staged != item.build || *staged <= running || !Installation::isOwnFolder(workFolder, program)) {
            fs::remove_all(work, error);
            return failWith(Ed25519::mismatchMessage());
        }
        // Whole and checked: on the disk first, then under the staged name,
        // then recorded.
        fs::permissions(work, fs::perms(0755), error);
        syncFileSystemOf(work);
        // The record is removed before the staging folder is replaced. A crash in between leaves
        // no record, so discardUnfinished then removes the folder.
        QFile::remove(record);
        fs::remove_all(pathOf(staging), error);
        fs::rename(work, pathOf(staging), error);
        // rename clears error when it succeeds, so the ignored failures of the permission change
        // and the earlier remove do not count here.
        if (error) {
            std::error_code ignored;
            fs::remove_all(work, ignored);
            return failWith(QStringLiteral("Couldn’t prepare the update: ") + QString::fromStdString(error.message()));
        }
        // Makes the new name durable before the record that vouches for it is written.
        syncFolder(pathOf(staging).parent_path());
        const QJsonObject written{{QStringLiteral("build"), QString::number(item.build)},
                                  {QStringLiteral("folder"), staging}};
        // A link put in the record's place is replaced, never what it names.
        if (const auto saved = writeFileAtomically(pathOf(record), QJsonDocument(written).toJson().toStdString())) {
            // Without a record, the staged folder would never be trusted, so it is removed now.
            fs::remove_all(pathOf(staging), error);
            return failWith(QStringLiteral("Couldn’t prepare the update: ") + QString::fromStdString(saved.message()));
        }
        onMainThread(self, [](LinuxUpdateFramework& f) { f.readyToInstall(); });
    });
}

void LinuxUpdateFramework::readyToInstall() {
    if (!driver_) return endCycle();
    // Uses the same stale-offer check as the reply in offer.
    driver_->readyToInstall([self = QPointer(this), offered = offered_](UpdateChoice choice) {
        if (!self || self->offered_ != offered) return;
        if (choice == UpdateChoice::install) return self->install();
        self->endCycle();
        if (self->driver_) self->driver_->dismissUpdateCycle();
    });
}

void LinuxUpdateFramework::install() {
    if (driver_) driver_->installing();
    // Every fallible step of the download ran before; what is left is one
    // rename out of the way, one rename into place and one spawn.
    const fs::path installed = pathOf(options_.installation.folder);
    // Built by appending: GCC 12 warns (-Wrestrict) on "." + string + "..." in release builds.
    std::string previousName = ".";
    previousName.append(installed.filename().string()).append(".previous");
    // For example, /home/u/Brimtone gives /home/u/.Brimtone.previous, in the same parent.
    const fs::path previous = installed.parent_path() / previousName;
    const fs::path staged = pathOf(stagingFolder());
    // Decided again now: whatever came into the folder since launch would go
    // with it.
    if (Installation::kindOf(options_.installation.folder, options_.installation.program) !=
        Installation::Kind::perUser)
        return fail(
            QStringLiteral("Couldn’t replace the installed version: its folder holds files Brimtone didn’t install."));
    std::error_code error;
    // A leftover from an earlier install is removed first, because renaming onto a non-empty
    // folder fails.
    fs::remove_all(previous, error);
    fs::rename(installed, previous, error);
    if (error)
        return fail(QStringLiteral("Couldn’t replace the installed version: ") +
                    QString::fromStdString(error.message()));
    // Between this rename and the one before it, the program's folder is missing from its place.
    fs::rename(staged, installed, error);
    if (error) {
        const QString reason = QString::fromStdString(error.message());
        std::error_code restore;
        // On failure, the old folder is moved back so that the installed version stays runnable.
        fs::rename(previous, installed, restore);
        if (restore) {
            // The program's folder is gone from its place: say where it is.
            return fail(QStringLiteral("Couldn’t replace the installed version: ") + reason +
                        QStringLiteral(". Brimtone’s folder couldn’t be put back (") +
                        QString::fromStdString(restore.message()) + QStringLiteral("); it is now ") +
                        QDir::toNativeSeparators(QString::fromStdString(previous.string())) + QStringLiteral("."));
        }
        return fail(QStringLiteral("Couldn’t replace the installed version: ") + reason);
    }
    // The staging folder is now the installed one, so its record no longer applies.
    QFile::remove(stagedRecord());
    QString launchError;
    if (!relauncher_->launch(QString::fromStdString((installed / options_.installation.program.toStdString()).string()),
                             &launchError)) {
        // The new version stays installed, and the previous folder is kept.
        return fail(QStringLiteral("Couldn’t open the new version: ") + launchError);
    }
    // This process keeps its open files; the old folder can go.
    fs::remove_all(previous, error);
    // Resetting offered_ makes any late driver reply do nothing before the application quits.
    offered_.reset();
    relauncher_->quit();
}

}  // namespace brimtone
