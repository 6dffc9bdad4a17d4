#pragma once
// Stand-ins for the desktop layers: they record what the application asked
// of the desktop and answer as the test says.

#include "Brimtone/Platform/ApplicationState.hpp"
#include "Brimtone/Platform/Clipboard.hpp"
#include "Brimtone/Platform/FileViewer.hpp"
#include "Brimtone/Platform/FolderAccess.hpp"
#include "Brimtone/Platform/LauncherEntry.hpp"
#include "Brimtone/Platform/Notifier.hpp"

#include <QString>

#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

namespace brimtone::test {

class FakeNotifier final : public Notifier {
public:
    void requestPermission() override { ++permissionRequests; }
    void post(const QString& title, const QString& identifier) override { posted.emplace_back(title, identifier); }

    int permissionRequests = 0;
    std::vector<std::pair<QString, QString>> posted;  // title, identifier
};

class FakeApplicationState final : public ApplicationState {
public:
    bool isActive() const override { return active; }
    bool active = true;
};

class FakeClipboard final : public Clipboard {
public:
    void setText(const QString& copied) override { text = copied; }
    std::optional<QString> text;
};

class FakeFileViewer final : public FileViewer {
public:
    void reveal(const std::vector<std::filesystem::path>& files) override { revealed.push_back(files); }
    std::vector<std::vector<std::filesystem::path>> revealed;
};

class FakeFolderAccess final : public FolderAccess {
public:
    bool request(const std::vector<std::filesystem::path>& folders) override {
        asked.push_back(folders);
        return grants;
    }
    bool grants = false;
    std::vector<std::vector<std::filesystem::path>> asked;
};

// Records what the icon shows: a tile, or nothing for the plain icon.
class FakeLauncherEntry final : public LauncherEntry {
public:
    struct Shown {
        double fraction;
        int count;
        friend bool operator==(const Shown&, const Shown&) = default;
    };
    void show(double fraction, int count) override { updates.push_back(Shown{fraction, count}); }
    void clear() override { updates.push_back(std::nullopt); }
    std::vector<std::optional<Shown>> updates;
};

}  // namespace brimtone::test
