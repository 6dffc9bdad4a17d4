// Audition bench.
//   bench-audition cost FILE            the full graph (music from FILE, clicks,
//                                       key chords) rendered offline: CPU time as
//                                       a share of the sound's length
//   bench-audition start FILE [STREAMED] time from a play's call to its first
//                                       audible frame, paced like a sound card;
//                                       STREAMED is opened, measured and read
//                                       through the decoder's stream
//   bench-audition render FILE OUT.wav  10 s of the full graph into a WAV file
//   bench-audition play FILE SECONDS    the full graph through the desktop's
//                                       sound server (PulseDriver), in real time
//   bench-audition hold FILE SECONDS    FILE alone through the sound server on a
//                                       real-time graph, as the player plays it
//   bench-audition heard FILE           time from a play's call to its first frame
//                                       being heard, through the sound server with
//                                       its stream already running
//   bench-audition gaps IN.wav          silent gaps in a recording of a steady
//                                       sound (from its first to its last sound)

#include "BrimtoneAudio/AudioGraph.hpp"
#include "BrimtoneAudio/GraphRate.hpp"
#include "BrimtoneAudio/KeyTone.hpp"
#include "BrimtoneAudio/PulseDriver.hpp"
#include "BrimtoneCore/AudioDecoder.hpp"

#include <sndfile.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <optional>
#include <string>
#include <thread>

using namespace brimtone;
using namespace brimtone::audio;

namespace {

constexpr int driverBlock = 512;  // frames per render call, as a sound server asks
constexpr double cueEvery = 4.0;  // s between key chords
constexpr int startRuns = 20;

double cpuSeconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::vector<Beat> gridAt120(double until) {
    std::vector<Beat> beats;
    for (int k = 0; k * 0.5 < until; ++k) beats.push_back({0.1 + k * 0.5, k % 4 == 0});
    return beats;
}

// The file streamed as the player streams it.
std::unique_ptr<MusicSource> openFile(const std::string& file) {
    auto opened = openStreamedFile(file, {});
    if (!opened) throw std::runtime_error("cannot open " + file);
    return std::move(opened).value();
}

struct FullGraph {
    AudioGraph graph{AudioGraph::Options{.offline = true}};
    std::unique_ptr<MusicSource> source;
    double referenceDB = -30;
    bool sampled = false;

