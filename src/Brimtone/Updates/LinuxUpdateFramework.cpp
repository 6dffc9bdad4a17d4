#include "Brimtone/Updates/LinuxUpdateFramework.hpp"

#include "Brimtone/BuildInfo.hpp"
#include "Brimtone/Platform/Downloader.hpp"
#include "Brimtone/Platform/Ed25519.hpp"
#include "Brimtone/Platform/SafeArchive.hpp"
#include "Brimtone/Platform/Scheduler.hpp"
#include "Brimtone/Platform/SecureAddress.hpp"
#include "Brimtone/Updates/AppcastFeed.hpp"
#include "Brimtone/Updates/UpdateDefaults.hpp"
#include "Brimtone/Updates/WhatsNew.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSysInfo>

#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace brimtone {

namespace fs = std::filesystem;

namespace {

constexpr int statusOK = 200;

fs::path pathOf(const QString& path)
{
    return fs::path(path.toStdString());
}

// The build a staged folder says it holds, read from its build-info.json.
std::optional<long long> stagedBuild(const QString& folder)
{
    QFile file(QDir(folder).filePath(QStringLiteral("build-info.json")));
    if (!file.open(QIODevice::ReadOnly) || file.size() > 64 * 1024) return std::nullopt;
    const QJsonObject info = QJsonDocument::fromJson(file.readAll()).object();
    const QJsonValue build = info.value(QLatin1String("build"));
    if (build.isString()) return wholeBuildNumber(build.toString());
    if (build.isDouble()) return (long long)build.toDouble();
    return std::nullopt;
}

// Runs `work` on the main thread if the framework still exists.
void onMainThread(const QPointer<LinuxUpdateFramework>& self, std::function<void(LinuxUpdateFramework&)> work)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [self, work = std::move(work)] {
            if (self) work(*self);
        },
        Qt::QueuedConnection);
}

}  // namespace

// --- installation and relaunch -------------------------------------------------

Installation Installation::current()
{
    Installation installation;
    installation.folder = QCoreApplication::applicationDirPath();
    installation.program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    installation.kind = kindOf(installation.folder);
    return installation;
}

Installation::Kind Installation::kindOf(const QString& folder)
{
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    if (canonical.isEmpty()) return Kind::systemManaged;
    // Packages (and sandboxed runtimes) own these trees, whoever may write there.
    for (const char* managed : {"/usr/", "/app/", "/snap/", "/nix/store/"}) {
        if ((canonical + QLatin1Char('/')).startsWith(QLatin1String(managed))) return Kind::systemManaged;
    }
    const QString parent = QFileInfo(canonical).absolutePath();
    const bool writable = ::access(QFile::encodeName(canonical).constData(), W_OK) == 0 &&
                          ::access(QFile::encodeName(parent).constData(), W_OK) == 0;
    return writable ? Kind::perUser : Kind::systemManaged;
}

bool ProcessRelauncher::launch(const QString& program, QString* error)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments({QStringLiteral("--") + QString::fromLatin1(afterOption),
                          QString::number(QCoreApplication::applicationPid())});
    if (process.startDetached()) return true;
    *error = process.errorString();
    return false;
}

void ProcessRelauncher::quit()
{
    QCoreApplication::quit();
}

// --- the framework ---------------------------------------------------------------

LinuxUpdateFramework::LinuxUpdateFramework(Options options, UpdateDefaults& defaults, Scheduler& scheduler,
                                           std::unique_ptr<Relauncher> relauncher)
    : options_(std::move(options)), defaults_(defaults), scheduler_(scheduler), relauncher_(std::move(relauncher)),
      network_(std::make_unique<QNetworkAccessManager>())
{
    if (options_.architecture.isEmpty()) options_.architecture = QSysInfo::buildCpuArchitecture();
    QDir().mkpath(options_.workFolder);
    downloader_ = std::make_unique<Downloader>(QDir(options_.workFolder).filePath(QStringLiteral("Partial")),
                                               Downloader::Options{options_.archiveTimeout, {}});
}

LinuxUpdateFramework::~LinuxUpdateFramework()
{
    if (worker_.joinable()) {
        worker_.request_stop();
        worker_.join();
    }
}

void LinuxUpdateFramework::setUserDriver(UpdateUserDriver* driver)
{
    driver_ = driver;
}

void LinuxUpdateFramework::setFeedAddress(std::function<QString()> address)
{
    feedAddress_ = std::move(address);
}

bool LinuxUpdateFramework::start(QString* error)
{
    if (!feedAddress_) {
        *error = QStringLiteral("no feed address");
        return false;
    }
    started_ = true;
    if (!defaults_.boolean(automaticChecksKey) && driver_) {
        driver_->permissionRequested([this](bool on) { setAutomaticallyChecks(on); });
    }
    scheduleNextCheck();
    return true;
}

