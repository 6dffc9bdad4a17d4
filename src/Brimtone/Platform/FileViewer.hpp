#pragma once
// Showing files selected in the file manager ("Show in Folder").

#include <QDBusConnection>
#include <QUrl>

#include <filesystem>
#include <functional>
#include <vector>

namespace brimtone {

class FileViewer {
public:
    virtual ~FileViewer() = default;
    virtual void reveal(const std::vector<std::filesystem::path>& files) = 0;
};

// Asks the file manager over the session bus (org.freedesktop.FileManager1)
// to show the files selected. Without a bus, or when no file manager answers,
// the first file's folder is opened instead; nothing goes through a shell.
class DesktopFileViewer final : public FileViewer {
public:
    using FolderOpener = std::function<void(const QUrl& folder)>;

    // The opener defaults to the desktop's handler for folders.
    explicit DesktopFileViewer(QDBusConnection bus = QDBusConnection::sessionBus(), FolderOpener openFolder = {});

    // Returns at once; the fallback runs when the bus answers with an error.
    void reveal(const std::vector<std::filesystem::path>& files) override;

    static constexpr char service[] = "org.freedesktop.FileManager1";
    static constexpr char path[] = "/org/freedesktop/FileManager1";

private:
    QDBusConnection bus_;
    FolderOpener openFolder_;
};

}  // namespace brimtone
