/*
 * Provides the real downloads, archive checks and environment for the plug-in manager. fetch runs
 * the resumable Downloader on a worker thread and brings its progress and ending back to the main
 * thread. verify checks an archive against the build's update key, and unpack extracts it with
 * SafeArchive. systemPluginEnvironment wires these together with the folder roots and the feed
 * address of the stored channel.
 */
#include "Brimtone/Plugins/PluginPlatform.hpp"

#include "Brimtone/BuildInfo.hpp"
#include "Brimtone/BuildSettings.hpp"
#include "Brimtone/Platform/Ed25519.hpp"
#include "Brimtone/Platform/SafeArchive.hpp"
#include "Brimtone/Updates/UpdateDefaults.hpp"
#include "Brimtone/Updates/UpdateService.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

namespace brimtone {

DownloaderPluginDownloads::DownloaderPluginDownloads(std::shared_ptr<Downloader> downloader)
    : downloader_(std::move(downloader)), mainThread_(std::make_unique<QObject>()) {}

DownloaderPluginDownloads::~DownloaderPluginDownloads() = default;

PluginDownloads::Cancel DownloaderPluginDownloads::fetch(const QUrl& url, const QString& destination,
                                                         qint64 expectedSize, Progress progress, Finished finished) {
    // One stop source is shared by the transfer's token, the completion handler and the returned
    // cancel function.
    auto stop = std::make_shared<std::stop_source>();
    QPointer<QObject> receiver = mainThread_.get();
    // On the transfer's thread the receiver may be deleted at any moment: the
    // report goes to the application object, which outlives every transfer,
    // and the receiver is looked at on its own thread only.
    auto report = [receiver, progress](qint64 received, qint64 total) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [=] {
                if (receiver) progress(received, total);
            },
            Qt::QueuedConnection);
    };
    auto transfer = [downloader = downloader_, url, destination, expectedSize, report, stop] {
        return downloader->fetch(url, destination, report, stop->get_token(), expectedSize);
    };
    auto future = QtConcurrent::run(transfer);
    // The continuation runs on the thread of mainThread_ and is bound to its lifetime, so it is
    // dropped once this object is destroyed.
    future.then(mainThread_.get(), [finished, stop](const Downloader::Outcome& outcome) {
        // A transfer that was cancelled, or whose stop was requested, reports nothing. This keeps
        // the promise that Finished is never called after a cancel.
        if (std::holds_alternative<Downloader::Cancelled>(outcome) || stop->stop_requested()) return;
        if (auto* failure = std::get_if<Downloader::Failure>(&outcome))
            finished(PluginDownloadFailure{failure->message, failure->retryable});
        else finished(std::nullopt);
    });
    // This only requests a stop; the downloader notices it through its token and keeps the partial
    // data for the next fetch.
    return [stop] { stop->request_stop(); };
}

std::optional<PluginProblem> SignedPluginArchives::verify(int archiveFd, const PluginOffer& offer) {
    auto refusal = Ed25519::checkFile(archiveFd, offer.size, offer.edSignature, BuildInfo::current().updatePublicKey);
    if (refusal) return PluginProblem{refusal->message};
    return std::nullopt;
}

std::optional<PluginProblem> SignedPluginArchives::unpack(int archiveFd, const QString& into) {
    // The target is emptied first so that files from an earlier unpack cannot mix with this
    // archive's files.
    QDir(into).removeRecursively();
    // A non-empty result from extract is a failure. A failed mkpath gets the same message.
    if (!QDir().mkpath(into) || SafeArchive::extract(archiveFd, into.toStdString()))
        return PluginProblem{SafeArchive::unpackFailedMessage()};
    return std::nullopt;
}

PluginEnvironment systemPluginEnvironment(const QString& supportFolder, UpdateDefaults& defaults,
                                          Scheduler& scheduler) {
    PluginEnvironment env;
    env.supportFolder = supportFolder;
    // A build may install into a private tree instead of the user's folders.
    QString pluginsHome = QString::fromUtf8(BuildSettings::pluginsHome);
    env.homeRoot = pluginsHome.isEmpty() ? QDir::homePath() : pluginsHome;
    // With a private tree, data goes under its .local/share, mirroring the home layout.
    env.dataRoot = pluginsHome.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                                         : pluginsHome + "/.local/share";
    // defaults is captured by reference and read at every call, so a channel change applies to the
    // next check. defaults must outlive the environment.
    env.feedAddress = [&defaults] {
        return QUrl(
            UpdateService::offerFeedAddress(UpdateService::feedChannel(defaults.text(ReleaseChannels::defaultsKey))));
    };
    env.defaults = &defaults;
    env.scheduler = &scheduler;
    // One folder named after the program (CacheLocation would name it twice,
    // organisation and application being the same).
    QString partials = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/" +
                       QCoreApplication::applicationName() + "/Plug-in Partials";
    // Partial transfers live in the cache folder, where Downloader can resume them.
    env.downloads = std::make_shared<DownloaderPluginDownloads>(std::make_shared<Downloader>(partials));
    env.archives = std::make_shared<SignedPluginArchives>();
    return env;
}

}  // namespace brimtone
