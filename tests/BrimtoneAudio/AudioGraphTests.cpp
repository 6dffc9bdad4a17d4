#include "BrimtoneAudio/AudioGraph.hpp"
#include "BrimtoneAudio/GatedSource.hpp"
#include "BrimtoneAudio/GraphRate.hpp"
#include "BrimtoneAudio/ManualDriver.hpp"
#include "BrimtoneAudio/Measure.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <numbers>
#include <stdexcept>
#include <thread>

namespace brimtone::audio {
namespace {

using test::leftOf;
using test::onsets;
using test::peakAfter;
using test::rms;

std::shared_ptr<DecodedAudio> sine(double frequency, double seconds, double rate, double amplitude, int channels = 2) {
    auto audio = std::make_shared<DecodedAudio>();
    audio->sampleRate = rate;
    std::vector<float> samples(static_cast<std::size_t>(seconds * rate));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] =
            static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(i) / rate));
    audio->channels.assign(static_cast<std::size_t>(channels), samples);
    return audio;
}

struct Offline {
    AudioGraph graph{AudioGraph::Options{.offline = true}};
    ManualDriver driver{graph};
    Offline() { driver.start(); }
};

std::vector<Beat> gridAt120(double until) {
    std::vector<Beat> beats;
    for (int k = 0; k * 0.5 < until; ++k) beats.push_back({0.25 + k * 0.5, k % 4 == 0});
    return beats;
}

TEST(AudioGraphTest, ClicksFallOnTheGridFromAStartDeepInTheFile) {
    Offline offline;
    offline.driver.advance(0.1);
    const std::int64_t start = offline.graph.now() + framesOf(0.05);
    offline.graph.startClicks(gridAt120(300), 100.0, start);
    const std::vector<float> left = leftOf(offline.driver.advance(4.0));
    const std::int64_t origin = start - framesOf(0.1);
    const std::vector<std::size_t> found = onsets(left);
    ASSERT_EQ(found.size(), 8u);
    for (std::size_t k = 0; k < found.size(); ++k) {
        // Beats 100.25, 100.75, ...: the one at 100.25 s is beat 200, a downbeat.
        const double beatTime = 100.25 + 0.5 * static_cast<double>(k);
        const double expected = static_cast<double>(origin) + (beatTime - 100.0) * 48000;
        EXPECT_NEAR(static_cast<double>(found[k]), expected, 48.0) << "click " << k;
        const float peak = peakAfter(left, found[k]);
        if (k % 4 == 0) EXPECT_GT(peak, 0.45f) << "accent on downbeat " << k;
        else EXPECT_LT(peak, 0.36f) << "plain click " << k;
    }
}

TEST(AudioGraphTest, ClicksGoOnPastTwelveHundredBeats) {
    Offline offline;
    std::vector<Beat> beats;  // a beat every 0.2 s: 1,200 beats last 240 s
    for (int k = 0; k < 1400; ++k) beats.push_back({0.1 + 0.2 * k, k % 4 == 0});
    offline.graph.startClicks(beats, 0, 0);
    for (int second = 0; second < 250; second += 10) offline.driver.advance(10.0);  // 1,250 beats in
    EXPECT_EQ(onsets(leftOf(offline.driver.advance(2.0))).size(), 10u);
}

