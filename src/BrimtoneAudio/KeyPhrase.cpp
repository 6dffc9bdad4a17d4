#include "BrimtoneAudio/KeyPhrase.hpp"

namespace brimtone::audio {

namespace {

constexpr std::array<int, 7> majorSteps{0, 2, 4, 5, 7, 9, 11};
constexpr std::array<int, 7> minorSteps{0, 2, 3, 5, 7, 8, 10};

// Chord and scale sit around middle C, the root between D and C♯ above it.
constexpr int lowestRoot = 50;
constexpr double rollStep = 0.03;     // seconds between the chord's notes
constexpr double scaleStep = 0.28;    // seconds between scale notes
constexpr double scaleNoteLength = 0.34;

const std::array<int, 7>& scaleSteps(const MusicalKey& key) {
    return key.mode == Mode::minor ? minorSteps : majorSteps;
}

int rootOf(const MusicalKey& key) {
    const int root = key.tonic + 48;
    return root < lowestRoot ? key.tonic + 60 : root;
}

void addChord(std::vector<KeyNote>& into, const MusicalKey& key, double from, double until) {
    const int root = rootOf(key);
    const int third = homeChordSteps(key)[1];
    into.push_back({root - 12, 60, from, until});
    into.push_back({root, 68, from + rollStep, until});
    into.push_back({root + third, 68, from + 2 * rollStep, until});
    into.push_back({root + 7, 68, from + 3 * rollStep, until});
}

int positiveModulo(int value, int by) { return ((value % by) + by) % by; }

}  // namespace

std::array<int, 3> homeChordSteps(const MusicalKey& key) {
    return key.mode == Mode::minor ? std::array<int, 3>{0, 3, 7} : std::array<int, 3>{0, 4, 7};
}

std::set<int> pitchClasses(const MusicalKey& key) {
    std::set<int> classes;
    for (int step : scaleSteps(key)) classes.insert((key.tonic + step) % 12);
    return classes;
}

std::vector<KeyNote> notes(KeyPhrase phrase, const MusicalKey& key) {
    const int root = rootOf(key);
    std::vector<KeyNote> result;
    switch (phrase) {
        case KeyPhrase::homeNote:
            result.push_back({root, 76, 0, 1.6});
            break;
        case KeyPhrase::homeThenChord:
            result.push_back({root, 76, 0, 0.75});
            addChord(result, key, 0.85, 3.8);
            break;
        case KeyPhrase::chord:
            addChord(result, key, 0, 3.0);
            break;
        case KeyPhrase::scale: {
            const std::array<int, 7>& steps = scaleSteps(key);
            for (int i = 0; i < 8; ++i) {
                const int midi = root + (i < 7 ? steps[static_cast<std::size_t>(i)] : 12);
                const double start = scaleStep * i;
                result.push_back({midi, i == 0 || i == 7 ? 74 : 66, start, start + scaleNoteLength});
            }
            addChord(result, key, 8 * scaleStep + 0.25, 8 * scaleStep + 2.8);
            break;
        }
    }
    return result;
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
        const int pitch = key.tonic + scaleSteps(key)[static_cast<std::size_t>(degree)];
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

}  // namespace brimtone::audio
