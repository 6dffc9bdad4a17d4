// The main window's first size on the screen it opens on.
#include "Brimtone/App/ShellWindow.hpp"
#include "Brimtone/Model/AppModelFixture.hpp"
#include "Brimtone/Support/ScreenSize.hpp"

#include <QScreen>
#include <QTest>

#include <string>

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

// The window's first place with the frame its window system draws around
// it (1 pixel each side and a title bar, 25 pixels in all, as a desktop's
// window manager draws): centred on the free area, the frame on it; where
// the smallest size and the frame are taller or wider than the area, the
// frame's top or left edge at the area's, so the title bar stays in reach.
TEST(ShellWindowSize, FirstGeometryPutsTheFrameOnTheScreensFreeArea) {
    struct Case {
        const char* name;
        QRect available;
        QRect first;  // the client area
    };
    const QMargins frame(1, 24, 1, 1);
    const Case cases[] = {
        {"a large screen", {0, 0, 1920, 1050}, {450, 176, 1020, 720}},
        {"a large screen right of another, under a panel", {1920, 32, 1920, 1048}, {2370, 207, 1020, 720}},
        {"just the default and its frame", {0, 0, 1022, 745}, {1, 24, 1020, 720}},
        {"a short laptop screen", {0, 0, 1280, 610}, {130, 24, 1020, 600}},
        {"1024 × 600", {0, 0, 1024, 600}, {2, 24, 1020, 600}},
        {"800 × 600", {0, 0, 800, 600}, {1, 24, 798, 600}},
        {"narrow", {0, 0, 900, 1000}, {1, 151, 898, 720}},
        {"smaller than the smallest size", {0, 0, 700, 500}, {1, 24, 760, 600}},
        {"smaller, under a panel", {0, 27, 700, 500}, {1, 51, 760, 600}},
    };
    for (const Case& c : cases) EXPECT_EQ(ShellWindow::firstGeometry(c.available, frame), c.first) << c.name;
}

class ShellWindowOnScreen : public AppModelTest {};

// The window as the application makes and shows it, on this process's
// screen: the frame, title bar included, on the screen's free area where
// the smallest size lets it, else from the area's top or left edge.
TEST_F(ShellWindowOnScreen, OpensWithItsFrameOnTheScreen) {
    makeModel();
    ShellWindow window(*model);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
    const QScreen* screen = window.screen();
    ASSERT_TRUE(screen);
    const QRect available = screen->availableGeometry();
    const QRect frame = window.frameGeometry();
    EXPECT_NE(frame, window.geometry()) << "the platform draws no frame";
    EXPECT_EQ(window.minimumSize(), QSize(760, 600));
    const QSize first = ShellWindow::firstSize(
        available
            .marginsRemoved(QMargins(window.geometry().left() - frame.left(), window.geometry().top() - frame.top(),
                                     frame.right() - window.geometry().right(),
                                     frame.bottom() - window.geometry().bottom()))
            .size());
    EXPECT_EQ(window.size(), first);
    if (frame.width() <= available.width())
        EXPECT_TRUE(frame.left() >= available.left() && frame.right() <= available.right());
    else EXPECT_EQ(frame.left(), available.left());
    if (frame.height() <= available.height())
        EXPECT_TRUE(frame.top() >= available.top() && frame.bottom() <= available.bottom());
    else EXPECT_EQ(frame.top(), available.top());
}

// The same on screens as short as users have.
TEST(ShellWindowSize, OpensWithItsFrameOnShortScreens) {
    for (const QSize& screen :
         {QSize(1920, 1080), QSize(1280, 610), QSize(1024, 600), QSize(800, 600), QSize(700, 500)}) {
        SCOPED_TRACE(QStringLiteral("%1 × %2").arg(screen.width()).arg(screen.height()).toStdString());
        std::string output;
        EXPECT_TRUE(runOnScreen(screen, QStringLiteral("ShellWindowOnScreen.OpensWithItsFrameOnTheScreen"), &output))
            << output;
        EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    }
}

}  // namespace
}  // namespace brimtone::test
