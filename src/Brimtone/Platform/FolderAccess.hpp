#pragma once
// Folders the application was refused when renaming files in them. Sandboxed
// desktops let the user grant such a folder by picking it; a folder this user
// may not write cannot be granted that way here, so the user is told which
// folders they are, once, and nothing is granted.

#include <QString>

#include <filesystem>
#include <vector>

class QWidget;

namespace brimtone {

class FolderAccess {
public:
    virtual ~FolderAccess() = default;
    // True when every folder was granted. Folders come in path order.
    virtual bool request(const std::vector<std::filesystem::path>& folders) = 0;
};

// One message naming the folders; always false.
class MessageFolderAccess final : public FolderAccess {
public:
    explicit MessageFolderAccess(QWidget* parent = nullptr) : parent_(parent) {}
    bool request(const std::vector<std::filesystem::path>& folders) override;

    // The message's text, as shown.
    static QString message(const std::vector<std::filesystem::path>& folders);

private:
    QWidget* parent_;
};

}  // namespace brimtone
