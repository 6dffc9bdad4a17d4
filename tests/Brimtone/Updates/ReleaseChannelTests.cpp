/*
 * Checks how the release channel is resolved from a defaults store and the running build's
 * declared channel, and how channels map to stored words, display names and badge text. Each case
 * swaps in a modified BuildInfo for its own loop pass and starts from an empty MemoryDefaults, so
 * no case sees another's state.
 */
#include "Brimtone/Updates/ReleaseChannel.hpp"

#include "Brimtone/BuildInfo.hpp"
#include "Brimtone/Updates/UpdateDefaults.hpp"

#include <gtest/gtest.h>

using namespace brimtone;

// The order under test is: a stored value that names a channel exactly wins, then the build's
// channel if it matches exactly, then beta. Matching is case-sensitive, so "Dev" and "DEV" match
// nothing. A stored number is not a channel word, so in that case the dev build decides.
TEST(ReleaseChannel, StoredChoiceThenTheBuildsDefaultThenBeta) {
    struct Case {
        const char* name;
        QVariant stored;
        std::optional<QString> built;
        ReleaseChannel expected;
    };
    const Case cases[] = {
        {"stored dev", QStringLiteral("dev"), std::nullopt, ReleaseChannel::dev},
        {"stored beta beats a dev build", QStringLiteral("beta"), QStringLiteral("dev"), ReleaseChannel::beta},
        {"Dev is no channel, nothing built", QStringLiteral("Dev"), std::nullopt, ReleaseChannel::beta},
        {"Dev is no channel, build says dev", QStringLiteral("Dev"), QStringLiteral("dev"), ReleaseChannel::dev},
        {"build says DEV", QVariant(), QStringLiteral("DEV"), ReleaseChannel::beta},
        {"stored number", QVariant(1), QStringLiteral("dev"), ReleaseChannel::dev},
        {"nothing at all", QVariant(), std::nullopt, ReleaseChannel::beta},
    };
    for (const Case& c : cases) {
        BuildInfo info = BuildInfo::current();
        info.releaseChannel = c.built;
        // Held until the end of the pass so that the modified build info stays in place while
        // current() runs.
        BuildInfo::Replacement replacement(info);
        MemoryDefaults defaults;
        if (c.stored.isValid()) defaults.setValue(ReleaseChannels::defaultsKey, c.stored);
        EXPECT_EQ(ReleaseChannels::current(defaults), c.expected) << c.name;
    }
}

TEST(ReleaseChannel, NamesAndWords) {
    EXPECT_EQ(ReleaseChannels::rawValue(ReleaseChannel::dev), QStringLiteral("dev"));
    EXPECT_EQ(ReleaseChannels::displayName(ReleaseChannel::beta), QStringLiteral("Open Beta"));
    EXPECT_EQ(ReleaseChannels::displayName(ReleaseChannel::dev), QStringLiteral("Dev Beta"));
    EXPECT_EQ(ReleaseChannels::badgeText(ReleaseChannel::beta), QStringLiteral("BETA"));
    // fromRawValue does not trim, so a trailing space gives no channel.
    EXPECT_EQ(ReleaseChannels::fromRawValue(QStringLiteral("beta ")), std::nullopt);
}