TEST(AudioGraphTest, ClickWindowsPlayOnAsOneGridOnlyAfterAStart) {
    Offline offline;
    offline.graph.moreClicks(gridAt120(2));
    EXPECT_EQ(rms(leftOf(offline.driver.advance(1.0))), 0.0) << "more clicks without a start are dropped";

    // Beats 0.25, 0.75, ... 5.75 s in windows cut at 2 s and at 4.25 s, on a beat.
    const std::vector<Beat> grid = gridAt120(6);
    const auto window = [&](double from, double to) {
        std::vector<Beat> part;
        for (const Beat& beat : grid)
            if (from <= beat.time && beat.time < to) part.push_back(beat);
        return part;
    };
    const std::int64_t start = offline.graph.now();
    offline.graph.startClicks(window(0, 2), 0, start);
    offline.graph.moreClicks(window(2, 4.25));
    std::vector<float> left = leftOf(offline.driver.advance(3.0));
    offline.graph.moreClicks(window(4.25, 6));  // handed over while the one before plays
    const std::vector<float> rest = leftOf(offline.driver.advance(3.5));
    left.insert(left.end(), rest.begin(), rest.end());
    const std::vector<std::size_t> found = onsets(left);
    ASSERT_EQ(found.size(), grid.size()) << "no click lost or doubled where windows meet";
    for (std::size_t k = 0; k < found.size(); ++k) {
        EXPECT_NEAR(static_cast<double>(found[k]), grid[k].time * 48000, 48.0) << "click " << k;
        if (k % 4 == 0) {
            EXPECT_GT(peakAfter(left, found[k]), 0.45f) << "accent on downbeat " << k;
        }
    }

    offline.graph.stopClicks();
    offline.graph.moreClicks(gridAt120(20));
    EXPECT_EQ(rms(leftOf(offline.driver.advance(1.0))), 0.0) << "a stop drops the windows and what follows";
}

// The player's own rhythm: a render thread plays while the main thread hands
// windows ahead and frees what was played out. Every window is let go of
// while the one after it is already linked in, so each hand-over back meets
// a main thread that may free it at once.
TEST(AudioGraphTest, ClickWindowsHandedOverWhileARenderThreadPlaysAreHeardEachOnce) {
    AudioGraph graph;
    constexpr int beatCount = 120;
    constexpr double spacing = 0.1;  // s
    constexpr int renderFrames = 128;
    const auto beatAt = [](int k) { return Beat{0.05 + spacing * k, k % 4 == 0}; };

    std::atomic<std::int64_t> allowed{0};  // frames the render thread may render
    std::atomic<bool> finished{false};
    std::vector<float> left;
    std::thread renderer([&] {
        std::vector<float> block(2 * renderFrames);
        while (!finished.load()) {
            if (graph.now() + renderFrames > allowed.load()) {
                std::this_thread::yield();
                continue;
            }
            graph.render(block.data(), renderFrames);
            for (int i = 0; i < renderFrames; ++i) left.push_back(block[2 * static_cast<std::size_t>(i)]);
        }
    });

    graph.startClicks({beatAt(0)}, 0, 0);
    for (int k = 1; k < beatCount; ++k) {
        graph.moreClicks({beatAt(k)});
        // Up to just before this window's beat: the one before is played out
        // and handed back while the main thread drains.
        allowed.store(framesOf(beatAt(k).time) - renderFrames);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (graph.now() + renderFrames <= allowed.load() && std::chrono::steady_clock::now() < deadline)
            graph.drainEvents();
    }
    allowed.store(framesOf(beatAt(beatCount - 1).time + 0.5));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (graph.now() + renderFrames <= allowed.load() && std::chrono::steady_clock::now() < deadline)
        graph.drainEvents();
    finished.store(true);
    renderer.join();
    graph.drainEvents();

    const std::vector<std::size_t> found = onsets(left);
    ASSERT_EQ(found.size(), static_cast<std::size_t>(beatCount));
    for (std::size_t k = 0; k < found.size(); ++k)
        EXPECT_NEAR(static_cast<double>(found[k]), beatAt(static_cast<int>(k)).time * 48000, 48.0) << "click " << k;
}

TEST(AudioGraphTest, StoppedClicksFallSilent) {
    Offline offline;
    offline.graph.startClicks(gridAt120(10), 0, 0);
    EXPECT_GT(rms(leftOf(offline.driver.advance(1.0))), 0.0);
    offline.graph.stopClicks();
    EXPECT_EQ(rms(leftOf(offline.driver.advance(1.0))), 0.0);
}

