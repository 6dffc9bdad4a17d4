/*
 * Tests for how the player picks and keeps its audio output. They use the harness's fake driver,
 * which records the current device, how many times a device was set, and how many starts there
 * were, and which can announce device changes. An explicit choice is stored by uid under the
 * "outputDevice" setting. When nothing is chosen, or the choice is not connected, the player
 * follows the driver's default. If no listed device matches, it reports "System output" and routes
 * nowhere.
 */
#include "Brimtone/Model/PlayerHarness.hpp"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace brimtone {
namespace {

using test::PlayerHarness;

TEST(PlayerOutputTest, RoutesToTheChosenDeviceOrTheDefault) {
    // One row per routing setup; routedTo is empty when the player must not set any device.
    struct Case {
        const char* name;
        std::vector<audio::OutputDevice> devices;
        std::optional<std::uint32_t> defaultDevice;
        QString stored;
        QString outputName;
        std::optional<std::uint32_t> routedTo;
    };
    const std::vector<audio::OutputDevice> two{{1, "alpha", "Alpha"}, {2, "beta", "Beta"}};
    // For example, "gamma" is stored but not connected, so the default 2 wins: the name is "Beta"
    // and the route is 2, yet outputUID still reports "gamma".
    const Case cases[] = {
        {"following the default", two, 1, {}, "Alpha", 1},
        {"a chosen device", two, 1, "beta", "Beta", 2},
        {"a chosen device not connected: the default", two, 2, "gamma", "Beta", 2},
        {"no devices", {}, std::nullopt, {}, "System output", std::nullopt},
        {"a default not among the devices", two, 9, {}, "System output", std::nullopt},
        {"devices without a uid or a name are not listed",
         {{1, "", "No uid"}, {2, "x", ""}},
         1,
         {},
         "System output",
         std::nullopt},
    };
    for (const Case& c : cases) {
        PlayerHarness h(c.devices, c.defaultDevice, c.stored);
        EXPECT_EQ(h.player->outputName(), c.outputName) << c.name;
        EXPECT_EQ(h.driver->current, c.routedTo) << c.name;
        // Only a stored choice is compared; what outputUID returns while following the default is
        // not asserted here.
        if (!c.stored.isEmpty()) {
            EXPECT_EQ(h.player->outputUID(), c.stored) << c.name;
        }
    }
}

TEST(PlayerOutputTest, AlreadyRoutedDeviceIsNotSetAgain) {
    PlayerHarness h;
    // Building the harness routes once; a configuration change that leaves the same device current
    // must not set it again.
    EXPECT_EQ(h.driver->deviceSets, 1);
    h.driver->change(audio::DeviceChange::configuration);
    // Lets the player handle the announced change before the checks.
    QCoreApplication::processEvents();
    EXPECT_EQ(h.driver->deviceSets, 1);
    EXPECT_EQ(h.player->outputName(), "Alpha");
}

TEST(PlayerOutputTest, ChoosingADeviceWhilePlayingRestartsThereAtThePosition) {
    PlayerHarness h;
    const PlayerTrack track{QUuid::createUuid(), h.wav("a.wav", 5.0), std::nullopt};
    h.player->toggle(track);
    h.advance(1.05);
    const int starts = h.driver->starts;
    h.player->setOutput(QString("beta"));
    EXPECT_EQ(h.player->outputUID(), QString("beta"));
    EXPECT_EQ(h.settings.value("outputDevice").toString(), "beta");
    EXPECT_EQ(h.driver->current, 2u);
    EXPECT_EQ(h.player->outputName(), "Beta");
    EXPECT_TRUE(h.player->isPlaying());
    EXPECT_EQ(h.driver->starts, starts + 1);
    h.advance(0.15);
    // After 1.05 s the play was at 1.0 s, because the start lead is 0.05 s. The restart on "beta"
    // costs that lead again, so the extra 0.15 s adds only 0.1 s.
    EXPECT_NEAR(h.player->currentTime(), 1.1, 1e-9);

    // The same choice again: no halt, no write.
    QSignalSpy playing(h.player.get(), &Player::isPlayingChanged);
    // With the key removed, any second write of the same choice would show up.
    h.settings.remove("outputDevice");
    h.player->setOutput(QString("beta"));
    EXPECT_EQ(playing.count(), 0);
    EXPECT_FALSE(h.settings.contains("outputDevice"));
}

TEST(PlayerOutputTest, ChoosingWhilePausedKeepsThePositionAndStartsNothing) {
    PlayerHarness h;
    const PlayerTrack track{QUuid::createUuid(), h.wav("a.wav", 5.0), std::nullopt};
    h.player->seek(track, 0.5);
    h.settle();
    h.player->setOutput(QString("beta"));
    EXPECT_FALSE(h.player->isPlaying());
    EXPECT_FALSE(h.driver->isRunning());
    // The seek place is a fraction of the track: 0.5 of a 5 s file is 2.5 s.
    EXPECT_DOUBLE_EQ(h.player->currentTime(), 2.5);

    // Clearing the choice removes the stored key and routes back to the default device 1.
    h.player->setOutput(std::nullopt);
    EXPECT_FALSE(h.settings.contains("outputDevice"));
    EXPECT_EQ(h.driver->current, 1u);
}

TEST(PlayerOutputTest, DefaultChangesAreFollowedOnlyWithoutAChoice) {
    for (const bool chosen : {false, true}) {
        // Choosing "alpha", which is already the default, still counts as a choice, so a new
        // default of 2 is ignored.
        PlayerHarness h({{1, "alpha", "Alpha"}, {2, "beta", "Beta"}}, 1, chosen ? "alpha" : "");
        const PlayerTrack track{QUuid::createUuid(), h.wav("a.wav", 5.0), std::nullopt};
        h.player->toggle(track);
        h.advance(1.05);
        h.driver->defaultId = 2;
        h.driver->change(audio::DeviceChange::defaultDevice);
        QCoreApplication::processEvents();
        EXPECT_EQ(h.driver->current, chosen ? 1u : 2u) << chosen;
        EXPECT_EQ(h.player->outputName(), chosen ? "Alpha" : "Beta") << chosen;
        EXPECT_TRUE(h.player->isPlaying());
        h.advance(0.15);
        // Moved: the play restarts at its position after the start lead; kept: it never stopped.
        EXPECT_NEAR(h.player->currentTime(), chosen ? 1.15 : 1.1, 1e-9) << chosen;
    }
}

TEST(PlayerOutputTest, LostDeviceFallsBackAndReturnsWhenReconnected) {
    PlayerHarness h({{1, "alpha", "Alpha"}, {2, "beta", "Beta"}}, 1, "beta");
    EXPECT_EQ(h.driver->current, 2u);
    h.driver->deviceList = {{1, "alpha", "Alpha"}};
    h.driver->change(audio::DeviceChange::configuration);
    QCoreApplication::processEvents();
    EXPECT_EQ(h.player->outputName(), "Alpha");
    EXPECT_EQ(h.driver->current, 1u);
    EXPECT_EQ(h.player->outputUID(), QString("beta")) << "the choice stays";

    // "beta" comes back with id 5 and is found again by its uid, not by its old id 2.
    h.driver->deviceList = {{1, "alpha", "Alpha"}, {5, "beta", "Beta"}};
    h.driver->change(audio::DeviceChange::configuration);
    QCoreApplication::processEvents();
    EXPECT_EQ(h.player->outputName(), "Beta");
    EXPECT_EQ(h.driver->current, 5u);
}

}  // namespace
}  // namespace brimtone
