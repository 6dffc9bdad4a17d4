/*
 * Checks two behaviours of BuildInfo. First, shortVersion and buildNumber fall back to "dev" and
 * "0" when the version or build is unset or empty. Second, a Replacement makes current() return a
 * test copy only while the Replacement is in scope, and current() matches fromBuild() outside that
 * scope.
 */
#include "Brimtone/BuildInfo.hpp"

#include <gtest/gtest.h>

using brimtone::BuildInfo;

TEST(BuildInfo, VersionAndBuildFallBackWhenTheBuildHasNone) {
    struct Case {
        const char* name;
        std::optional<QString> version, build;
        const char* shortVersion;
        const char* buildNumber;
    };
    const Case cases[] = {
        {"both set", QStringLiteral("1.4"), QStringLiteral("42"), "1.4", "42"},
        {"neither set", std::nullopt, std::nullopt, "dev", "0"},
        {"empty texts", QString(), QString(), "dev", "0"},
    };
    for (const Case& c : cases) {
        // A fresh BuildInfo gets each case's fields, so one case's values cannot leak into the
        // next.
        BuildInfo info;
        info.version = c.version;
        info.build = c.build;
        EXPECT_EQ(info.shortVersion(), QString::fromUtf8(c.shortVersion)) << c.name;
        EXPECT_EQ(info.buildNumber(), QString::fromUtf8(c.buildNumber)) << c.name;
    }
}

TEST(BuildInfo, ReplacementHoldsForItsLifeAndPutsTheBuildBack) {
    const BuildInfo built = BuildInfo::current();
    EXPECT_EQ(built, BuildInfo::fromBuild());
    EXPECT_TRUE(built.updateBaseAddress.startsWith(QStringLiteral("https://")));
    {
        BuildInfo test = built;
        test.version = QStringLiteral("9.9");
        test.updateBaseAddress = QStringLiteral("http://127.0.0.1:1");
        // The replacement is in force until the block's closing brace destroys it. The check after
        // the block shows the built values come back.
        BuildInfo::Replacement replacement(test);
        EXPECT_EQ(BuildInfo::current().shortVersion(), QStringLiteral("9.9"));
        EXPECT_EQ(BuildInfo::current().updateBaseAddress, QStringLiteral("http://127.0.0.1:1"));
    }
    EXPECT_EQ(BuildInfo::current(), built);
}
