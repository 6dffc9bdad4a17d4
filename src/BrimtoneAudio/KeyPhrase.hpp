#pragma once
// The notes of a key cue: the home note, the home chord rolled up from the
// bass, or the scale followed by the chord, around middle C; and the spelled
// scale the key guide shows beside them.

#include "BrimtoneCore/Key/MusicalKey.hpp"

#include <array>
#include <set>
#include <string>
#include <vector>

namespace brimtone::audio {

struct KeyNote {
    int midi = 60;       // 60 = middle C
    int velocity = 64;
    double start = 0;    // seconds from the cue's start
    double end = 0;

    friend bool operator==(const KeyNote&, const KeyNote&) = default;
};

enum class KeyPhrase { homeThenChord, homeNote, chord, scale };

std::vector<KeyNote> notes(KeyPhrase phrase, const MusicalKey& key);

// Semitones of the home chord above the tonic: {0, 3, 7} minor, {0, 4, 7} major.
std::array<int, 3> homeChordSteps(const MusicalKey& key);
// The seven pitch classes of the key's scale (natural minor for minor keys).
std::set<int> pitchClasses(const MusicalKey& key);
// The scale spelled with one letter per degree: D major is D E F♯ G A B C♯.
std::array<std::string, 7> noteNames(const MusicalKey& key);

}  // namespace brimtone::audio
