#pragma once
// The menu bar of the main window: the command table's items bound to the
// models. Every action goes to the root model, the library, the player or
// the updater; the menu keeps no state and is refreshed on every change of
// a value its rules read.

#include "Brimtone/Commands/CommandTable.hpp"
#include "Brimtone/Platform/Throttle.hpp"

#include <QObject>
#include <QPointer>

class QMenu;
class QWidget;

namespace brimtone {

class AppModel;
class CommandMenus;
class ShellWindow;
class WindowRegistry;

class BrimtoneCommands : public QObject {
    Q_OBJECT
public:
    BrimtoneCommands(AppModel& model, ShellWindow& window, WindowRegistry& windows, QObject* parent = nullptr);

    CommandMenus& menus() const { return *menus_; }
    CommandSnapshot snapshot() const;
    void perform(CommandId id);
    // The playback commands by the names the desktop's media controls use
    // over the bus ("play-pause", "go-to-start" ...); false for an unknown
    // name or a command that is greyed out now.
    bool performNamed(const QString& name);

private:
    void watchModels();
    void watchEditing();
    // What Cut, Copy and Paste act on: the window's focused widget, or the
    // one the menu bar took the keys from while it is opened from the keyboard.
    QWidget* editingTarget() const;
    void fillOutputMenu(QMenu* menu);

    AppModel& model_;
    ShellWindow& window_;
    WindowRegistry& windows_;
    CommandMenus* menus_;
    Throttle queueRefresh_;
    QPointer<QWidget> keys_;                  // the last widget of the window to take the keys
    QMetaObject::Connection fieldSelection_;  // of the text field that has the keys
    bool clipboardHasText_ = false;
};

}  // namespace brimtone
