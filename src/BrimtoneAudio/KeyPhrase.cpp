/*
 * Turns a key cue choice into timed MIDI notes. Every phrase is built on one root taken from the
 * key's tonic, and chords are rolled upward from a bass an octave below that root. The scale
 * phrase plays eight notes and then ends on the same chord.
 */
#include "BrimtoneAudio/KeyPhrase.hpp"

namespace brimtone::audio {

namespace {

// Chord and scale sit around middle C, the root between D and C♯ above it.
constexpr int lowestRoot = 50;
constexpr double rollStep = 0.03;   // seconds between the chord's notes
constexpr double scaleStep = 0.28;  // seconds between scale notes
constexpr double scaleNoteLength = 0.34;

int rootOf(const MusicalKey& key) {
    const int root = key.tonic + 48;
    // Keeps the root at or above 50: tonic 2 gives 50, while tonic 1 would give 49 and moves up an
    // octave to 61.
    return root < lowestRoot ? key.tonic + 60 : root;
}

void addChord(std::vector<KeyNote>& into, const MusicalKey& key, double from, double until) {
    const int root = rootOf(key);
    const int third = KeyScale::homeChordSteps(key)[1];
    into.push_back({root - 12, 60, from, until});
    into.push_back({root, 68, from + rollStep, until});
    into.push_back({root + third, 68, from + 2 * rollStep, until});
    into.push_back({root + 7, 68, from + 3 * rollStep, until});
}

}  // namespace

std::vector<KeyNote> notes(KeyPhrase phrase, const MusicalKey& key) {
    const int root = rootOf(key);
    std::vector<KeyNote> result;
    switch (phrase) {
    case KeyPhrase::homeNote: result.push_back({root, 76, 0, 1.6}); break;
    case KeyPhrase::homeThenChord:
        result.push_back({root, 76, 0, 0.75});
        addChord(result, key, 0.85, 3.8);
        break;
    case KeyPhrase::chord: addChord(result, key, 0, 3.0); break;
    case KeyPhrase::scale: {
        const std::array<int, 7>& steps = KeyScale::steps(key);
        for (int i = 0; i < 8; ++i) {
            const int midi = root + (i < 7 ? steps[static_cast<std::size_t>(i)] : 12);
            const double start = scaleStep * i;
            result.push_back({midi, i == 0 || i == 7 ? 74 : 66, start, start + scaleNoteLength});
        }
        // The chord starts at 8 × 0.28 + 0.25 = 2.49 s, 0.19 s after the last scale note ends at
        // 1.96 + 0.34 = 2.30 s, and holds until 5.04 s.
        addChord(result, key, 8 * scaleStep + 0.25, 8 * scaleStep + 2.8);
        break;
    }
    }
    return result;
}

}  // namespace brimtone::audio
