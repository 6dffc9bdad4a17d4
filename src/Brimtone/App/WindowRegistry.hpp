#pragma once
// The application's windows beside the main one: About, Keyboard Shortcuts
// and Settings. Each exists at most once; opening one that is open brings it
// forward. Each takes its size before it shows and opens centred on the
// window in front, on the screen. Their geometry is never saved, so none is
// restored at the next launch. Views register the content they build; until then a plain
// window stands in. Esc and Ctrl+W close each.

#include "Brimtone/Views/Settings/SettingsTab.hpp"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>

namespace brimtone {

enum class UtilityWindow { about, shortcuts, settings };
QString windowId(UtilityWindow window);  // "about", "shortcuts", "settings"

class WindowRegistry : public QObject {
    Q_OBJECT
public:
    using Factory = std::function<QWidget*()>;

    explicit WindowRegistry(QObject* parent = nullptr);
    ~WindowRegistry() override;

    void setFactory(UtilityWindow window, Factory factory);
    // Shows the window (made on first use), raised and active.
    QWidget* open(UtilityWindow window);
    QWidget* window(UtilityWindow window) const;
    void closeAll();

    // Where a window's `frame` goes to lie on a screen's `available` area,
    // moved as little as it can be; its top left corner when taller or
    // wider than the area.
    static QPoint onScreen(const QRect& frame, const QRect& available);

private:
    std::map<UtilityWindow, Factory> factories_;
    std::map<UtilityWindow, QPointer<QWidget>> windows_;
};

}  // namespace brimtone
