/*
 * Tests the DeliveryRules helpers that store a delivery specification in a settings file and turn
 * its optional fields into limit rows that can be switched, stepped and shown as text, plus the
 * bit-depth list edits. Each fixture test gets its own INI file inside a temporary folder, so
 * nothing stored leaks between tests. The limit tests find rows by their visible title through
 * row, so a renamed row throws instead of quietly checking nothing.
 */
#include "Brimtone/Views/Settings/DeliveryRules.hpp"
#include "Brimtone/Model/Preferences.hpp"

#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <limits>

namespace brimtone {
namespace {

using namespace DeliveryRules;

// Finds a limit row by its title; when no row matches it throws logic_error carrying the title,
// which fails the test and names the missing row.
const Limit& row(const char* title) {
    for (const Limit& limit : limits())
        if (limit.title == QLatin1String(title)) return limit;
    throw std::logic_error(title);
}

class DeliveryRulesTest : public ::testing::Test {
protected:
    // Declared before store because members are built in declaration order, so the folder exists
    // when the store's file path is taken from it.
    QTemporaryDir folder;
    QSettings store{folder.filePath("settings.conf"), QSettings::IniFormat};
};

// Both an absent key and bytes that fail to parse read back as the streaming master.
TEST_F(DeliveryRulesTest, ReadsTheStreamingMasterWhenNothingReadableIsStored) {
    EXPECT_EQ(read(store), DeliverySpec::streamingMaster);
    store.setValue(QLatin1String(Preferences::deliverySpecKey), QByteArray("{not json"));
    EXPECT_EQ(read(store), DeliverySpec::streamingMaster);
}

TEST_F(DeliveryRulesTest, WritesTheWholeSpecAndReadsItBack) {
    DeliverySpec spec = DeliverySpec::streamingMaster;
    spec.name = "Club master";
    // One optional rule is cleared and another gets a fractional value, so the round trip must
    // keep both a missing rule and an exact number.
    spec.minSampleRate.reset();
    spec.minLoudness = -9.5;
    write(store, spec);
    EXPECT_EQ(read(store), spec);

    write(store, DeliverySpec::streamingMaster);  // restoring stores the streaming master itself, not empty data
    EXPECT_FALSE(store.value(QLatin1String(Preferences::deliverySpecKey)).toByteArray().isEmpty());
    EXPECT_EQ(read(store), DeliverySpec::streamingMaster);
}

// A NaN true peak is expected to leave empty data under the key, and empty data reads back as the
// streaming master.
TEST_F(DeliveryRulesTest, ASpecThatCannotBeEncodedStoresEmptyData) {
    DeliverySpec spec = DeliverySpec::streamingMaster;
    spec.name = "Broken";
    spec.maxTruePeak = std::numeric_limits<double>::quiet_NaN();
    write(store, spec);
    EXPECT_TRUE(store.value(QLatin1String(Preferences::deliverySpecKey)).toByteArray().isEmpty());
    EXPECT_EQ(read(store), DeliverySpec::streamingMaster);
}

TEST(DeliveryLimits, SwitchingARuleOnBringsBackItsDefault) {
    struct Case {
        const char* title;
        double fallback;
    };
    for (const Case& c : {Case{"True peak at most", -1.0}, Case{"At the start, at most", 2.0},
                          Case{"At the end, at most", 5.0}, Case{"Louder than", -16.0}, Case{"Quieter than", -9.0}}) {
        SCOPED_TRACE(c.title);
        const Limit& limit = row(c.title);
        DeliverySpec spec = DeliverySpec::streamingMaster;
        // The member pointer writes the row's lowest value into the optional field, so the check
        // after switching on shows the fallback replaces it rather than the old value coming back.
        spec.*limit.field = limit.lowest;  // some earlier value
        toggle(spec, limit, false);
        EXPECT_FALSE(spec.*limit.field);
        EXPECT_EQ(current(spec, limit), c.fallback);  // shown, dimmed, while off
        toggle(spec, limit, true);
        EXPECT_EQ(spec.*limit.field, c.fallback);
    }
}

TEST(DeliveryLimits, StepsStayInRangeAndOnTheGrid) {
    struct Case {
        const char* title;
        double asked;
        double stored;
    };
    // -1.1 + 0.1 + 0.1 is not exactly -0.9 in binary floating point, yet the stepped value must
    // equal -0.9; 31.0 and -0.5 lie outside their rows and end up at the row's edge.
    const Case cases[] = {
        {"True peak at most", -6.1, -6.0},
        {"True peak at most", 0.1, 0.0},
        {"True peak at most", -1.1 + 0.1 + 0.1, -0.9},  // sums drift off the grid; the stored value does not
        {"Louder than", -16.25, -16.5},                 // halves go away from zero
        {"Louder than", -0.25, -0.5},
        {"At the start, at most", 0.25, 0.5},
        {"At the start, at most", 31.0, 30.0},
        {"At the end, at most", -0.5, 0.0},
        {"At the end, at most", 60.0, 60.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.title << " " << c.asked);
        EXPECT_DOUBLE_EQ(stepped(row(c.title), c.asked), c.stored);
    }
}

TEST(DeliveryLimits, TextUsesTheMinusSignAndNoSignForZero) {
    const Limit& peak = row("True peak at most");
    EXPECT_EQ(text(peak, -1.0), QStringLiteral("\u22121.0 dBTP"));
    EXPECT_EQ(text(peak, 0.0), QStringLiteral("0.0 dBTP"));
    // -0.04 steps to zero on the 0.1 grid, and the text must then carry no minus sign.
    EXPECT_EQ(text(peak, stepped(peak, -0.04)), QStringLiteral("0.0 dBTP"));
    EXPECT_EQ(text(row("Louder than"), -16.0), QStringLiteral("\u221216.0 LUFS"));
    EXPECT_EQ(text(row("At the start, at most"), 2.0), QStringLiteral("2.0 s"));
    // A hand-built row with its numbers set to 0, -10, 10 and 1 prints -3.0 with no decimal,
    // unlike the one-decimal built-in rows.
    const Limit whole{QStringLiteral("Whole"), &DeliverySpec::maxLoudness, 0, -10, 10, 1, QStringLiteral("LUFS")};
    EXPECT_EQ(text(whole, -3.0), QStringLiteral("\u22123 LUFS"));
}

// The cases show that switching a depth off removes every copy of it, switching on adds it once,
// duplicates collapse and the list ends sorted, e.g. {32, 16} plus 24 gives {16, 24, 32}.
TEST(DeliveryDepths, TogglesOneDepthAndKeepsTheOthers) {
    struct Case {
        std::vector<int> before;
        int depth;
        bool on;
        std::vector<int> after;
    };
    const Case cases[] = {
        {{16, 24}, 16, false, {24}},        {{24}, 16, true, {16, 24}},         {{16, 24}, 24, true, {16, 24}},
        {{24, 8, 16}, 24, false, {8, 16}},  {{16, 16, 24}, 16, true, {16, 24}}, {{}, 24, false, {}},
        {{32, 16}, 24, true, {16, 24, 32}},
    };
    for (const Case& c : cases) {
        DeliverySpec spec;
        spec.bitDepths = c.before;
        setDepth(spec, c.depth, c.on);
        EXPECT_EQ(spec.bitDepths, c.after) << "depth " << c.depth << (c.on ? " on" : " off");
        // hasDepth must agree with the state just requested after every edit.
        EXPECT_EQ(hasDepth(spec, c.depth), c.on);
    }
}

}  // namespace
}  // namespace brimtone
