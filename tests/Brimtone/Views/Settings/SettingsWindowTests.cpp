#include "Brimtone/App/WindowRegistry.hpp"
#include "Brimtone/Design/Theme.hpp"
#include "Brimtone/Design/WindowFit.hpp"
#include "Brimtone/Model/Library.hpp"
#include "Brimtone/Model/PlayerHarness.hpp"
#include "Brimtone/Plugins/PluginManagerFixture.hpp"
#include "Brimtone/Support/ScreenSize.hpp"
#include "Brimtone/Support/Screenshots.hpp"
#include "Brimtone/Updates/EngineFixture.hpp"
#include "Brimtone/Views/Settings/DeliverySettings.hpp"
#include "Brimtone/Views/Settings/GeneralSettings.hpp"
#include "Brimtone/Views/Settings/ManagerPane.hpp"
#include "Brimtone/Views/Settings/PlaybackSettings.hpp"
#include "Brimtone/Views/Settings/SettingsWindow.hpp"
#include "Brimtone/Views/Settings/UpdateSettings.hpp"

#include <QLabel>
#include <QScreen>
#include <QSettings>
#include <QTabWidget>
#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace brimtone {
namespace {

// Keeps the user's stored tab out of the way and puts it back afterwards.
class SettingsWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        const QVariant kept = QSettings().value(QLatin1String(settingsTabKey));
        if (kept.isValid()) saved = kept;
        QSettings().remove(QLatin1String(settingsTabKey));
    }
    void TearDown() override {
        if (saved) QSettings().setValue(QLatin1String(settingsTabKey), *saved);
        else QSettings().remove(QLatin1String(settingsTabKey));
    }
    static void store(const char* text) {
        QSettings().setValue(QLatin1String(settingsTabKey), QString::fromLatin1(text));
    }
    static QString stored() { return QSettings().value(QLatin1String(settingsTabKey)).toString(); }

    std::optional<QVariant> saved;
};

TEST_F(SettingsWindowTest, ShowsTheTabsInOrder) {
    SettingsWindow window({});
    QStringList labels;
    for (int i = 0; i < window.tabs()->count(); ++i) labels << window.tabs()->tabText(i);
    EXPECT_EQ(labels, (QStringList{"General", "Playback", "Delivery", "Manager", "Updates"}));
}

TEST_F(SettingsWindowTest, OpensOnTheStoredTab) {
    struct Case {
        const char* stored;  // nullptr: nothing stored
        SettingsTab opens;
    };
    const Case cases[] = {
        {nullptr, SettingsTab::general},     {"general", SettingsTab::general}, {"playback", SettingsTab::playback},
        {"delivery", SettingsTab::delivery}, {"manager", SettingsTab::manager}, {"updates", SettingsTab::updates},
        {"Manager", SettingsTab::general},  // raw values match exactly
        {"plugins", SettingsTab::general},   {"", SettingsTab::general},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "(none)");
        if (c.stored) store(c.stored);
        else QSettings().remove(QLatin1String(settingsTabKey));
        SettingsWindow window({});
        EXPECT_EQ(window.currentTab(), c.opens);
        // Opening never rewrites what is stored, even a text that names no tab.
        EXPECT_EQ(stored(), QString::fromLatin1(c.stored ? c.stored : ""));
    }
}

TEST_F(SettingsWindowTest, ChoosingATabStoresIt) {
    store("nonsense");
    SettingsWindow window({});
    window.tabs()->setCurrentIndex(static_cast<int>(SettingsTab::updates));
    EXPECT_EQ(stored(), QStringLiteral("updates"));
    window.tabs()->setCurrentIndex(static_cast<int>(SettingsTab::general));
    EXPECT_EQ(stored(), QStringLiteral("general"));
}

