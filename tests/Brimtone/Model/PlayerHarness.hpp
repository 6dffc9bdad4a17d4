#pragma once
// A Player on an offline graph and a manual driver, with the decoder, the
// timers and the clock in the test's hands; and small WAV files to play.

#include "Brimtone/Model/Player.hpp"
#include "BrimtoneAudio/ManualDriver.hpp"

#include <QSettings>
#include <QTemporaryDir>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <numbers>

namespace brimtone::test {

// A 16-bit PCM WAV of a sine (amplitude 0 for silence) on every channel.
inline std::filesystem::path writeWav(const std::filesystem::path& path, double seconds, int rate, double frequency,
                                      double amplitude, int channels = 2) {
    const auto frames = static_cast<std::uint32_t>(seconds * rate);
    const std::uint32_t dataBytes = frames * static_cast<std::uint32_t>(channels) * 2;
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    u32(36 + dataBytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(static_cast<std::uint16_t>(channels));
    u32(static_cast<std::uint32_t>(rate));
    u32(static_cast<std::uint32_t>(rate * channels * 2));
    u16(static_cast<std::uint16_t>(channels * 2));
    u16(16);
    out.write("data", 4);
    u32(dataBytes);
    std::vector<std::int16_t> samples(static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels));
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double v = amplitude * std::sin(2 * std::numbers::pi * frequency * i / rate);
        for (int c = 0; c < channels; ++c)
            samples[static_cast<std::size_t>(i) * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] =
                static_cast<std::int16_t>(std::lround(v * 32767));
    }
    out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
    return path;
}

inline std::shared_ptr<DecodedAudio> decodedSine(double seconds, double rate, double frequency, double amplitude) {
    auto audio = std::make_shared<DecodedAudio>();
    audio->sampleRate = rate;
    std::vector<float> samples(static_cast<std::size_t>(seconds * rate));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(i) / rate));
    audio->channels.assign(2, samples);
    return audio;
}

// A result whose only reading is a tempo: `bpm` from the first beat on.
inline AnalysisResult resultWithGrid(double bpm, double firstBeat) {
    AnalysisResult result;
    TempoReading tempo;
    tempo.bpm = bpm;
    tempo.firstBeat = firstBeat;
    result.tempo = tempo;
    return result;
}

struct PendingDecode {
    std::filesystem::path file;
    std::function<void(std::shared_ptr<DecodedAudio>)> done;
};

struct PendingTimer {
    double seconds;
    std::function<void()> action;
};

class PlayerHarness {
public:
    explicit PlayerHarness(std::vector<audio::OutputDevice> devices = {{1, "alpha", "Alpha"}, {2, "beta", "Beta"}},
                           std::optional<std::uint32_t> defaultDevice = 1, const QString& storedOutput = {},
                           std::function<std::unique_ptr<audio::KeyVoice>()> loadVoice = nullptr)
        : settings(dir.filePath("settings.ini"), QSettings::IniFormat) {
        if (!storedOutput.isEmpty()) settings.setValue("outputDevice", storedOutput);
        Player::Setup setup;
        setup.graph = std::make_unique<audio::AudioGraph>(audio::AudioGraph::Options{.offline = true});
        setup.makeDriver = [this, devices, defaultDevice](audio::AudioGraph& graph) {
            auto manual = std::make_unique<audio::ManualDriver>(graph);
            manual->deviceList = devices;
            manual->defaultId = defaultDevice;
            driver = manual.get();
            return manual;
        };
        setup.decode = [this](const std::filesystem::path& file, auto done) { decodes.push_back({file, done}); };
        setup.loadVoice = loadVoice ? loadVoice : [] { return std::unique_ptr<audio::KeyVoice>(); };
        setup.after = [this](double seconds, std::function<void()> action) { timers.push_back({seconds, action}); };
        setup.now = [this] { return clock; };
        setup.settings = &settings;
        player = std::make_unique<Player>(std::move(setup));
    }

    // Renders by hand and hands the reports to the player, as its timer would.
    std::vector<float> advance(double seconds) {
        std::vector<float> out = driver->advance(seconds);
        player->pollGraph();
        return out;
    }

    std::filesystem::path wav(const char* name, double seconds, double amplitude = 0.0, int rate = 8000) {
        return writeWav(std::filesystem::path(dir.filePath(name).toStdString()), seconds, rate, 440, amplitude);
    }
    // A file libsndfile cannot read: it takes the decoder's road.
    std::filesystem::path unreadable(const char* name) {
        const std::filesystem::path path(dir.filePath(name).toStdString());
        std::ofstream(path) << "not a sound file";
        return path;
    }

    QTemporaryDir dir;
    QSettings settings;
    audio::ManualDriver* driver = nullptr;
    std::vector<PendingDecode> decodes;
    std::vector<PendingTimer> timers;
    QDateTime clock = QDateTime(QDate(2026, 1, 5), QTime(12, 0), Qt::UTC);
    std::unique_ptr<Player> player;
};

}  // namespace brimtone::test
