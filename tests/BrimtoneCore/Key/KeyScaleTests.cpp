/*
 * Checks KeyScale on four keys: note names spelled with one letter per degree (D♭ major's seventh
 * is C, G♯ minor's sixth is E). It also checks A minor's pitch-class set and its home chord steps
 * {0, 3, 7}.
 */
#include "BrimtoneCore/Key/KeyScale.hpp"

#include <gtest/gtest.h>

namespace brimtone {
namespace {

TEST(KeyScale, SpelledScalesPitchClassesAndHomeChords) {
    struct Case {
        MusicalKey key;
        std::array<std::string, 7> names;
    };
    const Case cases[] = {
        {{2, Mode::major}, {"D", "E", "F♯", "G", "A", "B", "C♯"}},
        {{9, Mode::minor}, {"A", "B", "C", "D", "E", "F", "G"}},
        {{1, Mode::major}, {"D♭", "E♭", "F", "G♭", "A♭", "B♭", "C"}},
        {{8, Mode::minor}, {"G♯", "A♯", "B", "C♯", "D♯", "E", "F♯"}},
    };
    for (const Case& c : cases) EXPECT_EQ(KeyScale::noteNames(c.key), c.names) << c.key.name();
    EXPECT_EQ(KeyScale::pitchClasses(MusicalKey{9, Mode::minor}), (std::set<int>{9, 11, 0, 2, 4, 5, 7}));
    EXPECT_EQ(KeyScale::homeChordSteps(MusicalKey{9, Mode::minor}), (std::array<int, 3>{0, 3, 7}));
}

}  // namespace
}  // namespace brimtone
