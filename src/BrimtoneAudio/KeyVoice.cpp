#include "BrimtoneAudio/KeyVoice.hpp"

#include "BrimtoneAudio/GraphRate.hpp"
#include "BrimtoneAudio/KeyPhrase.hpp"

#include <fluidsynth.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace brimtone::audio {

namespace {

constexpr double shelfFrequency = 6000.0;  // Hz
constexpr double shelfGainDB = -2.0;
constexpr double roomSize = 0.5;  // a medium room
constexpr double roomDamping = 0.5;
constexpr double roomWet = 0.18;
constexpr double tuningLimitCents = 50.0;
constexpr int fadeFrames = graphRate / 200;  // 5 ms
constexpr double lowestGainDB = -20.0;
constexpr double highestGainDB = 24.0;

// The references the level is calibrated on: home chords across the cue's
// range (the samples of a soundfont differ in level from note to note),
// measured while all four notes sound.
const std::array<MusicalKey, 4> referenceKeys{MusicalKey{0, Mode::major}, MusicalKey{3, Mode::minor},
                                              MusicalKey{6, Mode::minor}, MusicalKey{9, Mode::major}};
constexpr double referenceFrom = 0.2;  // seconds
constexpr double referenceUntil = 2.9;

constexpr std::array<const char*, 3> debianSoundFonts{
    "/usr/share/sounds/sf2/default-GM.sf2",
    "/usr/share/sounds/sf2/FluidR3_GM.sf2",
    "/usr/share/sounds/sf2/TimGM6mb.sf2",
};

void silenceFluidSynthLog() {
    for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
        fluid_set_log_function(level, nullptr, nullptr);
}

double dB(double value) { return 20.0 * std::log10(std::max(value, 1e-12)); }

}  // namespace

double cueLevel(bool matchingLoudness, std::optional<double> loudness) {
    constexpr double fixedLevel = -25.0;
    double level = fixedLevel;
    if (!matchingLoudness && loudness && std::isfinite(*loudness)) level = std::max(*loudness - 9.0, -30.0);
    return std::min(level, -24.0);
}

std::optional<std::filesystem::path> KeyVoice::findSoundFont() {
    if (const char* chosen = std::getenv("BRIMTONE_SOUNDFONT"); chosen && *chosen) return std::filesystem::path(chosen);
    for (const char* candidate : debianSoundFonts) {
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate, error)) return std::filesystem::path(candidate);
    }
    return std::nullopt;
}

KeyVoice::KeyVoice()
    : shelfLeft_(shelfFrequency, shelfGainDB, graphRate),
      shelfRight_(shelfFrequency, shelfGainDB, graphRate),
      room_(roomSize, roomDamping, roomWet, graphRate) {}

KeyVoice::~KeyVoice() {
    if (synth_) delete_fluid_synth(synth_);
    if (settings_) delete_fluid_settings(settings_);
}

std::unique_ptr<KeyVoice> KeyVoice::load(const std::filesystem::path& soundFont) {
    silenceFluidSynthLog();
    std::unique_ptr<KeyVoice> voice(new KeyVoice());
    voice->settings_ = new_fluid_settings();
    if (!voice->settings_) return nullptr;
    fluid_settings_setnum(voice->settings_, "synth.sample-rate", graphRate);
    fluid_settings_setint(voice->settings_, "synth.reverb.active", 0);
    fluid_settings_setint(voice->settings_, "synth.chorus.active", 0);
    fluid_settings_setint(voice->settings_, "synth.threadsafe-api", 0);
    // Only the samples of the presets chosen on a channel are read into
    // memory: the piano's, not the whole General MIDI bank (about 17 MB
    // instead of 157 MB with FluidR3_GM). They are read here, by the
    // program choice below, so the render thread never waits for the disk.
    fluid_settings_setint(voice->settings_, "synth.dynamic-sample-loading", 1);
    voice->synth_ = new_fluid_synth(voice->settings_);
    if (!voice->synth_) return nullptr;
    // No presets are given to the other channels: they would bring their samples in.
    const int font = fluid_synth_sfload(voice->synth_, soundFont.c_str(), 0);
    // Program 0 of the melodic bank: the acoustic grand piano in General MIDI.
    if (font == FLUID_FAILED || fluid_synth_program_select(voice->synth_, 0, font, 0, 0) != FLUID_OK) return nullptr;

    // Calibrate: the reference chords at unity gain, all notes held.
    double sum = 0;
    double count = 0;
    for (const MusicalKey& key : referenceKeys) {
        const std::vector<KeyNote> chord = notes(KeyPhrase::chord, key);
        const auto frames = static_cast<int>(framesOf(referenceUntil));
        std::vector<float> left(static_cast<std::size_t>(frames)), right(left.size());
        int rendered = 0;
        for (const KeyNote& note : chord) {
            const auto at = static_cast<int>(framesOf(note.start));
            voice->render(left.data() + rendered, right.data() + rendered, at - rendered);
            rendered = at;
            voice->noteOn(note.midi, note.velocity);
        }
        voice->render(left.data() + rendered, right.data() + rendered, frames - rendered);
        for (auto i = static_cast<std::size_t>(framesOf(referenceFrom)); i < left.size(); ++i, count += 2)
            sum += left[i] * left[i] + right[i] * right[i];
        voice->reset();
    }
    voice->referenceDB_ = dB(std::sqrt(sum / count));
    if (!std::isfinite(voice->referenceDB_) || voice->referenceDB_ < -100) return nullptr;
    voice->reset();
    return voice;
}

void KeyVoice::reset() {
    fluid_synth_all_sounds_off(synth_, -1);
    shelfLeft_.reset();
    shelfRight_.reset();
    room_.reset();
}

double KeyVoice::gainFor(double levelDB, double referenceDB) {
    return std::clamp(levelDB - referenceDB, lowestGainDB, highestGainDB);
}

void KeyVoice::silence() { fadeLeft_ = fadeFrames; }

void KeyVoice::noteOn(int note, int velocity) {
    if (fadeLeft_ > 0) {
        fadeLeft_ = 0;
        reset();
    }
    fluid_synth_noteon(synth_, 0, std::clamp(note, 0, 127), std::clamp(velocity, 1, 127));
}

void KeyVoice::noteOff(int note) { fluid_synth_noteoff(synth_, 0, std::clamp(note, 0, 127)); }

void KeyVoice::setTuning(double cents) {
    const double tuning = std::isfinite(cents) ? std::clamp(cents, -tuningLimitCents, tuningLimitCents) : 0.0;
    fluid_synth_set_gen(synth_, 0, GEN_FINETUNE, static_cast<float>(tuning));
}

void KeyVoice::setGain(double gainDB) { gain_ = static_cast<float>(std::pow(10.0, gainDB / 20.0)); }

void KeyVoice::render(float* left, float* right, int frames) {
    if (frames <= 0) return;
    fluid_synth_write_float(synth_, frames, left, 0, 1, right, 0, 1);
    for (int i = 0; i < frames; ++i) left[i] *= gain_, right[i] *= gain_;
    shelfLeft_.process(left, frames);
    shelfRight_.process(right, frames);
    room_.process(left, right, frames);
    if (fadeLeft_ == 0) return;
    for (int i = 0; i < frames; ++i) {
        const float fade = fadeLeft_ > 0 ? static_cast<float>(fadeLeft_--) / fadeFrames : 0.0f;
        left[i] *= fade;
        right[i] *= fade;
    }
    if (fadeLeft_ == 0) reset();
}

}  // namespace brimtone::audio