TEST(AudioGraphTest, MusicIsResampledTrimmedAndReportsItsEnd) {
    Offline offline;
    const auto source = decodedSource(sine(1000, 1.0, 44100, 0.5));
    offline.graph.playMusic(SourceFeed::start(*source, 0), framesOf(0.05), 7);
    offline.graph.setTrim(6.0);
    EXPECT_FALSE(offline.graph.musicFramesPlayed(7).has_value() && *offline.graph.musicFramesPlayed(7) > 0);
    const std::vector<float> out = offline.driver.advance(0.5);
    EXPECT_EQ(rms(leftOf(out, 0, 2400)), 0.0) << "nothing before the start frame";
    const double level = rms(leftOf(out, 4800, 24000));
    EXPECT_NEAR(level, 0.5 / std::sqrt(2.0) * std::pow(10.0, 6.0 / 20.0), 0.002);
    EXPECT_EQ(offline.graph.musicFramesPlayed(7), framesOf(0.45));
    EXPECT_FALSE(offline.graph.musicFramesPlayed(6).has_value());
    EXPECT_TRUE(offline.graph.drainEvents().empty());

    offline.driver.advance(0.7);
    EXPECT_EQ(offline.graph.drainEvents(), std::vector<std::uint64_t>{7});
    EXPECT_NEAR(static_cast<double>(*offline.graph.musicFramesPlayed(7)), 48000.0, 2.0);
}

TEST(AudioGraphTest, ShortChannelPlaysSilencePastItsEnd) {
    auto audio = sine(440, 1.0, 48000, 0.5);
    audio->channels[1].resize(24000);
    Offline offline;
    const auto source = decodedSource(audio);
    offline.graph.playMusic(SourceFeed::start(*source, 0), 0, 1);
    const std::vector<float> out = offline.driver.advance(1.0);
    std::vector<float> right;
    for (std::size_t i = 24000; i < 48000; ++i) right.push_back(out[2 * i + 1]);
    EXPECT_EQ(rms(right), 0.0);
    EXPECT_GT(rms(leftOf(out, 24000, 48000)), 0.3);
}

TEST(AudioGraphTest, MonoPlaysOnBothSidesAndManyChannelsMixDown) {
    for (int channels : {1, 6}) {
        Offline offline;
        const auto source = decodedSource(sine(440, 0.5, 44100, 0.5, channels));
        offline.graph.playMusic(SourceFeed::start(*source, 0), 0, 1);
        const std::vector<float> out = offline.driver.advance(0.4);
        std::vector<float> right;
        for (std::size_t i = 4800; i < 19200; ++i) right.push_back(out[2 * i + 1]);
        EXPECT_GT(rms(leftOf(out, 4800, 19200)), 0.05) << channels;
        EXPECT_GT(rms(right), 0.05) << channels;
    }
}

TEST(AudioGraphTest, StoppedMusicIsNotReportedAsEnded) {
    Offline offline;
    const auto source = decodedSource(sine(440, 0.2, 48000, 0.5));
    offline.graph.playMusic(SourceFeed::start(*source, 0), 0, 3);
    offline.driver.advance(0.1);
    offline.graph.stopMusic();
    offline.driver.advance(0.3);
    EXPECT_TRUE(offline.graph.drainEvents().empty());
}

TEST(AudioGraphTest, SourceFeedRefusesAStartAtOrPastTheEnd) {
    const auto source = decodedSource(sine(440, 0.1, 48000, 0.5));
    EXPECT_EQ(SourceFeed::start(*source, 4800), nullptr);
    EXPECT_EQ(SourceFeed::start(*source, -1), nullptr);
    EXPECT_NE(SourceFeed::start(*source, 4799), nullptr);
    EXPECT_EQ(decodedSource(std::make_shared<DecodedAudio>()), nullptr);
}

// A stereo source at the graph's rate whose reader plays a steady level and
// throws at one step: opening, seeking, or the read of a given number.
class ThrowingSource : public MusicSource {
public:
    enum class Step { open, seek, read };
    ThrowingSource(Step step, int failingRead = 0) : step_(step), failingRead_(failingRead) {}