TEST_F(SettingsWindowTest, OpeningAnOpenWindowSwitchesToTheStoredTab) {
    WindowRegistry windows;
    auto* window = qobject_cast<SettingsWindow*>(windows.open(UtilityWindow::settings));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->currentTab(), SettingsTab::general);
    storeSettingsTab(SettingsTab::manager);
    EXPECT_EQ(windows.open(UtilityWindow::settings), window);
    EXPECT_EQ(window->currentTab(), SettingsTab::manager);
    EXPECT_EQ(stored(), QStringLiteral("manager"));
    windows.closeAll();
}

TEST_F(SettingsWindowTest, ATabChosenFromOutsideShowsAtOnceInAnOpenWindow) {
    SettingsWindow window({});
    window.show();
    storeSettingsTab(SettingsTab::delivery);  // the delivery panel's edit link
    EXPECT_EQ(window.currentTab(), SettingsTab::delivery);
    storeSettingsTab(SettingsTab::manager);  // the menu's plug-in manager command
    EXPECT_EQ(window.currentTab(), SettingsTab::manager);
}

// Every tab over its model, as the application builds the window.
class SettingsWindowWithModels : public testing::PluginManagerFixture {
protected:
    SettingsWindowWithModels() {
        QSettings().remove(QLatin1String(settingsTabKey));
        engine.make();
    }
    ~SettingsWindowWithModels() override { QSettings().remove(QLatin1String(settingsTabKey)); }

    QTemporaryDir folder;
    Library library{Library::Environment{AnalysisCache(folder.filePath("Cache").toStdString()),
                                         folder.filePath("list.json").toStdString(),
                                         Library::Analysis::standard(),
                                         [] { return AnalysisOptions{}; },
                                         [](const std::filesystem::path&) { return false; },
                                         1,
                                         nullptr,
                                         [](const std::filesystem::path&) { return std::uint64_t(1); },
                                         {}}};
    test::PlayerHarness player{{{1, "alpha", "Studio Monitors"}, {2, "beta", "USB Audio Interface"}}, 1, "gamma"};
    test::Engine engine;

    // Settings opened through the registry, as the application opens it.
    SettingsWindow* openSettings(WindowRegistry& windows, PluginManager& plugins) {
        windows.setFactory(UtilityWindow::settings, [this, &plugins] {
            return new SettingsWindow({&library, player.player.get(), engine.updater.get(), &plugins});
        });
        return qobject_cast<SettingsWindow*>(windows.open(UtilityWindow::settings));
    }
};

TEST_F(SettingsWindowWithModels, EachTabShowsItsOwnContent) {
    SettingsWindow window({&library, player.player.get(), engine.updater.get(), &make()});
    EXPECT_TRUE(qobject_cast<GeneralSettings*>(window.page(SettingsTab::general)));
    EXPECT_TRUE(qobject_cast<PlaybackSettings*>(window.page(SettingsTab::playback)));
    EXPECT_TRUE(qobject_cast<DeliverySettings*>(window.page(SettingsTab::delivery)));
    EXPECT_TRUE(qobject_cast<ManagerPane*>(window.page(SettingsTab::manager)));
    EXPECT_TRUE(qobject_cast<UpdateSettings*>(window.page(SettingsTab::updates)));
    window.setPalette(Theme::darkPalette());  // the application's look, for the screenshots
    window.show();
    for (SettingsTab tab : allSettingsTabs) {
        window.tabs()->setCurrentIndex(static_cast<int>(tab));
        test::keepScreenshot(window, QStringLiteral("settings-") + rawValue(tab));
    }
}

// Opened on each tab over its model, as the application opens it, the
// window has its size before it shows and keeps it while the tab reads what
// it shows (devices, cache size, plug-in feed).
TEST_F(SettingsWindowWithModels, OpensOnEachTabAtTheSizeItKeeps) {
    serveFeed({{"pitchline", "1", 3}});
    PluginManager& plugins = make();
    // The feed read once, as by the time Settings opens: the fetch each
    // showing of the tab starts then reads what the window was sized for.
    check();
    for (SettingsTab tab : allSettingsTabs) {
        SCOPED_TRACE(rawValue(tab).toStdString());
        storeSettingsTab(tab);
        WindowRegistry windows;
        QWidget* window = openSettings(windows, plugins);
        const QSize opened = window->size();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        if (tab == SettingsTab::manager) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !plugins.lastCheck().isNull() && !plugins.isChecking(); }, 10000));
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(window->size(), opened);
        EXPECT_TRUE(window->screen()->availableGeometry().contains(window->frameGeometry()));
    }
}

