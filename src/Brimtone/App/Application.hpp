#pragma once
// What happens around the main window at launch and at quit: the window and
// its menus are made, files handed over from the desktop reach the model,
// the background services start once the window is up, and quitting saves
// the list and waits for the write.

#include <QList>
#include <QObject>
#include <QPointer>

#include "Brimtone/App/ShellWindow.hpp"
#include <QUrl>

namespace brimtone {

class AppModel;
class BrimtoneCommands;

class SingleInstance;
class WindowRegistry;

class Application : public QObject {
    Q_OBJECT
public:
    // `instance` may be null (no session bus); when given, files and
    // requests from later launches arrive through it.
    Application(AppModel& model, SingleInstance* instance, QObject* parent = nullptr);
    ~Application() override;

    // Makes and shows the main window, then starts the background services.
    void launch();
    ShellWindow* window() const { return window_; }
    WindowRegistry& windows() const { return *windows_; }

    void open(const QList<QUrl>& files);
    // The "Analyse with Brimtone" entry: opens the local files on the
    // clipboard. When there are none it tells the user (the window's banner,
    // else a desktop notification) and returns the error text for the caller.
    QString analyseClipboard();

    // After the event loop has ended: whether the quit steps ran and every
    // analysis has stopped, so that static state may be torn down.
    bool hasQuitCleanly() const { return quitCleanly_; }

private:
    void finishLaunching();
    void bringForward();

    AppModel& model_;
    WindowRegistry* windows_;
    QPointer<ShellWindow> window_;
    BrimtoneCommands* commands_ = nullptr;
    bool quitCleanly_ = false;
};

}  // namespace brimtone
