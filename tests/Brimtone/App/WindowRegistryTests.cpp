#include "Brimtone/App/WindowRegistry.hpp"
#include "Brimtone/Views/Main/AboutView.hpp"
#include "Brimtone/Views/Main/ShortcutsView.hpp"
#include "Brimtone/Views/Settings/SettingsWindow.hpp"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace brimtone::test {
namespace {

// Esc and Ctrl+W close each of the small windows, as the application builds them.
TEST(WindowRegistryTest, EscapeAndCtrlWCloseEachWindow) {
    struct Key {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    const Key keys[] = {{"Esc", Qt::Key_Escape, Qt::NoModifier}, {"Ctrl+W", Qt::Key_W, Qt::ControlModifier}};
    WindowRegistry windows;
    windows.setFactory(UtilityWindow::about, [] { return new AboutView; });
    windows.setFactory(UtilityWindow::shortcuts, [] { return new ShortcutsView(shortcutGroups()); });
    windows.setFactory(UtilityWindow::settings, [] { return new SettingsWindow({}); });
    for (const UtilityWindow id : {UtilityWindow::about, UtilityWindow::shortcuts, UtilityWindow::settings}) {
        for (const Key& key : keys) {
            SCOPED_TRACE(windowId(id).toStdString() + " " + key.name);
            QWidget* window = windows.open(id);
            ASSERT_TRUE(QTest::qWaitForWindowActive(window));
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window, key.key, key.modifiers);
            EXPECT_FALSE(window->isVisible());
        }
    }
}

}  // namespace
}  // namespace brimtone::test