// Opened on one tab and turned to another, taller or shorter, the window
// stays wholly on the screen's free area: grown where it stood, its foot
// would pass the screen's edge, the controls there out of reach.
TEST_F(SettingsWindowWithModels, StaysOnTheScreenFromTabToTab) {
    serveFeed({{"pitchline", "1", 3}});
    PluginManager& plugins = make();
    for (SettingsTab from : allSettingsTabs) {
        storeSettingsTab(from);
        WindowRegistry windows;
        auto* window = openSettings(windows, plugins);
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        const QRect available = window->screen()->availableGeometry();
        for (SettingsTab to : allSettingsTabs) {
            SCOPED_TRACE((rawValue(from) + QStringLiteral(" to ") + rawValue(to)).toStdString());
            window->tabs()->setCurrentIndex(static_cast<int>(to));
            QCoreApplication::processEvents();
            EXPECT_TRUE(available.contains(window->frameGeometry()));
        }
        windows.closeAll();
    }
}

// The same on screens as short as users have.
TEST(SettingsWindowSize, StaysOnShortScreensFromTabToTab) {
    for (const QSize& screen : {QSize(1024, 600), QSize(1280, 610)}) {
        SCOPED_TRACE(QStringLiteral("%1 × %2").arg(screen.width()).arg(screen.height()).toStdString());
        std::string output;
        EXPECT_TRUE(
            test::runOnScreen(screen, QStringLiteral("SettingsWindowWithModels.StaysOnTheScreenFromTabToTab"), &output))
            << output;
        EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    }
}

// The window is as tall as its shown tab up to the screen's free height;
// past it the tab scrolls, the window wider by the scroll bar.
TEST(SettingsWindowSize, AsTallAsTheTabUpToTheScreen) {
    struct Case {
        const char* name;
        QSize content;
        int room;
        QSize size;
    };
    const Case cases[] = {
        {"room to spare", {580, 618}, 970, {580, 618}},
        {"just the room", {580, 618}, 618, {580, 618}},
        {"a short screen", {580, 618}, 580, {594, 580}},
    };
    for (const Case& c : cases) EXPECT_EQ(fittedWindowSize(c.content, c.room, 14), c.size) << c.name;
}

// A tab taller than the screen (a plug-in's very long failure message)
// scrolls inside a window that stays on the screen, its message whole.
TEST_F(SettingsWindowWithModels, ATabTallerThanTheScreenScrollsInAWindowOnTheScreen) {
    archives->verifyProblem =
        PluginProblem{QString::fromUtf8("The download didn’t match Brimtone’s signature, so nothing was installed. ")
                          .repeated(40)
                          .trimmed()};
    serveFeed({{"pitchline", "1", 3}});
    PluginManager& plugins = make();
    installAndWait(PluginItem::pitchline());
    storeSettingsTab(SettingsTab::manager);
    WindowRegistry windows;
    auto* window = openSettings(windows, plugins);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !plugins.lastCheck().isNull() && !plugins.isChecking(); }, 10000));
    QCoreApplication::processEvents();
    const QRect available = window->screen()->availableGeometry();
    EXPECT_TRUE(window->scrolls());
    EXPECT_TRUE(available.contains(window->frameGeometry()));
    auto* message = window->page(SettingsTab::manager)->findChild<QLabel*>("phaseLine");
    ASSERT_NE(message, nullptr);
    EXPECT_GT(message->height(), available.height()) << "taller than the screen";
    EXPECT_GE(message->height(), message->heightForWidth(message->width())) << "the message is cut";
}

}  // namespace
}  // namespace brimtone
