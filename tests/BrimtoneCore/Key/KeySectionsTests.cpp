/*
 * Checks the key sections reported for joined stretches of cadences. chromaOf appends each
 * stretch's cadences in turn and analyzes the result at the working rate. Two long halves in
 * different keys must give two sections that meet near the change. One key, a short excursion, too
 * little music, silence, or a zero frame rate must give none.
 */
#include "BrimtoneCore/Key/KeyEstimator.hpp"
#include "BrimtoneCore/Key/HarmonicTones.hpp"

#include <gtest/gtest.h>

namespace brimtone {
namespace {

using testing::workingRate;

constexpr double frameRate = 22050.0 / 4096;

struct Stretch {
    MusicalKey key;
    double seconds;
};

// Stretches are appended in order, so each key change falls on the running sum of the seconds
// before it.
KeyEstimator::Chroma chromaOf(const std::vector<Stretch>& stretches) {
    std::vector<float> samples;
    for (const Stretch& stretch : stretches) testing::appendCadences(samples, stretch.key, stretch.seconds);
    return KeyEstimator::analyze(samples, workingRate).chroma;
}

const MusicalKey cMajor(0, Mode::major), aMajor(9, Mode::major), fSharpMajor(6, Mode::major), eMinor(4, Mode::minor);

TEST(KeySections, TwoLongHalvesMeetNearTheChange) {
    struct Case {
        const char* name;
        MusicalKey first, second;
    };
    const Case cases[] = {
        {"C major then A major", cMajor, aMajor},
        {"E minor then F sharp major", eMinor, fSharpMajor},
    };
    for (const auto& c : cases) {
        auto chroma = chromaOf({{c.first, 60}, {c.second, 60}});
        // The chroma length in seconds; the last section must end exactly there.
        const double end = static_cast<double>(chroma.notes.size()) / frameRate;
        auto reading = KeyEstimator::estimate(chroma, frameRate);
        ASSERT_TRUE(reading) << c.name;
        const auto& found = reading->sections;
        ASSERT_EQ(found.size(), 2u) << c.name;
        EXPECT_EQ(found[0].start, 0) << c.name;
        EXPECT_EQ(found[0].key, c.first) << c.name;
        // The first section must end within 3 s of the change at 60 s, and the second must start
        // where it ends.
        EXPECT_NEAR(found[0].end, 60, 3) << c.name;
        EXPECT_EQ(found[1].start, found[0].end) << c.name;
        EXPECT_EQ(found[1].key, c.second) << c.name;
        EXPECT_DOUBLE_EQ(found[1].end, end) << c.name;
    }
}

TEST(KeySections, OneKeyOrABriefExcursionGivesNone) {
    struct Case {
        const char* name;
        std::vector<Stretch> stretches;
    };
    const Case cases[] = {
        {"one key for 100 s", {{cMajor, 100}}},
        {"10 s excursion inside 100 s", {{cMajor, 45}, {fSharpMajor, 10}, {cMajor, 45}}},
        {"two keys but shorter than two windows", {{cMajor, 15}, {fSharpMajor, 15}}},
    };
    for (const auto& c : cases) {
        auto chroma = chromaOf(c.stretches);
        EXPECT_TRUE(KeyEstimator::sections(chroma, frameRate, cMajor).empty()) << c.name;
    }
}

TEST(KeySections, EmptyOrSilentChromaGivesNone) {
    EXPECT_TRUE(KeyEstimator::sections({}, frameRate, cMajor).empty());
    KeyEstimator::Chroma silent;
    silent.notes.assign(400, KeyEstimator::PitchProfile{});
    silent.bass = silent.notes;
    EXPECT_TRUE(KeyEstimator::sections(silent, frameRate, cMajor).empty());
    // A frame rate of 0 is accepted too and gives no sections.
    EXPECT_TRUE(KeyEstimator::sections(silent, 0, cMajor).empty());
}

}  // namespace
}  // namespace brimtone
