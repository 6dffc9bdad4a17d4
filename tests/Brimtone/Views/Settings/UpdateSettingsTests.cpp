// The Updates tab: the status line for every phase of the engine, "Check
// Now", the two switches and the release channel, over a scripted framework.
#include "Brimtone/Updates/EngineFixture.hpp"
#include "Brimtone/Views/Settings/UpdateSettings.hpp"
#include "Brimtone/Views/Updates/ChannelBadge.hpp"

#include <QCheckBox>
#include <QCoreApplication>
#include <QComboBox>
#include <QLocale>
#include <QPushButton>
#include <gtest/gtest.h>

namespace brimtone {
namespace {

using Phase = UpdatePhase;

// A fixed "now" goes both to status and to the tab's clock, so relative texts such as "yesterday"
// and "5 minutes ago" do not depend on when the test runs.
const QDateTime now(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC);

// Builds a release with the given version, empty notes and no information link.
UpdateRelease release(const char* version) { return {QString::fromLatin1(version), {}, std::nullopt}; }

TEST(UpdateStatus, OneLinePerPhase) {
    // The default locale is kept and set to US English, so the texts and percentages have one
    // known form; it is put back after the loop.
    const QLocale kept;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    struct Case {
        const char* name;
        Phase phase;
        std::optional<QDateTime> lastCheck;
        // An empty status means the tab shows no status line, only the button.
        std::optional<const char*> status;
    };
    // The percentage is bytes received over the total, rounded down: 250 of 1000 gives 25 %, 999
    // of 1000 gives 99 %, not 100 %. A total of 0 drops the percentage, and preparing shows 100 %.
    const Case cases[] = {
        {"failed", Phase::failed("Update failed", "The feed could not be read."), {}, "Update failed"},
        {"available", Phase::available(release("1.5")), {}, "Brimtone 1.5 is available"},
        {"downloading", Phase::downloading(release("1.5"), 250, 1000), {}, "Downloading 1.5\u2026 25 %"},
        {"one byte short", Phase::downloading(release("1.5"), 999, 1000), {}, "Downloading 1.5\u2026 99 %"},
        {"all in", Phase::downloading(release("1.5"), 1000, 1000), {}, "Downloading 1.5\u2026 100 %"},
        {"length unknown", Phase::downloading(release("1.5"), 4096, 0), {}, "Downloading 1.5\u2026"},
        {"preparing", Phase::preparing(release("1.5")), {}, "Downloading 1.5\u2026 100 %"},
        {"ready", Phase::ready(release("1.5")), {}, "Brimtone 1.5 is ready: restart to update"},
        {"installing", Phase::installing(release("1.5")), {}, "Installing 1.5\u2026"},
        {"idle, never checked", Phase::idle(), {}, std::nullopt},
        {"idle, checked yesterday", Phase::idle(), now.addDays(-1), "Last checked yesterday"},
        {"idle, minutes ago", Phase::idle(), now.addSecs(-5 * 60), "Last checked 5 minutes ago"},
        {"checking", Phase::checking(), now.addDays(-1), "Checking\u2026"},
        {"up to date", Phase::upToDate(), {}, "Brimtone is up to date"},
    };
    for (const Case& c : cases) {
        const auto status = UpdateSettings::status(c.phase, c.lastCheck, now);
        EXPECT_EQ(status, c.status ? std::optional(QString::fromUtf8(*c.status)) : std::nullopt) << c.name;
    }
    QLocale::setDefault(kept);
}

TEST(UpdateStatus, CheckNowOpensTheNotesOfAnOfferedUpdateEvenWhenNoCheckMayStart) {
    struct Case {
        Phase phase;
        bool canCheck;
        bool enabled;
    };
    // Available and ready keep the button enabled even when canCheck is false, because it then
    // opens the notes. Idle and failed follow canCheck, and checking and downloading disable it
    // regardless.
    const Case cases[] = {
        {Phase::available(release("1.5")), false, true},
        {Phase::ready(release("1.5")), false, true},
        {Phase::idle(), false, false},
        {Phase::idle(), true, true},
        {Phase::checking(), false, false},
        {Phase::failed("Update failed", {}), true, true},
        {Phase::downloading(release("1.5"), 1, 2), false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UpdateSettings::checkNowEnabled(c.phase, c.canCheck), c.enabled)
            << int(c.phase.kind) << " canCheck " << c.canCheck;
}

class UpdateSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine.make();
        QCoreApplication::processEvents();  // the framework's first word on checking
    }
    std::unique_ptr<UpdateSettings> tab() {
        // Each tab reads the fixed clock, so the last-check wording stays the same from run to
        // run.
        return std::make_unique<UpdateSettings>(*engine.updater, [] { return now; });
    }
    test::Engine engine;
};

TEST_F(UpdateSettingsTest, TheStatusLineFollowsTheEngine) {
    auto updates = tab();
    EXPECT_EQ(updates->statusText(), QString()) << "idle, never checked: only the button";
    EXPECT_TRUE(updates->checkNow()->isEnabled());

    // The click counts one user check. The driver then reports that the check started and the
    // framework forbids further checks; processing events delivers both to the tab.
    updates->checkNow()->click();
    EXPECT_EQ(engine.record.userChecks, 1);
    engine.driver().userInitiatedCheckStarted();
    engine.framework->setCanCheck(false);
    QCoreApplication::processEvents();
    EXPECT_EQ(updates->statusText(), QString::fromUtf8("Checking\u2026"));
    EXPECT_FALSE(updates->checkNow()->isEnabled());

    // An information-only release arrives while checks are still forbidden. The button comes back
    // on, which matches the checkNowEnabled table.
    engine.driver().updateFound(test::informationOnly(QUrl("https://brimtone.invalid/1.5")),
                                {UpdateStage::notDownloaded, true}, engine.framework->reply());
    EXPECT_EQ(updates->statusText(), QStringLiteral("Brimtone 1.5 is available"));
    EXPECT_TRUE(updates->checkNow()->isEnabled()) << "opens the notes while no check may start";
}

TEST_F(UpdateSettingsTest, BackgroundDownloadsWaitForAutomaticChecksAndKeepTheirValue) {
    // Automatic downloads are switched on before the tab is built. While automatic checks are off,
    // the box is disabled but still shows the stored value.
    engine.updater->setAutomaticallyDownloads(true);
    auto updates = tab();
    EXPECT_FALSE(updates->automaticChecks()->isChecked());
    EXPECT_FALSE(updates->backgroundDownloads()->isEnabled());
    EXPECT_TRUE(updates->backgroundDownloads()->isChecked());

    // Turning automatic checks on goes through to the updater and re-enables the downloads box
    // without changing its state.
    updates->automaticChecks()->setChecked(true);
    EXPECT_TRUE(engine.updater->automaticallyChecks());
    EXPECT_TRUE(updates->backgroundDownloads()->isEnabled());
    EXPECT_TRUE(updates->backgroundDownloads()->isChecked());
    // Unchecking the box writes false through the updater into the defaults under the
    // background-downloads key.
    updates->backgroundDownloads()->setChecked(false);
    EXPECT_FALSE(engine.updater->automaticallyDownloads());
    EXPECT_EQ(engine.defaults.boolean(Updater::downloadsInBackgroundKey), false);
}

TEST_F(UpdateSettingsTest, ChoosingDevBetaChangesTheBadgeBeforeAnyCheck) {
    auto updates = tab();
    auto* badge = updates->findChild<ChannelBadge*>();
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->channel(), ReleaseChannel::beta);
    QComboBox& picker = *updates->channelPicker();
    EXPECT_EQ(picker.itemText(0), QStringLiteral("Open Beta"));
    EXPECT_EQ(picker.itemText(1), QStringLiteral("Dev Beta"));
    // The activated signal is emitted directly, as a user's choice would emit it. The channel,
    // badge and hook count then change without any check having run.
    picker.activated(1);
    EXPECT_EQ(engine.updater->channel(), ReleaseChannel::dev);
    EXPECT_EQ(badge->channel(), ReleaseChannel::dev);
    // Exactly one channel hook call shows the change was reported once.
    EXPECT_EQ(engine.channelHooks, 1);
    EXPECT_EQ(picker.currentIndex(), 1);
}

}  // namespace
}  // namespace brimtone
