// The Playback tab: the "Play through" picker over the player's devices,
// with a stored device that is absent, and the loudness match.
#include "Brimtone/Model/PlayerHarness.hpp"
#include "Brimtone/Views/Settings/PlaybackSettings.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace brimtone {
namespace {

using Choice = PlaybackSettings::Choice;

// "System Output" comes first with an empty id, then each device as its name and uid. A stored uid
// that matches a device adds nothing. One that matches none is appended as "Not connected", even
// when the device list is empty.
TEST(PlaybackChoices, SystemOutputDevicesAndAStoredDeviceThatIsAbsent) {
    const std::vector<AudioOutputDevice> devices{{1, "alpha", "Interface"}, {2, "beta", "Interface"}};
    const Choice system{"System Output", ""};
    struct Case {
        const char* name;
        std::vector<AudioOutputDevice> devices;
        std::optional<QString> stored;
        std::vector<Choice> choices;
    };
    const Case cases[] = {
        {"nothing stored", devices, std::nullopt, {system, {"Interface", "alpha"}, {"Interface", "beta"}}},
        {"stored and present", devices, QString("beta"), {system, {"Interface", "alpha"}, {"Interface", "beta"}}},
        {"stored and absent",
         devices,
         QString("gone"),
         {system, {"Interface", "alpha"}, {"Interface", "beta"}, {"Not connected", "gone"}}},
        {"no device list", {}, QString("gone"), {system, {"Not connected", "gone"}}},
    };
    for (const Case& c : cases) EXPECT_EQ(PlaybackSettings::choices(c.devices, c.stored), c.choices) << c.name;
}

// Collects every row's text in order, including rows with empty text.
QStringList titles(const QComboBox& picker) {
    QStringList shown;
    for (int i = 0; i < picker.count(); ++i) shown << picker.itemText(i);
    return shown;
}

// The harness lists two devices and has "gone" stored. The picker shows an empty second row and
// ends with "Not connected", which is selected. Emitting activated for the current row must route
// nothing and leave the stored uid alone. Row 0 clears the uid and the stored key and drops the
// absent row. Row 3 selects Beta, since the empty row counts in the index.
TEST(PlaybackSettingsTab, AnAbsentDeviceReadsNotConnectedUntilTheSystemOutputIsChosen) {
    test::PlayerHarness harness({{1, "alpha", "Alpha"}, {2, "beta", "Beta"}}, 1, "gone");
    PlaybackSettings tab(*harness.player);
    tab.show();
    QComboBox& picker = *tab.picker();
    EXPECT_EQ(titles(picker), (QStringList{"System Output", "", "Alpha", "Beta", "Not connected"}));
    EXPECT_EQ(picker.currentText(), QStringLiteral("Not connected"));

    // Choosing the row that is already chosen routes nothing anew.
    QSignalSpy routed(harness.player.get(), &Player::outputUIDChanged);
    picker.activated(picker.currentIndex());
    EXPECT_EQ(routed.count(), 0);
    EXPECT_EQ(harness.settings.value("outputDevice").toString(), QStringLiteral("gone"));

    picker.activated(0);
    EXPECT_FALSE(harness.player->outputUID());
    EXPECT_FALSE(harness.settings.contains("outputDevice"));
    EXPECT_EQ(titles(picker), (QStringList{"System Output", "", "Alpha", "Beta"}));
    EXPECT_EQ(picker.currentText(), QStringLiteral("System Output"));

    picker.activated(3);
    EXPECT_EQ(harness.player->outputUID(), QStringLiteral("beta"));
    EXPECT_EQ(picker.currentText(), QStringLiteral("Beta"));
}

// The device list is read when the tab is shown: a device added while it is shown appears only
// after it is hidden and shown again.
TEST(PlaybackSettingsTab, DevicesAreReadEachTimeTheTabIsShown) {
    test::PlayerHarness harness({{1, "alpha", "Alpha"}});
    PlaybackSettings tab(*harness.player);
    EXPECT_EQ(titles(*tab.picker()), (QStringList{"System Output", ""})) << "no devices before the tab is shown";
    tab.show();
    harness.driver->deviceList.push_back({2, "beta", "Beta"});
    EXPECT_EQ(titles(*tab.picker()), (QStringList{"System Output", "", "Alpha"})) << "plugged in while shown";
    tab.hide();
    tab.show();
    EXPECT_EQ(titles(*tab.picker()), (QStringList{"System Output", "", "Alpha", "Beta"}));
}

// The checkbox starts unchecked. Checking it sets the player and stores "matchLoudness"; a change
// made on the player is reflected back in the box.
TEST(PlaybackSettingsTab, MatchLoudnessFollowsAndSetsThePlayer) {
    test::PlayerHarness harness;
    PlaybackSettings tab(*harness.player);
    auto* match = tab.findChild<QCheckBox*>();
    EXPECT_FALSE(match->isChecked());
    match->setChecked(true);
    EXPECT_TRUE(harness.player->matchesLoudness());
    EXPECT_TRUE(harness.settings.value("matchLoudness").toBool());
    harness.player->setMatchesLoudness(false);  // the menu's command
    EXPECT_FALSE(match->isChecked());
}

}  // namespace
}  // namespace brimtone
