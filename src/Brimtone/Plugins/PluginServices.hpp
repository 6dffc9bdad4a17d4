#pragma once
// What the plug-in manager needs of the world, each behind a small interface
// so that tests can stand in for the network, the archives and the desktop.

#include "Brimtone/Plugins/PluginOffer.hpp"
#include "Brimtone/Plugins/PluginStatus.hpp"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

namespace brimtone {

// A transfer that ended badly, with the text to show and whether another
// attempt may succeed.
struct PluginDownloadFailure {
    QString message;
    bool retryable = false;
};

class PluginDownloads {
public:
    virtual ~PluginDownloads() = default;
    // Both called on the main thread. `total` is 0 or below when unknown.
    using Progress = std::function<void(qint64 received, qint64 total)>;
    // Called once when the transfer ends, with nothing on success; never
    // after the transfer was cancelled.
    using Finished = std::function<void(std::optional<PluginDownloadFailure>)>;
    using Cancel = std::function<void()>;

    // Brings `url` to the file `destination`, resuming a transfer of the same
    // address that was cancelled or broke off. An answer longer than
    // `expectedSize` stops. The returned function cancels the transfer and
    // keeps what arrived for the next fetch of the address.
    virtual Cancel fetch(const QUrl& url, const QString& destination, qint64 expectedSize, Progress progress,
                         Finished finished) = 0;
};

// Checking and unpacking a downloaded archive; both run off the main thread
// and touch no manager state. Both read the one private copy `archiveFd`
// (from its start, leaving it open), so that what is unpacked is what was
// checked even if the file at the archive's path is replaced or written over
// in between.
class PluginArchives {
public:
    virtual ~PluginArchives() = default;
    // Whether the archive is exactly the offer's size and carries a valid
    // signature from the update key.
    virtual std::optional<PluginProblem> verify(int archiveFd, const PluginOffer& offer) = 0;
    // Unpacks into `into` (created, or emptied first), writing nothing
    // outside it.
    virtual std::optional<PluginProblem> unpack(int archiveFd, const QString& into) = 0;
};

class PluginDesktop {
public:
    virtual ~PluginDesktop() = default;
    virtual bool moveToTrash(const QString& path) = 0;
    // Shows these files selected in the file manager.
    virtual void reveal(const QStringList& paths) = 0;
};

// The freedesktop Trash and file manager.
class SystemPluginDesktop : public PluginDesktop {
public:
    bool moveToTrash(const QString& path) override;
    void reveal(const QStringList& paths) override;
};

}  // namespace brimtone
