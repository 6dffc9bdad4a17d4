#include "Brimtone/App/WindowRegistry.hpp"
#include "Brimtone/Views/Main/AboutView.hpp"
#include "Brimtone/Views/Main/ShortcutsView.hpp"
#include "Brimtone/Views/Settings/SettingsWindow.hpp"

#include <QApplication>
#include <QScreen>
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

// Moved as little as it takes to lie on the screen's free area; a window
// larger than the area keeps its top left corner on it.
TEST(WindowRegistryTest, AWindowIsMovedOntoTheScreen) {
    const QRect available(0, 0, 1280, 1000);
    struct Case {
        const char* name;
        QRect frame;
        QPoint placed;
    };
    const Case cases[] = {
        {"on the screen", QRect(100, 200, 380, 482), {100, 200}},
        {"its foot past the bottom", QRect(100, 533, 380, 482), {100, 518}},
        {"past the right edge", QRect(1100, 100, 380, 482), {900, 100}},
        {"over the top left corner", QRect(-40, -10, 380, 482), {0, 0}},
        {"taller than the screen", QRect(100, 300, 380, 1200), {100, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(WindowRegistry::onScreen(c.frame, available), c.placed) << c.name;
    // A screen whose free area starts below a panel.
    EXPECT_EQ(WindowRegistry::onScreen(QRect(100, 0, 380, 482), QRect(0, 32, 1280, 578)), QPoint(100, 32));
}

// Each window takes its size before it shows: it neither grows once shown
// nor can the window system map it shorter than its content (its minimum is
// its height), and it opens centred on the window in front, wholly on the
// screen even when that window stands at the screen's foot.
TEST(WindowRegistryTest, EachWindowTakesItsSizeBeforeItShowsAndOpensOnTheScreen) {
    WindowRegistry windows;
    windows.setFactory(UtilityWindow::about,
                       [] { return new AboutView(QStringLiteral("/licences/Acknowledgements.txt"), nullptr); });
    windows.setFactory(UtilityWindow::shortcuts, [] { return new ShortcutsView(shortcutGroups()); });
    windows.setFactory(UtilityWindow::settings, [] { return new SettingsWindow({}); });
    QWidget front;
    front.resize(600, 300);
    front.show();
    front.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&front));
    QScreen* screen = front.screen();
    ASSERT_TRUE(screen);
    const QRect available = screen->availableGeometry();
    front.move(available.left() + 40, available.bottom() + 1 - front.height());
    QCoreApplication::processEvents();
    for (const UtilityWindow id : {UtilityWindow::about, UtilityWindow::shortcuts, UtilityWindow::settings}) {
        SCOPED_TRACE(windowId(id).toStdString());
        QWidget* window = windows.open(id);
        const QSize opened = window->size();
        EXPECT_GE(window->minimumHeight(), opened.height()) << "mapped at its minimum, it would grow";
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        QCoreApplication::processEvents();
        EXPECT_EQ(window->size(), opened);
        EXPECT_TRUE(available.contains(window->frameGeometry()));
        EXPECT_NEAR(window->frameGeometry().center().x(), front.frameGeometry().center().x(), 1);
        window->close();
        front.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&front));
    }
}

}  // namespace
}  // namespace brimtone::test
