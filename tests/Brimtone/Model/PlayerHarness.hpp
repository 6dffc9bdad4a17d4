#pragma once
// A Player on an offline graph and a manual driver, with the decoder, the
// timers and the clock in the test's hands; and small WAV files to play.

#include "Brimtone/Model/Eventually.hpp"
#include "Brimtone/Model/Player.hpp"
#include "BrimtoneAudio/ManualDriver.hpp"

#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>

#include <cmath>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <fstream>
#include <mutex>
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
        samples[i] =
            static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(i) / rate));
    audio->channels.assign(2, samples);
    return audio;
}

// The level of the left side of what the graph rendered between two times (s).
inline double rms(const std::vector<float>& stereo, double from, double until) {
    double sum = 0;
    const auto first = static_cast<std::size_t>(from * 48000), last = static_cast<std::size_t>(until * 48000);
    for (std::size_t i = first; i < last; ++i) sum += static_cast<double>(stereo[2 * i]) * stereo[2 * i];
    return std::sqrt(sum / static_cast<double>(last - first));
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

// Loads the test ends by hand: a file the decoder reads (the WAVs below)
// opens at once, on the player's loading thread; any other waits there until
// the test hands over the samples it plays (none: the file could not be
// opened).
class HeldLoads {
public:
    HeldLoads() = default;
    HeldLoads(const HeldLoads&) = delete;
    HeldLoads& operator=(const HeldLoads&) = delete;
    ~HeldLoads() { finishAll(); }

    // The player's opener.
    std::function<Expected<std::unique_ptr<audio::MusicSource>, AudioDecoder::Failure>(const std::filesystem::path&,
                                                                                       std::stop_token)>
    opener() {
        return [this](const std::filesystem::path& file, std::stop_token stop) {
            if (auto readable = audio::openStreamedFile(file, stop)) return readable;
            std::unique_lock guard(lock_);
            Held& held = held_.emplace_back(Held{file, closed_, nullptr});
            changed_.notify_all();
            // The guard only keeps a broken test from hanging.
            changed_.wait_for(guard, std::chrono::seconds(60), [&] { return held.finished; });
            return Expected<std::unique_ptr<audio::MusicSource>, AudioDecoder::Failure>(
                held.audio ? audio::decodedSource(held.audio) : nullptr);
        };
    }

    // Whether `count` loads have begun, waiting for them a generous while.
    bool begun(std::size_t count) {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, std::chrono::seconds(20), [&] { return held_.size() >= count; });
    }
    std::size_t size() const {
        std::lock_guard guard(lock_);
        return held_.size();
    }
    // Loads held and not finished yet.
    std::size_t waiting() const {
        std::lock_guard guard(lock_);
        return static_cast<std::size_t>(
            std::count_if(held_.begin(), held_.end(), [](const Held& held) { return !held.finished; }));
    }
    std::filesystem::path file(std::size_t index) const {
        std::lock_guard guard(lock_);
        return held_.at(index).file;
    }

    // Hands the load its outcome and runs the main thread's events until
    // the player has taken it.
    void finish(const Player& player, std::size_t index, std::shared_ptr<DecodedAudio> audio) {
        const std::size_t before = player.loadsUnderWay();
        {
            std::lock_guard guard(lock_);
            Held& held = held_.at(index);
            held.audio = std::move(audio);
            held.finished = true;
            changed_.notify_all();
        }
        eventually([&] { return player.loadsUnderWay() < before; });
    }

    // Ends every decode still held with none, and those to come, so that the
    // player can go.
    void finishAll() {
        std::lock_guard guard(lock_);
        closed_ = true;
        for (Held& held : held_) held.finished = true;
        changed_.notify_all();
    }

private:
    struct Held {
        std::filesystem::path file;
        bool finished;
        std::shared_ptr<DecodedAudio> audio;
    };
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::deque<Held> held_;  // a deque keeps each waiting decode's entry in place
    bool closed_ = false;
};

struct PendingTimer {
    double seconds;
    std::function<void()> action;
};

class PlayerHarness {
public:
    explicit PlayerHarness(std::vector<audio::OutputDevice> devices = {{1, "alpha", "Alpha"}, {2, "beta", "Beta"}},
                           std::optional<std::uint32_t> defaultDevice = 1, const QString& storedOutput = {},
                           std::function<std::unique_ptr<audio::KeyVoice>()> loadVoice = nullptr,
                           const std::function<void(Player::Setup&)>& adjust = nullptr)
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
        setup.open = loads.opener();
        setup.loadVoice = loadVoice ? loadVoice : [] { return std::unique_ptr<audio::KeyVoice>(); };
        setup.after = [this](double seconds, std::function<void()> action) { timers.push_back({seconds, action}); };
        setup.now = [this] { return clock; };
        setup.settings = &settings;
        if (adjust) adjust(setup);
        player = std::make_unique<Player>(std::move(setup));
    }
    // The usual harness with the setup changed further (a decoder, a budget).
    explicit PlayerHarness(const std::function<void(Player::Setup&)>& adjust)
        : PlayerHarness({{1, "alpha", "Alpha"}, {2, "beta", "Beta"}}, 1, {}, nullptr, adjust) {}
    // The player waits for its loads as it goes.
    ~PlayerHarness() { loads.finishAll(); }

    void finishLoad(std::size_t index, std::shared_ptr<DecodedAudio> audio) {
        loads.finish(*player, index, std::move(audio));
    }

    // Runs the main thread's events until every load under way is one the
    // test holds: a file the decoder reads is loaded, and the presses made
    // while it loaded have taken effect. False when a load never ends, which
    // the test's next look at the player shows.
    bool settle() {
        return eventually([&] { return player->loadsUnderWay() <= loads.waiting(); });
    }

    // Renders by hand and hands the reports to the player, as its timer
    // would, once the loads the test does not hold have ended.
    std::vector<float> advance(double seconds) {
        settle();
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
    HeldLoads loads;
    std::vector<PendingTimer> timers;
    QDateTime clock = QDateTime(QDate(2026, 1, 5), QTime(12, 0), Qt::UTC);
    std::unique_ptr<Player> player;
};

}  // namespace brimtone::test
