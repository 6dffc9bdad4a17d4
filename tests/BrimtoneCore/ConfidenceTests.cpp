/*
 * Checks how Confidence::derive turns a count of agreeing sections out of a total, plus a rival's
 * ratio, into a level. It also checks the explanation text, the level labels and their ordering,
 * and the JSON round trip. Decoding throws Json::DecodeFailure for an unknown level name or a
 * missing field.
 */
#include "BrimtoneCore/Confidence.hpp"

#include <gtest/gtest.h>

namespace brimtone {
namespace {

using Level = Confidence::Level;

// The ratio is the rival's strength: 0.9 holds three of four at medium, and with no windows 0.6 is
// the first value that gives unsure.
struct LevelCase {
    const char* name;
    std::int64_t agreeing, total;
    double ratio;
    Level expected;
};

TEST(Confidence, LevelFromCrossCheckAndRival) {
    const LevelCase cases[] = {
        {"three of four, weak rival", 3, 4, 0.5, Level::high},
        {"three of four, rival at the strict bound", 3, 4, 0.9, Level::medium},
        {"half agree", 2, 4, 0.1, Level::medium},
        {"one of four", 1, 4, 0.0, Level::unsure},
        {"no windows, rival below 0.6", 0, 0, 0.59, Level::medium},
        {"no windows, rival at 0.6", 0, 0, 0.6, Level::unsure},
        {"no windows, no rival is never high", 0, 0, 0.0, Level::medium},
        {"negative total", 0, -1, 0.0, Level::unsure},
    };
    for (const auto& c : cases) EXPECT_EQ(Confidence::derive(c.agreeing, c.total, c.ratio).level, c.expected) << c.name;
}

TEST(Confidence, ExplanationAndLabels) {
    EXPECT_EQ(Confidence::derive(3, 4, 0.5).explanation(), "3 of 4 sections agree");
    EXPECT_EQ(Confidence::derive(1234, 2000, 0.5).explanation(), "1234 of 2000 sections agree");
    EXPECT_EQ(Confidence::derive(0, 0, 0.59).explanation(), "Too short to cross-check");
    EXPECT_EQ(label(Level::high), "High");
    EXPECT_EQ(label(Level::unsure), "Unsure");
    EXPECT_LT(Level::unsure, Level::medium);
    EXPECT_LT(Level::medium, Level::high);
    EXPECT_FALSE(Level::high < Level::high);
}

TEST(Confidence, JsonRoundTripAndUnknownLevel) {
    Confidence confidence = Confidence::derive(3, 4, 0.2);
    // The expected text has its keys in sorted order, so this comparison depends on the dump's key
    // order.
    EXPECT_EQ(toJson(confidence).dump(), R"({"agreeing":3,"level":"high","total":4})");
    EXPECT_EQ(confidenceFromJson(toJson(confidence)), confidence);
    EXPECT_THROW(confidenceFromJson(Json::Value::parse(R"({"level":"sure","agreeing":1,"total":1})")),
                 Json::DecodeFailure);
    EXPECT_THROW(confidenceFromJson(Json::Value::parse(R"({"level":"high","agreeing":1})")), Json::DecodeFailure);
}

}  // namespace
}  // namespace brimtone