    explicit FullGraph(const std::string& file) {
        source = openFile(file);
        if (auto font = KeyVoice::findSoundFont())
            if (auto voice = KeyVoice::load(*font)) {
                referenceDB = voice->referenceLevel();
                graph.attachVoice(std::move(voice));
                sampled = true;
            }
        graph.playMusic(SourceFeed::start(*source, 0), 0, 1);
        graph.startClicks(gridAt120(source->duration()), 0, 0);
    }
    void cue(int index) {
        const MusicalKey key{index % 12, index % 2 ? Mode::minor : Mode::major};
        const auto phraseNotes = notes(KeyPhrase::homeThenChord, key);
        if (sampled)
            graph.playPhrase(voiceEvents(phraseNotes, graph.now() + framesOf(0.02)), 10,
                             KeyVoice::gainFor(-25, referenceDB));
        else graph.playTone(synthesizedCue(phraseNotes, 10, -25), graph.now());
    }
    // Renders `seconds` of sound, a cue every few seconds; calls `out` per block.
    template <typename Out>
    void run(double seconds, Out&& out) {
        std::vector<float> block(2 * driverBlock);
        const long long total = framesOf(seconds);
        int cues = 0;
        for (long long done = 0; done < total; done += driverBlock) {
            if (done >= framesOf(cues * cueEvery)) cue(cues++);
            graph.render(block.data(), driverBlock);
            out(block);
            graph.drainEvents();
        }
    }
};

int cost(const std::string& file) {
    FullGraph full(file);
    const double seconds = std::min(full.source->duration(), 240.0);
    const double processBefore = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const double threadBefore = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const auto wallBefore = std::chrono::steady_clock::now();
    full.run(seconds, [](const std::vector<float>&) {});
    const double thread = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - threadBefore;
    const double process = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processBefore;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    std::printf("full graph at %d Hz: music (%.0f Hz file), clicks at 120 BPM, a %s key chord every %.0f s\n",
                graphRate, full.source->sampleRate(), full.sampled ? "sampled" : "sine", cueEvery);
    std::printf("  %.0f s of sound rendered in %.3f s wall\n", seconds, wall);
    std::printf("  render thread: %.3f%% of one core (target < 2%%)\n", 100 * thread / seconds);
    std::printf("  with the feeder (file reading, resampling): %.3f%% of one core\n", 100 * process / seconds);
    return 0;
}

// Renders in real time, a block per period, and notes when the first
// non-silent frame comes out.
class PacedOutput {
public:
    explicit PacedOutput(AudioGraph& graph) : graph_(graph), thread_([this] { loop(); }) {}
    ~PacedOutput() {
        running_ = false;
        thread_.join();
    }
    std::chrono::steady_clock::time_point waitForSound() {
        while (!heard_.load()) std::this_thread::sleep_for(std::chrono::microseconds(200));
        return heardAt_;
    }
    void reset() { heard_ = false; }

private:
    void loop() {
        std::vector<float> block(2 * 256);
        const auto period = std::chrono::microseconds(256 * 1000000LL / graphRate);
        auto next = std::chrono::steady_clock::now();
        while (running_) {
            graph_.render(block.data(), 256);
            if (!heard_.load())
                for (float sample : block)
                    if (sample != 0.0f) {
                        heardAt_ = std::chrono::steady_clock::now();
                        heard_ = true;
                        break;
                    }
            next += period;
            std::this_thread::sleep_until(next);
        }
    }
    AudioGraph& graph_;
    std::atomic<bool> running_{true};
    std::atomic<bool> heard_{false};
    std::chrono::steady_clock::time_point heardAt_;
    std::thread thread_;
};

template <typename Open>
void timeStarts(const char* label, Open&& open) {
    AudioGraph graph;
    PacedOutput output(graph);
    std::vector<double> times;
    for (int run = 0; run < startRuns; ++run) {
        graph.stopMusic();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        graph.drainEvents();
        output.reset();
        const auto called = std::chrono::steady_clock::now();
        std::unique_ptr<MusicSource> source = open();
        // Each start at another place in the first 30 s, as a user skipping through.
        const auto from = static_cast<std::int64_t>(30.0 * run / startRuns * source->sampleRate());
        graph.playMusic(SourceFeed::start(*source, from), graph.now() + framesOf(0.05),
                        static_cast<std::uint64_t>(run + 1));
        const auto heard = output.waitForSound();
        times.push_back(std::chrono::duration<double, std::milli>(heard - called).count());
        graph.drainEvents();
    }
    std::sort(times.begin(), times.end());
    std::printf("  %-32s median %.1f ms, worst %.1f ms (of %d starts; 50 ms of it is the start lead)\n", label,
                times[times.size() / 2], times.back(), startRuns);
}

int start(const std::string& file, const std::string& streamed) {
    std::printf("play call to first audible frame, paced at 256-frame periods:\n");
    timeStarts("file:", [&] { return openFile(file); });
    // A compressed file is measured through to its end first.
    if (!streamed.empty()) timeStarts("compressed file:", [&] { return openFile(streamed); });
    return 0;
}

int render(const std::string& file, const std::string& out) {
    FullGraph full(file);
    SF_INFO info{};
    info.samplerate = graphRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* handle = sf_open(out.c_str(), SFM_WRITE, &info);
    if (!handle) throw std::runtime_error("cannot write " + out);
    full.run(10.0, [&](const std::vector<float>& block) { sf_writef_float(handle, block.data(), driverBlock); });
    sf_close(handle);
    std::printf("rendered 10 s of music, clicks and %s key chords to %s\n", full.sampled ? "sampled" : "sine",
                out.c_str());
    return 0;
}

int play(const std::string& file, double seconds) {
    FullGraph full(file);
    AudioGraph& graph = full.graph;
    // The full graph renders offline-style (waiting for its feeder); that is
    // harmless here, the feeder being far ahead of real time.
    PulseDriver driver(graph);
    if (!driver.start()) throw std::runtime_error("no sound server to play on");
    const std::vector<OutputDevice> devices = driver.devices();
    const auto current = driver.currentDevice();
    for (const OutputDevice& device : devices)
        if (current && device.id == *current)
            std::printf("playing on %s (%s)\n", device.name.c_str(), device.uid.c_str());
    for (int cues = 0; cues * cueEvery < seconds; ++cues) {
        full.cue(cues);
        std::this_thread::sleep_for(std::chrono::duration<double>(std::min(cueEvery, seconds - cues * cueEvery)));
        graph.drainEvents();
    }
    std::printf("output latency %.1f ms\n", driver.latency() * 1000);
    driver.stop();
    return 0;
}

int hold(const std::string& file, double seconds) {
    std::unique_ptr<MusicSource> source = openFile(file);
    AudioGraph graph;
    PulseDriver driver(graph);
    if (!driver.start()) throw std::runtime_error("no sound server to play on");
    // As the player plays: its start lead, its longer buffer, and its poll
    // of the graph's events and the output.
    graph.playMusic(SourceFeed::start(*source, 0), graph.now() + framesOf(musicLead(driver.latency())), 1);
    driver.holdAhead(true);
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(outputPollMilliseconds));
        graph.drainEvents();
        if (!driver.isRunning()) throw std::runtime_error("the sound server dropped the output");
    }
    std::printf("held %.0f s of %s; output latency %.1f ms\n", seconds, file.c_str(), driver.latency() * 1000);
    driver.stop();
    graph.drainEvents();
    return 0;
}