bool LinuxUpdateFramework::automaticallyChecks() const
{
    return defaults_.boolean(automaticChecksKey).value_or(false);
}

void LinuxUpdateFramework::setAutomaticallyChecks(bool on)
{
    defaults_.setValue(automaticChecksKey, on);
    scheduleNextCheck();
}

void LinuxUpdateFramework::scheduleNextCheck()
{
    nextCheck_.reset();
    if (!started_ || !automaticallyChecks()) return;
    nextCheck_ = scheduler_.after(options_.checkInterval, [this] {
        checkForUpdatesInBackground();
        scheduleNextCheck();
    });
}

std::optional<QDateTime> LinuxUpdateFramework::lastUpdateCheckDate() const
{
    const auto stored = defaults_.text(lastCheckKey);
    if (!stored) return std::nullopt;
    const QDateTime date = QDateTime::fromString(*stored, Qt::ISODateWithMs);
    if (!date.isValid()) return std::nullopt;
    return date;
}

QVariant LinuxUpdateFramework::automaticallyUpdateSetting() const
{
    return defaults_.value(automaticallyUpdateKey);
}

QString LinuxUpdateFramework::stagingFolder() const
{
    const QFileInfo installed(options_.installation.folder);
    return installed.absolutePath() + QStringLiteral("/.") + installed.fileName() + QStringLiteral(".update");
}

void LinuxUpdateFramework::setCanCheck(bool value)
{
    if (canCheck_ == value) return;
    canCheck_ = value;
    emit canCheckForUpdatesChanged(value);
}

void LinuxUpdateFramework::endCycle()
{
    offered_.reset();
    setCanCheck(true);
}

void LinuxUpdateFramework::fail(const QString& message)
{
    if (!driver_) return endCycle();
    driver_->updaterError(message, [self = QPointer(this)] {
        if (self) self->endCycle();
    });
}

void LinuxUpdateFramework::checkForUpdates()
{
    if (canCheck_) beginCheck(true);
}

void LinuxUpdateFramework::checkForUpdatesInBackground()
{
    if (canCheck_) beginCheck(false);
}

void LinuxUpdateFramework::beginCheck(bool userInitiated)
{
    setCanCheck(false);
    if (userInitiated && driver_) driver_->userInitiatedCheckStarted();
    const QUrl address(feedAddress_ ? feedAddress_() : QString());
    if (!SecureAddress::isAllowed(address)) return fail(QStringLiteral("The update address isn’t secure."));

    QNetworkRequest request(address);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(int(options_.feedTimeout.count()));
    QNetworkReply* reply = network_->get(request);
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > feedLimitBytes) {
            reply->setProperty("tooLarge", true);
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, userInitiated] { feedArrived(reply, userInitiated); });
}

