#pragma once
// The plug-in manager's seams on this computer: archives fetched by the
// resumable downloader, checked against the build's Ed25519 key and unpacked
// with the safe extractor; plug-ins installed under the home folder.

#include "Brimtone/Platform/Downloader.hpp"
#include "Brimtone/Plugins/PluginManager.hpp"

#include <memory>

namespace brimtone {

class DownloaderPluginDownloads : public PluginDownloads {
public:
    explicit DownloaderPluginDownloads(std::shared_ptr<Downloader> downloader);
    ~DownloaderPluginDownloads() override;

    Cancel fetch(const QUrl& url, const QString& destination, qint64 expectedSize, Progress progress,
                 Finished finished) override;

private:
    std::shared_ptr<Downloader> downloader_;
    // Lives on the main thread: reports and endings are handed to it.
    std::unique_ptr<QObject> mainThread_;
};

class SignedPluginArchives : public PluginArchives {
public:
    std::optional<PluginProblem> verify(int archiveFd, const PluginOffer& offer) override;
    std::optional<PluginProblem> unpack(int archiveFd, const QString& into) override;
};

// The environment of the running application: the offer feed of the release
// channel stored in `defaults` at the time of each check.
PluginEnvironment systemPluginEnvironment(const QString& supportFolder, UpdateDefaults& defaults, Scheduler& scheduler);

}  // namespace brimtone
