#pragma once
// The notes of a key cue: the home note, the home chord rolled up from the
// bass, or the scale followed by the chord, around middle C. The scale and
// chord themselves come from the key (KeyScale).

#include "BrimtoneCore/Key/KeyScale.hpp"
#include "BrimtoneCore/Key/MusicalKey.hpp"

#include <vector>

namespace brimtone::audio {

struct KeyNote {
    int midi = 60;  // 60 = middle C
    int velocity = 64;
    double start = 0;  // seconds from the cue's start
    double end = 0;

    friend bool operator==(const KeyNote&, const KeyNote&) = default;
};

enum class KeyPhrase { homeThenChord, homeNote, chord, scale };

std::vector<KeyNote> notes(KeyPhrase phrase, const MusicalKey& key);

}  // namespace brimtone::audio