void LinuxUpdateFramework::feedArrived(QNetworkReply* reply, bool userInitiated)
{
    reply->deleteLater();
    if (reply->property("tooLarge").toBool()) return fail(QStringLiteral("The update feed is too large."));
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 0 && status != statusOK)
        return fail(QStringLiteral("The update server answered with an error (%1).").arg(status));
    if (reply->error() != QNetworkReply::NoError) return fail(reply->errorString());

    defaults_.setValue(lastCheckKey, QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    const auto parsed = AppcastFeed::parse(reply->readAll());
    if (const QString* problem = std::get_if<QString>(&parsed)) return fail(*problem);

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

bool LinuxUpdateFramework::stagedBuildIs(long long build) const
{
    return stagedBuild(stagingFolder()) == build &&
           QFileInfo(QDir(stagingFolder()).filePath(options_.installation.program)).isFile();
}

void LinuxUpdateFramework::offer(const AppcastItem& item, bool userInitiated)
{
    offered_ = std::make_shared<AppcastItem>(item);
    const bool informationOnly =
        item.informationOnly || options_.installation.kind == Installation::Kind::systemManaged;
    const UpdateStage stage =
        !informationOnly && stagedBuildIs(item.build) ? UpdateStage::downloaded : UpdateStage::notDownloaded;
    UpdateItem shown{item.displayVersion(), item.description, informationOnly, item.link};

    UpdateReply reply = [self = QPointer(this), offered = offered_, informationOnly, stage](UpdateChoice choice) {
        if (!self || self->offered_ != offered) return;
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

void LinuxUpdateFramework::fetchAndStage(const AppcastItem& item)
{
    if (driver_) driver_->downloadStarted();
    const BuildInfo build = BuildInfo::current();
    const QString archive = QDir(options_.workFolder).filePath(QString::number(item.build) + QStringLiteral(".archive"));
    const QString staging = stagingFolder();
    const QString program = options_.installation.program;
    const long long running = wholeBuildNumber(build.buildNumber());
    const auto key = build.updatePublicKey;
    Downloader* downloader = downloader_.get();
    const QPointer<LinuxUpdateFramework> self(this);

    worker_ = std::jthread([=](std::stop_token stop) {
        qint64 reported = 0;
        bool announced = false;
        auto progress = [&](qint64 received, qint64 total) {
            const qint64 length = total > 0 ? total : item.length;
            const bool announce = !announced;
            announced = true;
            // A changed file starts again from zero: its bytes count anew.
            const qint64 delta = received >= reported ? received - reported : received;
            reported = received;
            onMainThread(self, [announce, length, delta](LinuxUpdateFramework& f) {
                if (!f.driver_) return;
                if (announce) f.driver_->expectedContentLength(std::uint64_t(length));
                if (delta > 0) f.driver_->dataReceived(std::uint64_t(delta));
            });
        };
        const auto outcome = downloader->fetch(*item.archive, archive, progress, stop, item.length);
        if (std::holds_alternative<Downloader::Cancelled>(outcome)) return;
        if (const auto* failure = std::get_if<Downloader::Failure>(&outcome)) {
            onMainThread(self, [message = failure->message](LinuxUpdateFramework& f) { f.fail(message); });
            return;
        }
        // Nothing of the download is unpacked before it proved to be ours.
        const auto refusal = Ed25519::checkFile(archive, item.length, item.edSignature, key);
        if (refusal) {
            QFile::remove(archive);
            onMainThread(self, [message = refusal->message](LinuxUpdateFramework& f) { f.fail(message); });
            return;
        }
        onMainThread(self, [](LinuxUpdateFramework& f) {
            if (f.driver_) f.driver_->extractionStarted();
        });
        std::error_code error;
        fs::remove_all(pathOf(staging), error);
        fs::create_directories(pathOf(staging), error);
        const auto problem = SafeArchive::extract(pathOf(archive), pathOf(staging));
        QFile::remove(archive);
        if (problem) {
            fs::remove_all(pathOf(staging), error);
            onMainThread(self, [](LinuxUpdateFramework& f) { f.fail(SafeArchive::unpackFailedMessage()); });
            return;
        }
        // The signature covers the archive only and the feed is not signed:
        // the staged build must be the offered one and newer than ours, so an
        // old signed archive cannot pass for a new one.
        const auto staged = stagedBuild(staging);
        if (!staged || *staged != item.build || *staged <= running ||
            !QFileInfo(QDir(staging).filePath(program)).isFile()) {
            fs::remove_all(pathOf(staging), error);
            onMainThread(self, [](LinuxUpdateFramework& f) { f.fail(Ed25519::mismatchMessage()); });
            return;
        }
        onMainThread(self, [](LinuxUpdateFramework& f) { f.readyToInstall(); });
    });
}

void LinuxUpdateFramework::readyToInstall()
{
    if (!driver_) return endCycle();
    driver_->readyToInstall([self = QPointer(this), offered = offered_](UpdateChoice choice) {
        if (!self || self->offered_ != offered) return;
        if (choice == UpdateChoice::install) return self->install();
        self->endCycle();
        if (self->driver_) self->driver_->dismissUpdateCycle();
    });
}

void LinuxUpdateFramework::install()
{
    if (driver_) driver_->installing();
    // Every fallible step of the download ran before; what is left is one
    // rename out of the way, one rename into place and one spawn.
    const fs::path installed = pathOf(options_.installation.folder);
    // Built by appending: GCC 12 warns (-Wrestrict) on "." + string + "..." in release builds.
    std::string previousName = ".";
    previousName.append(installed.filename().string()).append(".previous");
    const fs::path previous = installed.parent_path() / previousName;
    const fs::path staged = pathOf(stagingFolder());
    std::error_code error;
    fs::remove_all(previous, error);
    fs::rename(installed, previous, error);
    if (error) return fail(QStringLiteral("Couldn’t replace the installed version: ") + QString::fromStdString(error.message()));
    fs::rename(staged, installed, error);
    if (error) {
        std::error_code restore;
        fs::rename(previous, installed, restore);
        return fail(QStringLiteral("Couldn’t replace the installed version: ") + QString::fromStdString(error.message()));
    }
    QString launchError;
    if (!relauncher_->launch(QString::fromStdString((installed / options_.installation.program.toStdString()).string()),
                             &launchError)) {
        return fail(QStringLiteral("Couldn’t open the new version: ") + launchError);
    }
    // This process keeps its open files; the old folder can go.
    fs::remove_all(previous, error);
    offered_.reset();
    relauncher_->quit();
}

}  // namespace brimtone
