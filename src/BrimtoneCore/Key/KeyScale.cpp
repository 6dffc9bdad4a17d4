/*
 * Builds a key's scale as semitone steps above the tonic, its home triad, its set of pitch classes
 * and a spelling with one letter per degree. steps() chooses between two fixed tables by mode, and
 * pitchClasses() and noteNames() both build on it.
 */
#include "BrimtoneCore/Key/KeyScale.hpp"

namespace brimtone::KeyScale {

namespace {

constexpr std::array<int, 7> majorSteps{0, 2, 4, 5, 7, 9, 11};
constexpr std::array<int, 7> minorSteps{0, 2, 3, 5, 7, 8, 10};

int positiveModulo(int value, int by) { return ((value % by) + by) % by; }

}  // namespace

const std::array<int, 7>& steps(const MusicalKey& key) { return key.mode == Mode::minor ? minorSteps : majorSteps; }

std::array<int, 3> homeChordSteps(const MusicalKey& key) {
    return key.mode == Mode::minor ? std::array<int, 3>{0, 3, 7} : std::array<int, 3>{0, 4, 7};
}

std::set<int> pitchClasses(const MusicalKey& key) {
    std::set<int> classes;
    // The constructor keeps tonic in 0...11 and no step exceeds 11, so a plain % 12 is enough
    // here.
    for (int step : steps(key)) classes.insert((key.tonic + step) % 12);
    return classes;
}

std::array<std::string, 7> noteNames(const MusicalKey& key) {
    static constexpr std::array<char, 7> letters{'C', 'D', 'E', 'F', 'G', 'A', 'B'};
    static constexpr std::array<int, 7> naturals{0, 2, 4, 5, 7, 9, 11};
    const std::string tonic = key.tonicName();
    int first = 0;
    for (int i = 0; i < 7; ++i)
        if (!tonic.empty() && tonic.front() == letters[static_cast<std::size_t>(i)]) first = i;
    std::array<std::string, 7> names;
    for (int degree = 0; degree < 7; ++degree) {
        const auto letter = static_cast<std::size_t>((degree + first) % 7);
        const int pitch = key.tonic + steps(key)[static_cast<std::size_t>(degree)];
        // positiveModulo is needed because the difference can be negative. In C minor, degree 2
        // lands on letter E (natural 4) at pitch 3: offset −1 becomes 11, giving E♭.
        const int offset = positiveModulo(pitch - naturals[letter], 12);
        std::string name(1, letters[letter]);
        switch (offset) {
        case 1: name += "♯"; break;
        case 2: name += "𝄪"; break;
        case 11: name += "♭"; break;
        case 10: name += "𝄫"; break;
        default: break;
        }
        names[static_cast<std::size_t>(degree)] = name;
    }
    return names;
}

}  // namespace brimtone::KeyScale