    int channels() const override { return 2; }
    double sampleRate() const override { return graphRate; }
    std::int64_t frames() const override { return framesOf(60); }
    std::unique_ptr<FrameReader> open() const override {
        if (step_ == Step::open) throw std::runtime_error("the file went away");
        return std::make_unique<Reader>(*this);
    }

private:
    struct Reader : FrameReader {
        explicit Reader(const ThrowingSource& of) : source(of) {}
        bool seek(std::int64_t) override {
            if (source.step_ == Step::seek) throw std::runtime_error("the disk failed");
            return true;
        }
        std::int64_t read(float* into, std::int64_t frames) override {
            if (source.step_ == Step::read && ++reads == source.failingRead_) throw std::runtime_error("a bad block");
            std::fill_n(into, 2 * frames, 0.25f);
            return frames;
        }
        const ThrowingSource& source;
        int reads = 0;
    };

    Step step_;
    int failingRead_;
};

TEST(AudioGraphTest, ASourceThatThrowsEndsItsFeed) {
    using Step = ThrowingSource::Step;
    struct Case {
        const char* name;
        ThrowingSource source;
        bool starts;
    };
    const Case refused[] = {
        {"opening", ThrowingSource(Step::open), false},
        {"seeking", ThrowingSource(Step::seek), false},
        {"the first read", ThrowingSource(Step::read, 1), false},
    };
    for (const Case& c : refused) {
        EXPECT_EQ(SourceFeed::start(c.source, 0), nullptr) << c.name;
        // A play begun at once hears it from its feeder.
        std::atomic<int> told = -1;
        const auto feed = SourceFeed::begin(std::make_shared<ThrowingSource>(c.source), 0, [&](bool read) {
            told = read ? 1 : 0;
            told.notify_all();
        });
        ASSERT_NE(feed, nullptr) << c.name;
        told.wait(-1);
        EXPECT_EQ(told, 0) << c.name;
    }

    // Past the reads made before the play begins, the feeder's own thread
    // meets the throw: what was read plays, then the end is reported.
    constexpr int readsBeforeTheThrow = 20;
    const ThrowingSource source(Step::read, readsBeforeTheThrow + 1);
    Offline offline;
    auto feed = SourceFeed::start(source, 0);
    ASSERT_NE(feed, nullptr);
    offline.graph.playMusic(std::move(feed), 0, 5);
    const std::vector<float> out = offline.driver.advance(3.0);
    const std::int64_t played = std::int64_t{readsBeforeTheThrow} * 4096;
    EXPECT_EQ(offline.graph.musicFramesPlayed(5), played);
    EXPECT_EQ(offline.graph.drainEvents(), std::vector<std::uint64_t>{5});
    EXPECT_NEAR(rms(leftOf(out, 0, static_cast<std::size_t>(played))), 0.25, 1e-6);
    EXPECT_EQ(rms(leftOf(out, static_cast<std::size_t>(played), out.size() / 2)), 0.0) << "silence after";
}

// A source whose opening, like libsndfile's reading a file's pictures, looks
// at no stop: it ends only when the test lets it go.
class StubbornSource final : public MusicSource {
public:
    int channels() const override { return 2; }
    double sampleRate() const override { return graphRate; }
    std::int64_t frames() const override { return framesOf(60); }
    std::unique_ptr<FrameReader> open() const override {
        std::unique_lock guard(lock_);
        opening_ = true;
        changed_.notify_all();
        changed_.wait(guard, [&] { return letGo_; });
        return decodedSource(sine(440, 60, graphRate, 0.5))->open();
    }
    void waitUntilOpening() const {
        std::unique_lock guard(lock_);
        changed_.wait(guard, [&] { return opening_; });
    }
    void letGo() {
        std::lock_guard guard(lock_);
        letGo_ = true;
        changed_.notify_all();
    }

private:
    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    mutable bool opening_ = false;
    bool letGo_ = false;
};

