/*
 * Wires the main window, its command menus and the utility windows to the root model, and passes
 * requests from later launches through to the model. The constructor only connects signals and
 * handlers. `launch` must run afterwards to build the window and the commands; until then the
 * named-action handler finds no commands and returns false. Every quit passes through
 * `aboutToQuit`, which records whether the model's quit steps finished.
 */
#include "Brimtone/App/Application.hpp"

#include "Brimtone/App/BrimtoneCommands.hpp"
#include "Brimtone/App/ShellWindow.hpp"
#include "Brimtone/App/WindowRegistry.hpp"
#include "Brimtone/Design/AppIcon.hpp"
#include "Brimtone/Model/AppModel.hpp"
#include "Brimtone/Platform/ServiceEntry.hpp"
#include "Brimtone/Platform/SingleInstance.hpp"
#include "Brimtone/Views/Main/AboutView.hpp"
#include "Brimtone/Views/Main/ShortcutsView.hpp"
#include "Brimtone/Views/Report/ReportExporter.hpp"
#include "Brimtone/Views/Settings/SettingsWindow.hpp"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>

namespace brimtone {

Application::Application(AppModel& model, SingleInstance* instance, QObject* parent)
    : QObject(parent), model_(model), windows_(new WindowRegistry(this)) {
    // Closing the main window quits; the utility windows alone never keep
    // the application running.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(AppIcon::iconSet());
    // Every way out (the Quit command, the last window, SIGTERM, SIGINT and SIGHUP,
    // the restart after an update) ends the event loop and passes here.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { quitCleanly_ = model_.quit(); });
    if (instance) {
        connect(instance, &SingleInstance::openRequested, this, &Application::open);
        connect(instance, &SingleInstance::activateRequested, this, &Application::bringForward);
        // The handler returns the error text, or an empty string once the clipboard's files have
        // been opened.
        instance->setClipboardHandler([this] { return analyseClipboard(); });
        // A null `commands_` before `launch` makes every named action fail rather than run.
        instance->setActionHandler([this](const QString& name) { return commands_ && commands_->performNamed(name); });
    }
}

Application::~Application() = default;

void Application::launch() {
    windows_->setFactory(UtilityWindow::shortcuts, [] { return new ShortcutsView(shortcutGroups()); });
    windows_->setFactory(UtilityWindow::about, [] { return new AboutView; });
    windows_->setFactory(UtilityWindow::settings,
                         [this] { return new SettingsWindow(SettingsWindow::Models::of(model_)); });
    model_.openSettings = [this] { windows_->open(UtilityWindow::settings); };
    model_.setReportExporter([this](const std::vector<Track*>& tracks, const DeliverySpec& spec) {
        ReportExporter::exportReport(tracks, spec, model_.library());
    });
    // The window is the only widget the model is handed to here; the commands below bind its menu
    // bar, so they need it to exist first.
    window_ = new ShellWindow(model_);
    // Closing the window must not delete it, since `commands_` keeps a reference to it. The
    // `closed` handler closes the utility windows and ends the event loop, which leads to
    // `aboutToQuit`.
    window_->setAttribute(Qt::WA_DeleteOnClose, false);
    commands_ = new BrimtoneCommands(model_, *window_, *windows_, this);
    connect(window_, &ShellWindow::closed, this, [this] {
        windows_->closeAll();
        QCoreApplication::quit();
    });
    window_->show();
    // Runs only after `show`, so the model's launch steps start with the window already up.
    finishLaunching();
}

void Application::finishLaunching() { model_.finishLaunching(); }

void Application::open(const QList<QUrl>& files) { model_.open(files); }

QString Application::analyseClipboard() {
    const auto found = ServiceEntry::clipboardFiles(QGuiApplication::clipboard()->mimeData());
    // `clipboardFiles` yields either an error text or the list of URLs. On an error the model is
    // told whether the window is visible, which decides where the message appears.
    if (const auto* error = std::get_if<QString>(&found)) {
        model_.tell(*error, window_ && window_->isVisible());
        return *error;
    }
    bringForward();
    model_.open(std::get<QList<QUrl>>(found));
    return {};
}

void Application::bringForward() {
    if (!window_) return;
    // A minimized window is restored first, so that raising and activating it bring it into view.
    if (window_->isMinimized()) window_->showNormal();
    window_->show();
    window_->raise();
    window_->activateWindow();
}

}  // namespace brimtone
