#include "BrimtoneCore/Analyzer.hpp"

#include "BrimtoneCore/Support/TestFiles.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <future>
#include <numbers>
#include <thread>
#include <unistd.h>

namespace brimtone {
namespace {

// A quarter-rate sine at 45 degrees: every sample sits at +-0.707 while the
// wave between them reaches 1, so only oversampling finds the true peak.
DecodedAudio quarterRateSine(double rate, double seconds, std::size_t channels) {
    DecodedAudio audio;
    audio.sampleRate = rate;
    auto frames = static_cast<std::size_t>(rate * seconds);
    std::vector<float> samples(frames);
    for (std::size_t i = 0; i < frames; ++i)
        samples[i] = static_cast<float>(std::sin(std::numbers::pi / 2 * static_cast<double>(i) + std::numbers::pi / 4));
    audio.channels.assign(channels, samples);
    return audio;
}

TEST(Analyzer, EndToEndAcrossRates) {
    struct Case {
        double rate;
        std::size_t workingLength;  // of one second of input
        bool oversampled;           // else the true peak is the -3.01 dBFS sample peak
    };
    const Case cases[] = {
        {16000, 22050, true},    // factor 1, upsampled
        {44100, 22050, true},    // factor 2, no resampling
        {48000, 22049, true},    // factor 2, then 24,000 -> 22,050 (the length truncates)
        {88200, 22050, true},    // factor 4; true peak oversampled twice
        {96000, 22049, true},    // factor 4, then 24,000 -> 22,050
        {176400, 22050, false},  // factor 8; true peak not oversampled
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        auto audio = quarterRateSine(c.rate, 1.0, 2);
        EXPECT_EQ(Analyzer::workingCopy(audio).size(), c.workingLength);
        auto result = Analyzer::analyze(audio, AnalysisOptions{});
        EXPECT_DOUBLE_EQ(result.duration, 1.0);
        EXPECT_EQ(result.sampleRate, c.rate);
        EXPECT_EQ(result.channelCount, 2);
        EXPECT_EQ(result.waveform.peaks.size(), Waveform::overviewColumns);
        ASSERT_TRUE(result.signal);
        EXPECT_NEAR(result.signal->samplePeak, -3.0103, 0.001);
        if (c.oversampled) EXPECT_GT(result.truePeak, result.signal->samplePeak + 2.0);
        else EXPECT_NEAR(result.truePeak, result.signal->samplePeak, 1e-6);
        ASSERT_TRUE(result.loudnessProfile);
        EXPECT_EQ(result.loudness, result.loudnessProfile->integrated);
        EXPECT_GE(result.analysisTime, 0.0);
    }
}

TEST(Analyzer, WorkingCopyMixedOnTheFlyEqualsTheWholeMix) {
    struct Case {
        const char* name;
        double rate;
        float rightScale;
    };
    for (const Case& c : {Case{"in phase at 48 kHz", 48000, 0.5f}, Case{"out of phase at 44.1 kHz", 44100, -1.0f},
                          Case{"in phase at 96 kHz", 96000, 1.0f}}) {
        DecodedAudio audio = quarterRateSine(c.rate, 0.5, 2);
        for (std::size_t i = 0; i < audio.frameCount(); ++i) {
            audio.channels[0][i] *= static_cast<float>(i % 13) / 13.0f;
            audio.channels[1][i] = audio.channels[0][i] * c.rightScale + static_cast<float>(i % 5) * 1e-3f;
        }
        EXPECT_EQ(Analyzer::workingCopy(audio), Analyzer::workingCopy(audio.mono(), c.rate)) << c.name;
        EXPECT_EQ(Analyzer::analyze(audio, AnalysisOptions{}).waveform, Waveform::make(audio.mono(), 1200)) << c.name;
    }
}

TEST(Analyzer, SilenceShortInputAndNoChannels) {
    DecodedAudio silence;
    silence.sampleRate = 44100;
    silence.channels.assign(2, std::vector<float>(44100 * 3, 0.0f));
    auto quiet = Analyzer::analyze(silence, AnalysisOptions{});
    EXPECT_TRUE(std::isinf(quiet.truePeak) && quiet.truePeak < 0);
    EXPECT_FALSE(quiet.loudness);
    EXPECT_FALSE(quiet.peakToLoudness());
    EXPECT_FALSE(quiet.key);
    EXPECT_FALSE(quiet.tempo);
    EXPECT_EQ(quiet.waveform.peaks, std::vector<float>(1200, 0.0f));

    DecodedAudio tiny;
    tiny.sampleRate = 44100;
    tiny.channels = {{0.5f, -0.25f, 0.125f}};
    auto few = Analyzer::analyze(tiny, AnalysisOptions{});
    EXPECT_EQ(few.waveform.peaks, (std::vector<float>{1.0f, 0.5f, 0.25f}));

    DecodedAudio none;
    none.sampleRate = 44100;
    auto empty = Analyzer::analyze(none, AnalysisOptions{});
    EXPECT_EQ(empty.duration, 0.0);
    EXPECT_EQ(empty.channelCount, 0);
    EXPECT_TRUE(std::isinf(empty.truePeak));
    EXPECT_TRUE(empty.waveform.peaks.empty());
}

TEST(Analyzer, CancelledBeforeTheMeasurementsGivesNothing) {
    std::stop_source source;
    source.request_stop();
    EXPECT_FALSE(Analyzer::analyze(quarterRateSine(44100, 1.0, 1), AnalysisOptions{}, source.get_token()));
}

// A file withdrawn while its decode waits for more room than its header
// promised is cancelled, not a failure of the file or of this computer.
TEST(Analyzer, AStopWhileWaitingForRoomCancels) {
    const auto file = testing::fixture("vbr-without-xing.mp3");  // states 6 s, holds 41 s
    MemoryBudget budget(100'000'000);
    auto room = budget.reserve(budget.costOf(file));
    auto other = budget.reserve(budget.capacity() - room.bytes());
    std::stop_source source;
    auto analysing = std::async(std::launch::async,
                                [&] { return Analyzer::analyze(file, AnalysisOptions{}, room, source.get_token()); });
    while (budget.reserved() != other.bytes()) std::this_thread::yield();  // it waits, holding nothing
    source.request_stop();
    const auto analysed = analysing.get();
    ASSERT_FALSE(analysed);
    EXPECT_EQ(analysed.error(), Analyzer::Failure{Analyzer::Cancelled{}});
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// The bytes of address space this process holds now.
std::uint64_t addressSpaceInUse() {
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    statm >> pages;
    return pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

// Analyses the file with the address space cut to a little more than the
// process already uses, from nothing up to enough to finish. Exits with 0 when
// every run either finished or failed with a ResourceError, and both happened.
[[noreturn]] void analyseWithGrowingMemory(const std::filesystem::path& file) {
    bool ranOut = false, finished = false;
    for (std::uint64_t headroomMiB = 0; headroomMiB <= 1024 && !finished; headroomMiB += 32) {
        const rlimit limit{addressSpaceInUse() + (headroomMiB << 20), RLIM_INFINITY};
        if (setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(3);
        auto analysed = Analyzer::analyze(file, AnalysisOptions{});
        const rlimit none{RLIM_INFINITY, RLIM_INFINITY};
        setrlimit(RLIMIT_AS, &none);
        if (analysed) finished = true;
        else if (std::holds_alternative<ResourceError>(analysed.error())) ranOut = true;
        else std::_Exit(4);  // a memory shortage read as a fault of the file
    }
    std::_Exit(ranOut && finished ? 0 : 5);
}
#endif

// Allocation failures anywhere (the decoder, FFTW's buffers, the fork-join
// threads, the measurements) fail the file with a ResourceError; they never
// end the program. Run in a child process.
TEST(Analyzer, RunningOutOfMemoryFailsTheFileNotTheProgram) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "sanitizers reserve address space of their own";
#else
    testing::TempDir dir;
    // One channel longer than a thread's malloc arena (64 MiB) has to come from
    // a new mapping, which the limit can refuse.
    constexpr std::size_t frames = (std::size_t(66) << 20) / sizeof(float);
    const auto file = dir.write("tone.wav", testing::wavBytes(testing::wav(testing::tone(frames, 1), 1)));
    // FFTW's planner ends the program when its own allocations fail, so the
    // plans this file needs are made before memory runs short.
    ASSERT_TRUE(Analyzer::analyze(file, AnalysisOptions{}));
    EXPECT_EXIT(analyseWithGrowingMemory(file), ::testing::ExitedWithCode(0), "");
#endif
}

TEST(KeyProbe, FramesOfTheWorkingCopy) {
    // 2 s at 44.1 kHz is 44,100 working samples: (44,100 - 8,192) / 4,096 + 1 = 9 frames.
    auto frames = KeyProbe::frames(quarterRateSine(44100, 2.0, 2));
    EXPECT_DOUBLE_EQ(frames.frameRate, 22050.0 / 4096.0);
    EXPECT_EQ(frames.notes.size(), 9u);
    EXPECT_EQ(frames.bass.size(), 9u);
}

TEST(AnalysisResult, DerivedReadings) {
    AnalysisResult result;
    EXPECT_DOUBLE_EQ(result.referencePitch(), 440.0);
    result.tuningCents = 100;
    EXPECT_NEAR(result.referencePitch(), 466.1638, 1e-4);
    result.loudness = -14.0;
    result.truePeak = -1.0;
    EXPECT_EQ(result.peakToLoudness(), 13.0);
    result.truePeak = -INFINITY;
    EXPECT_FALSE(result.peakToLoudness());
    result.truePeak = -1.0;
    result.loudness = -INFINITY;  // a cache entry may hold one
    EXPECT_FALSE(result.peakToLoudness());
}

TEST(AnalysisResult, JsonLeavesAbsentFieldsOutAndReadsBackEqual) {
    AnalysisResult result;
    result.duration = 3.5;
    result.sampleRate = 48000;
    result.channelCount = 1;
    result.truePeak = -INFINITY;
    result.signal = SignalReport{-INFINITY, 0, 3.5, 3.5, std::nullopt};
    result.waveform = Waveform::make({0.0f, 0.1f}, 1200);
    result.analysisTime = 0.25;
    auto json = toJson(result);
    for (const char* absent : {"tempo", "key", "format", "loudness", "loudnessProfile"})
        EXPECT_FALSE(json.contains(absent)) << absent;
    EXPECT_EQ(json["truePeak"], "-inf");
    EXPECT_EQ(json["signal"]["samplePeak"], "-inf");
    auto text = json.dump();
    EXPECT_EQ(analysisResultFromJson(Json::Value::parse(text)), result);

    auto missingRequired = Json::Value::parse(text);
    missingRequired.erase("waveform");
    EXPECT_THROW(analysisResultFromJson(missingRequired), Json::DecodeFailure);
    auto nullOptional = Json::Value::parse(text);
    nullOptional["tempo"] = nullptr;
    EXPECT_EQ(analysisResultFromJson(nullOptional), result);
}

}  // namespace
}  // namespace brimtone