int heard(const std::string& file) {
    std::unique_ptr<MusicSource> source = openFile(file);
    AudioGraph graph;
    PulseDriver driver(graph);
    if (!driver.start()) throw std::runtime_error("no sound server to play on");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::vector<double> times;
    double latencies = 0;
    for (int run = 0; run < startRuns; ++run) {
        // As the player pauses: the music stops, and what the output holds of it goes.
        graph.stopMusic();
        driver.holdAhead(false);
        driver.discardAhead();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        graph.drainEvents();
        const auto generation = static_cast<std::uint64_t>(run + 1);
        const auto called = std::chrono::steady_clock::now();
        const auto from = static_cast<std::int64_t>(30.0 * run / startRuns * source->sampleRate());
        // The player's rule: the start lead from the call to the ear, of which
        // the output's latency is already on its way.
        const double latency = driver.latency();
        latencies += latency;
        graph.playMusic(SourceFeed::start(*source, from), graph.now() + framesOf(musicLead(latency)), generation);
        driver.holdAhead(true);
        std::optional<std::int64_t> played;
        while (!(played = graph.musicFramesPlayed(generation)) || *played == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        // The first frame went out `played` frames before the last one written,
        // which the output sounds `latency` from now. The two are read between
        // writes (the output asks every 10 ms at most), so that they agree.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        double now = 0, latencyNow = 0;
        std::int64_t playedNow = 0;
        for (;;) {
            now = std::chrono::duration<double>(std::chrono::steady_clock::now() - called).count();
            const std::optional<std::int64_t> before = graph.musicFramesPlayed(generation);
            latencyNow = driver.latency();
            played = graph.musicFramesPlayed(generation);
            if (before && played && *before == *played) {
                playedNow = *played;
                break;
            }
        }
        const double ear = now + latencyNow - static_cast<double>(playedNow) / graphRate;
        times.push_back(ear * 1000);
    }
    std::sort(times.begin(), times.end());
    std::printf("play call to first frame heard, through the sound server (mean latency %.1f ms):\n",
                latencies / startRuns * 1000);
    std::printf("  median %.1f ms, worst %.1f ms (of %d starts; target: median under 80 ms)\n", times[times.size() / 2],
                times.back(), startRuns);
    return 0;
}

// Runs of near silence longer than 2 ms between the first and the last sound.
int gaps(const std::string& file) {
    constexpr double silent = 1e-3;
    constexpr double shortestGap = 0.002;  // s: longer than any zero crossing of a tone
    SF_INFO info{};
    SNDFILE* handle = sf_open(file.c_str(), SFM_READ, &info);
    if (!handle) throw std::runtime_error("cannot read " + file);
    std::vector<float> samples(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels));
    sf_readf_float(handle, samples.data(), info.frames);
    sf_close(handle);
    std::vector<bool> quiet(static_cast<std::size_t>(info.frames));
    for (std::size_t i = 0; i < quiet.size(); ++i) {
        bool all = true;
        for (int c = 0; c < info.channels; ++c)
            all = all &&
                  std::abs(samples[i * static_cast<std::size_t>(info.channels) + static_cast<std::size_t>(c)]) < silent;
        quiet[i] = all;
    }
    const auto first = std::find(quiet.begin(), quiet.end(), false);
    const auto last = std::find(quiet.rbegin(), quiet.rend(), false).base();
    int count = 0;
    double longest = 0, total = 0;
    for (auto it = first; it < last;) {
        if (!*it) {
            ++it;
            continue;
        }
        const auto end = std::find(it, last, false);
        const double length = static_cast<double>(end - it) / info.samplerate;
        if (length >= shortestGap) {
            ++count;
            total += length;
            longest = std::max(longest, length);
        }
        it = end;
    }
    std::printf("%s: %.1f s of sound, %d silent gaps over %.0f ms (longest %.1f ms, %.1f ms in all)\n", file.c_str(),
                static_cast<double>(last - first) / info.samplerate, count, shortestGap * 1000, longest * 1000,
                total * 1000);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    try {
        if (mode == "cost" && argc == 3) return cost(argv[2]);
        if (mode == "start" && (argc == 3 || argc == 4)) return start(argv[2], argc == 4 ? argv[3] : "");
        if (mode == "render" && argc == 4) return render(argv[2], argv[3]);
        if (mode == "play" && argc == 4) return play(argv[2], std::stod(argv[3]));
        if (mode == "hold" && argc == 4) return hold(argv[2], std::stod(argv[3]));
        if (mode == "heard" && argc == 3) return heard(argv[2]);
        if (mode == "gaps" && argc == 3) return gaps(argv[2]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench-audition: %s\n", error.what());
        return 1;
    }
    std::fprintf(stderr,
                 "usage: bench-audition cost FILE | start FILE [STREAMED] | render FILE OUT.wav | play FILE SECONDS |\n"
                 "       hold FILE SECONDS | heard FILE | gaps IN.wav\n");
    return 2;
}