// Letting a play go never waits for its file: the feed goes at once, while
// its opening is still under way, and its feeder ends on its own, never
// telling the owner that let it go how the opening went.
TEST(AudioGraphTest, AFeedLetGoWhileItsFileOpensGoesAtOnce) {
    const auto source = std::make_shared<StubbornSource>();
    std::atomic<bool> told = false;
    auto feed = SourceFeed::begin(source, 0, [&](bool) { told = true; });
    ASSERT_NE(feed, nullptr);
    source->waitUntilOpening();
    // Were letting go to wait for the opening, the test frees it after a guard.
    std::atomic<bool> rescued = false;
    std::jthread rescue([&](std::stop_token stop) {
        std::mutex lock;
        std::condition_variable_any never;
        std::unique_lock held(lock);
        if (never.wait_for(held, stop, std::chrono::seconds(30), [] { return false; }) || stop.stop_requested()) return;
        rescued = true;
        source->letGo();
    });
    feed.reset();
    rescue.request_stop();
    rescue.join();
    EXPECT_FALSE(rescued) << "letting the feed go waited for its opening";
    source->letGo();
    EXPECT_TRUE(SourceFeed::allEnded(std::chrono::seconds(20))) << "the feeder ends once its opening returns";
    EXPECT_FALSE(told) << "an owner that let the feed go hears nothing of it";
}

// Renders `frames` in blocks as a real-time output does, which never waits.
void renderInto(AudioGraph& graph, std::vector<float>& out, std::int64_t frames) {
    std::vector<float> block(2 * 512);
    for (std::int64_t done = 0; done < frames; done += 512) {
        graph.render(block.data(), 512);
        out.insert(out.end(), block.begin(), block.end());
    }
}

// A play whose feed is still opening its file when its start comes holds its
// music back, and the clicks started with it, until the feed has its first
// frames: the click of the play's first beat falls on the music's first
// frame. One whose file cannot be read plays nothing, its clicks with it,
// and is told to the feed's owner, not reported as ended.
TEST(AudioGraphTest, MusicAndItsClicksWaitForTheirFeedToOpen) {
    for (const bool refuses : {false, true}) {
        SCOPED_TRACE(refuses ? "a file that cannot be read" : "a file read late");
        AudioGraph graph;
        const auto source = std::make_shared<test::GatedSource>(sine(440, 60, graphRate, 0.0), refuses);
        std::atomic<int> told = -1;  // the feeder's word: 1 read, 0 not
        graph.playMusic(SourceFeed::begin(source, 0,
                                          [&](bool read) {
                                              told = read ? 1 : 0;
                                              told.notify_all();
                                          }),
                        framesOf(0.05), 1);
        graph.startClicks({{0.0, true}, {0.5, false}, {1.0, false}}, 0.0, framesOf(0.05));
        std::vector<float> out;
        renderInto(graph, out, framesOf(0.5));
        EXPECT_EQ(graph.musicFramesPlayed(1), 0) << "nothing before the feed opens";
        source->letGo();
        // The feeder tells once it has opened the file and read its first
        // blocks, or found it cannot.
        told.wait(-1);
        ASSERT_EQ(told, refuses ? 0 : 1);
        renderInto(graph, out, framesOf(1.5));
        const std::vector<std::size_t> clicks = onsets(leftOf(out));
        if (refuses) {
            EXPECT_TRUE(clicks.empty());
            EXPECT_TRUE(graph.drainEvents().empty());
            continue;
        }
        const std::optional<std::int64_t> start = graph.musicStart(1);
        ASSERT_TRUE(start.has_value());
        EXPECT_GT(*start, framesOf(0.5));
        ASSERT_EQ(clicks.size(), 3u);
        for (std::size_t k = 0; k < clicks.size(); ++k)
            EXPECT_NEAR(static_cast<double>(clicks[k]),
                        static_cast<double>(*start + framesOf(0.5 * static_cast<double>(k))), 2.0)
                << "click " << k;
    }
}

TEST(AudioGraphTest, ToneStartsAtItsFrame) {
    Offline offline;
    offline.graph.playTone(std::vector<float>(4800, 0.25f), 2400);
    const std::vector<float> left = leftOf(offline.driver.advance(0.2));
    EXPECT_EQ(left[2399], 0.0f);
    EXPECT_EQ(left[2400], 0.25f);
    EXPECT_EQ(left[7199], 0.25f);
    EXPECT_EQ(left[7200], 0.0f);
}

}  // namespace
}  // namespace brimtone::audio
