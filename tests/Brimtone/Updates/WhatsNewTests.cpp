/*
 * Checks when the notes for the running version appear after a new build is launched, and how
 * stored build text becomes a whole number. Each case replaces the build info with version 1.4 and
 * a chosen build, seeds the previous-build and seen-version keys, and supplies the notes resource
 * through a callback.
 */
#include "Brimtone/Updates/WhatsNew.hpp"

#include "Brimtone/BuildInfo.hpp"
#include "Brimtone/Updates/UpdateDefaults.hpp"

#include <gtest/gtest.h>

using namespace brimtone;

TEST(WhatsNew, DetectsAnUpdateAcrossBuilds) {
    const QByteArray notes = "# 1.4\n- New: tempo sections\n";
    struct Case {
        const char* name;
        std::optional<QString> previous;
        const char* current;
        bool frameworkCheckedBefore;
        std::optional<QString> seen;
        std::optional<QByteArray> resource;
        bool shows;
    };
    // Notes show in two cases: the previous build is a smaller whole number, or there is no record
    // but the framework has checked before. Dotted builds read as 0, so they never compare as
    // newer. Notes for 1.4 already seen, a missing resource, notes that fail to decode and notes
    // without a change all suppress them.
    const Case cases[] = {
        {"41 then 42", QStringLiteral("41"), "42", false, std::nullopt, notes, true},
        {"same build", QStringLiteral("42"), "42", true, std::nullopt, notes, false},
        {"dotted builds read as 0", QStringLiteral("1.2"), "1.3", false, std::nullopt, notes, false},
        {"first launch, no framework record", std::nullopt, "42", false, std::nullopt, notes, false},
        {"first launch after a version without the record", std::nullopt, "42", true, std::nullopt, notes, true},
        {"notes of this version already seen", QStringLiteral("41"), "42", false, QStringLiteral("1.4"), notes, false},
        {"no notes shipped", QStringLiteral("41"), "42", false, std::nullopt, std::nullopt, false},
        {"notes not UTF-8", QStringLiteral("41"), "42", false, std::nullopt, QByteArray("- New: \xff\xfe"), false},
        {"notes without a change", QStringLiteral("41"), "42", false, std::nullopt, QByteArray("# Only a heading"),
         false},
    };
    for (const Case& c : cases) {
        BuildInfo info = BuildInfo::current();
        info.version = QStringLiteral("1.4");
        info.build = QString::fromLatin1(c.current);
        BuildInfo::Replacement replacement(info);
        MemoryDefaults defaults;
        if (c.previous) defaults.setValue(WhatsNew::lastLaunchedBuildKey, *c.previous);
        if (c.seen) defaults.setValue(WhatsNew::seenVersionKey, *c.seen);

        const auto shown = WhatsNew::afterThisLaunch(defaults, c.frameworkCheckedBefore, [&] { return c.resource; });
        EXPECT_EQ(shown.has_value(), c.shows) << c.name;
        // Whatever the outcome, the current build is recorded as the last launched one.
        EXPECT_EQ(defaults.text(WhatsNew::lastLaunchedBuildKey), QString::fromLatin1(c.current)) << c.name;
        if (shown) {
            EXPECT_EQ(shown->version, QStringLiteral("1.4"));
            EXPECT_EQ(shown->moment, WhatsNew::Moment::afterUpdate);
            EXPECT_EQ(shown->notes.changes.size(), 1u);
        }
    }
}

// Only a whole signed integer that fits parses. Anything else gives 0: a dot, empty text, an inner
// space or an overflowing value.
TEST(WhatsNew, WholeBuildNumbers) {
    const std::pair<const char*, long long> cases[] = {
        {"42", 42}, {"+7", 7}, {"-3", -3}, {"1.2", 0}, {"", 0}, {"4 2", 0}, {"99999999999999999999", 0}};
    for (const auto& [text, value] : cases) EXPECT_EQ(wholeBuildNumber(QString::fromLatin1(text)), value) << text;
}
