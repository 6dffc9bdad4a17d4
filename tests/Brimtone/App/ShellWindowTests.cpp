// The main window's first size on the screen it opens on.
#include "Brimtone/App/ShellWindow.hpp"
#include "Brimtone/Model/AppModelFixture.hpp"

#include <QScreen>

namespace brimtone::test {
namespace {

// The default 1020 x 720 where the screen's free area holds it, else that
// area, never under the smallest size (760 x 600), which holds even on a
// screen smaller than itself.
TEST(ShellWindowSize, FirstSizeFitsTheScreensFreeArea) {
    struct Case {
        const char* name;
        QSize available;
        QSize first;
    };
    const Case cases[] = {
        {"a large screen", {1920, 1050}, {1020, 720}},
        {"just the default", {1020, 720}, {1020, 720}},
        {"a short laptop screen", {1280, 610}, {1020, 610}},
        {"narrow", {900, 1000}, {900, 720}},
        {"smaller than the smallest size", {700, 500}, {760, 600}},
    };
    for (const Case& c : cases) EXPECT_EQ(ShellWindow::firstSize(c.available), c.first) << c.name;
}

class ShellWindowOnScreen : public AppModelTest {};

// The window as the application makes it, on the test screen (smaller than
// the default size).
TEST_F(ShellWindowOnScreen, OpensWithinTheScreensFreeArea) {
    makeModel();
    ShellWindow window(*model);
    QScreen* screen = window.screen();
    ASSERT_TRUE(screen);
    const QSize available = screen->availableGeometry().size();
    EXPECT_EQ(window.size(), ShellWindow::firstSize(available));
    EXPECT_LE(window.width(), std::max(available.width(), window.minimumWidth()));
    EXPECT_LE(window.height(), std::max(available.height(), window.minimumHeight()));
    EXPECT_EQ(window.minimumSize(), QSize(760, 600));
}

}  // namespace
}  // namespace brimtone::test
