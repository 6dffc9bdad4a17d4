/*
 * Builds the program's real parts for the root model, a fresh set on each call. The scheduler and
 * settings defaults come first because the library, plug-in manager and updater all take them. The
 * manager and updater hold them by reference, which stays valid after the return because the
 * objects live on the heap behind pointers moved out with the parts. Callbacks the model makes
 * into the desktop are bound as lambdas or free functions: the active state, notifications,
 * choosing a file, the clock and the downloads folder.
 */
#include "Brimtone/App/StandardParts.hpp"

#include "Brimtone/Model/AudioFileTypes.hpp"
#include "Brimtone/Model/Exports.hpp"
#include "Brimtone/Model/SettingsDefaults.hpp"
#include "Brimtone/Platform/AppFolders.hpp"
#include "Brimtone/Platform/AppSettings.hpp"
#include "Brimtone/Platform/ApplicationState.hpp"
#include "Brimtone/Platform/Clipboard.hpp"
#include "Brimtone/Platform/Clock.hpp"
#include "Brimtone/Platform/FileMove.hpp"
#include "Brimtone/Platform/FileDialog.hpp"
#include "Brimtone/Platform/FileViewer.hpp"
#include "Brimtone/Platform/FolderAccess.hpp"
#include "Brimtone/Platform/LauncherEntry.hpp"
#include "Brimtone/Platform/Notifier.hpp"
#include "Brimtone/Platform/Scheduler.hpp"
#include "Brimtone/Plugins/PluginPlatform.hpp"
#include "Brimtone/Updates/LinuxUpdateFramework.hpp"

#include <QApplication>
#include <QSettings>
#include <QUuid>
#include <QWindow>

namespace brimtone {

// The caller owns the returned dialog and decides how to run it; chooseWithDialog runs it with
// exec, which blocks until the panel closes.
std::unique_ptr<QFileDialog> locateDialog(const AppModel::LocateRequest& request, QWidget* parent) {
    auto dialog = std::make_unique<FileDialog>(parent, request.message, request.startFolder);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setLabelText(QFileDialog::Accept, request.prompt);
    dialog->setNameFilters(AudioFileTypes::openPanelFilters());
    dialog->setWindowModality(Qt::WindowModal);
    return dialog;
}

namespace {

std::optional<std::filesystem::path> chooseWithDialog(const AppModel::LocateRequest& request) {
    const auto dialog = locateDialog(request, QApplication::activeWindow());
    // A cancelled panel and an accepted one with nothing selected both give nullopt; in
    // ExistingFile mode at most one file comes back, so the first is the answer.
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return std::nullopt;
    return std::filesystem::path(dialog->selectedFiles().front().toStdString());
}

}  // namespace

AppModel::Parts standardParts() {
    AppModel::Parts parts;
    FileDialog::writeWaitingSettings();
    // Shared, since the library's services keep a shared reference while the plug-in manager and
    // updater take the same object by reference.
    parts.scheduler = std::make_shared<TimerScheduler>();
    parts.defaults = std::make_unique<SettingsDefaults>();
    parts.library = std::make_unique<Library>(Library::Environment::standard());
    parts.library->setServices({std::make_shared<SystemClipboard>(), std::make_shared<DesktopFileViewer>(),
                                std::make_shared<MessageFolderAccess>(), parts.scheduler, AppSettings::store(),
                                FileMove::withoutReplacing});
    parts.player = std::make_unique<Player>();
    LinuxUpdateFramework::Options updates;
    updates.installation = Installation::current();
    const QString support = QString::fromStdString(AppFolders::support().string());
    updates.workFolder = support + QStringLiteral("/Updates");
    parts.plugins =
        std::make_unique<PluginManager>(systemPluginEnvironment(support, *parts.defaults, *parts.scheduler));
    // A new release channel has its own plug-in offers.
    Updater::Hooks hooks;
    // The hook holds the manager's raw pointer, so the plug-in manager must outlive the updater
    // that may call it.
    hooks.channelChanged = [plugins = parts.plugins.get()] { plugins->refresh(); };
    // Bringing the application forward brings its visible windows forward.
    hooks.activateApplication = [] {
        for (QWindow* window : QGuiApplication::topLevelWindows()) {
            // Hidden windows and windows with a transient parent, such as dialogs, are skipped, so
            // only visible top-level windows are raised.
            if (!window->isVisible() || window->transientParent()) continue;
            window->raise();
            window->requestActivate();
        }
    };
    parts.updater =
        std::make_unique<Updater>(std::make_unique<LinuxUpdateFramework>(updates, *parts.defaults, *parts.scheduler,
                                                                         std::make_unique<ProcessRelauncher>()),
                                  *parts.defaults, *parts.scheduler, hooks);
    parts.crashes = std::make_unique<CrashWatch>();
    parts.launcher = std::make_shared<UnityLauncherEntry>();
    // Kept as its own shared pointer so the notification lambda holds a reference alongside the
    // one in the parts.
    auto notifier = std::make_shared<DesktopNotifier>();
    parts.notifier = notifier;
    parts.services.isApplicationActive = [] { return GuiApplicationState().isActive(); };
    parts.services.postNotification = [notifier](const QString& title) {
        // Each notification gets a fresh UUID without braces as its identifier, so no two posts
        // share one.
        notifier->post(title, QUuid::createUuid().toString(QUuid::WithoutBraces));
    };
    parts.services.chooseFile = chooseWithDialog;
    parts.services.now = [] { return Clock::shared().now(); };
    parts.services.downloadsFolder = Exports::downloadsFolder;
    return parts;
}

}  // namespace brimtone
