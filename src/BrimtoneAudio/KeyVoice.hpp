#pragma once
// The sampled piano of the key cues: FluidSynth playing program 0 of a
// General MIDI soundfont, rendered inside the graph (its own audio driver is
// never started), then a 6 kHz high shelf, the cue level and a small room.
// Soundfonts differ by several dB, so loading renders a reference chord and
// keeps its level: a cue then comes out at the level asked whatever the font.
//
// After load() the voice belongs to the render thread alone.

#include "BrimtoneAudio/Filters.hpp"

#include <filesystem>
#include <memory>
#include <optional>

struct _fluid_hashtable_t;
struct _fluid_synth_t;

namespace brimtone::audio {

class KeyVoice {
public:
    // $BRIMTONE_SOUNDFONT when set, else the first of Debian's General MIDI soundfonts present.
    static std::optional<std::filesystem::path> findSoundFont();
    // None when the soundfont does not load or has no program 0 on bank 0.
    static std::unique_ptr<KeyVoice> load(const std::filesystem::path& soundFont);
    ~KeyVoice();

    KeyVoice(const KeyVoice&) = delete;
    KeyVoice& operator=(const KeyVoice&) = delete;

    // The level of the reference chords at unity gain, dB RMS.
    double referenceLevel() const { return referenceDB_; }
    // The level gain in dB that makes a cue sound at levelDB RMS on a voice of
    // that reference level, within -20...+24 dB.
    static double gainFor(double levelDB, double referenceDB);

    // Render thread.
    void noteOn(int note, int velocity);
    void noteOff(int note);
    // Fades everything out within 5 ms, then stops every note and clears the
    // room: a new cue never overlaps the one before.
    void silence();
    void setTuning(double cents);  // clamped to -50...+50
    void setGain(double gainDB);
    // Writes `frames` frames of the voice into left and right.
    void render(float* left, float* right, int frames);

private:
    KeyVoice();
    void reset();

    _fluid_hashtable_t* settings_ = nullptr;
    _fluid_synth_t* synth_ = nullptr;
    HighShelf shelfLeft_;
    HighShelf shelfRight_;
    Room room_;
    float gain_ = 1.0f;
    int fadeLeft_ = 0;  // frames of the fade still to go
    double referenceDB_ = 0;
};

// The cue level in dB RMS: fixed while the match is on or the loudness is
// unknown, else 9 dB under the track's loudness, kept within -30...-24 dB.
double cueLevel(bool matchingLoudness, std::optional<double> loudness);

}  // namespace brimtone::audio
