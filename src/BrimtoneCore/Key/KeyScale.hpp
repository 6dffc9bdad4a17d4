#pragma once
// The notes of a key: its scale (natural minor for minor keys), the home
// chord on its tonic, and the scale spelled with one letter per degree. The
// key cue plays them, the keyboard graphic lights them and the key guide
// names them, so all three read them here.

#include "BrimtoneCore/Key/MusicalKey.hpp"

#include <array>
#include <set>
#include <string>

namespace brimtone::KeyScale {

// Semitones of the seven degrees above the tonic.
const std::array<int, 7>& steps(const MusicalKey& key);
// Semitones of the home chord above the tonic: {0, 3, 7} minor, {0, 4, 7} major.
std::array<int, 3> homeChordSteps(const MusicalKey& key);
// The seven pitch classes of the scale.
std::set<int> pitchClasses(const MusicalKey& key);
// The scale spelled with one letter per degree: D major is D E F♯ G A B C♯.
std::array<std::string, 7> noteNames(const MusicalKey& key);

}  // namespace brimtone::KeyScale
