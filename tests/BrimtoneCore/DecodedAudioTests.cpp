/*
 * Tests DecodedAudio's mono downmix, stereo correlation, frame count and duration through a table
 * of channel layouts. Each case builds a DecodedAudio from a rate, the channel vectors and an
 * empty third field, then checks whether stereoCorrelation has a value and what mono returns.
 */
#include "BrimtoneCore/DecodedAudio.hpp"

#include <gtest/gtest.h>

namespace brimtone {
namespace {

std::vector<float> ramp(std::size_t n, float step) {
    std::vector<float> samples(n);
    // Repeats every 7 samples from −0.3 upward, so the channels are non-constant and varied.
    for (std::size_t i = 0; i < n; ++i) samples[i] = step * static_cast<float>(i % 7) - 0.3f;
    return samples;
}

std::vector<float> scaled(std::vector<float> samples, float factor) {
    for (float& sample : samples) sample *= factor;
    return samples;
}

struct MixCase {
    const char* name;
    std::vector<std::vector<float>> channels;
    std::optional<double> correlation;
    std::vector<float> mono;
};

TEST(DecodedAudio, MonoMixAndStereoCorrelation) {
    const auto left = ramp(64, 0.1f);
    // The expected values show that with correlation −1 the right channel enters inverted, so the
    // first frame gives (1 − (−1))/2 = 1. A frame the short channel lacks counts that channel as
    // zero, giving 1/2 = 0.5. A silent or empty channel gives no correlation.
    const MixCase cases[] = {
        {"no channel", {}, std::nullopt, {}},
        {"one channel passes unchanged", {left}, std::nullopt, left},
        {"right the negated left: the left exactly", {left, scaled(left, -1)}, -1.0, left},
        {"one silent channel: half the other", {left, std::vector<float>(64, 0)}, std::nullopt, scaled(left, 0.5f)},
        {"identical channels", {left, left}, 1.0, left},
        {"empty stereo", {{}, {}}, std::nullopt, {}},
        {"three channels average", {{3, 6}, {0, 3}, {0, 0}}, std::nullopt, {1, 3}},
        {"out of phase with a short right channel reads no further than it",
         {{1, -1, 1}, {-1, 1}},
         -1.0,
         {1, -1, 0.5f}},
    };
    for (const auto& c : cases) {
        DecodedAudio audio{44100, c.channels, std::nullopt};
        auto correlation = audio.stereoCorrelation();
        ASSERT_EQ(correlation.has_value(), c.correlation.has_value()) << c.name;
        if (c.correlation) {
            EXPECT_NEAR(*correlation, *c.correlation, 1e-12) << c.name;
        }
        EXPECT_EQ(audio.mono(), c.mono) << c.name;
    }
}

TEST(DecodedAudio, FrameCountAndDuration) {
    // 24000 frames at 48000 Hz last 0.5 s.
    EXPECT_EQ((DecodedAudio{48000, {std::vector<float>(24000), std::vector<float>(24000)}, std::nullopt}.duration()),
              0.5);
    // A rate of 0 gives a duration of 0 rather than a division by zero.
    EXPECT_EQ((DecodedAudio{0, {std::vector<float>(10)}, std::nullopt}.duration()), 0.0);
    EXPECT_EQ((DecodedAudio{}.frameCount()), 0u);
}

}  // namespace
}  // namespace brimtone
