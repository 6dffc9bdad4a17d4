/*
 * Checks that `Waveform::make` splits a channel into columns and keeps each column's absolute peak
 * and RMS, and that its JSON round-trips. The cases show that both lists are divided by the
 * largest peak: samples 0.1 and 0.2 give peaks and RMS of 0.5 and 1.0. All-zero input stays zero.
 */
#include "BrimtoneCore/Waveform.hpp"

#include <gtest/gtest.h>

namespace brimtone {
namespace {

TEST(Waveform, ColumnsCoverTheSamplesWithoutGapOrOverlap) {
    struct Case {
        const char* name;
        std::vector<float> samples;
        std::size_t columns;
        std::vector<float> peaks, rms;
    };
    // Three samples into 1200 columns gives three columns, not 1200. The pair 0.5 and -0.5 has RMS
    // 0.5, and the pair 1 and 0 has RMS √0.5.
    const Case cases[] = {
        {"no samples", {}, 1200, {}, {}},
        {"no columns", {1.0f}, 0, {}, {}},
        {"one column per sample when short", {0.5f, -1.0f, 0.25f}, 1200, {0.5f, 1.0f, 0.25f}, {0.5f, 1.0f, 0.25f}},
        {"two samples a column", {0.5f, -0.5f, 1.0f, 0.0f}, 2, {0.5f, 1.0f}, {0.5f, std::sqrt(0.5f)}},
        {"silence scales by 1e-6", {0.0f, 0.0f}, 2, {0.0f, 0.0f}, {0.0f, 0.0f}},
    };
    for (const auto& c : cases) {
        auto waveform = Waveform::make(c.samples, c.columns);
        EXPECT_EQ(waveform.peaks, c.peaks) << c.name;
        ASSERT_EQ(waveform.rms.size(), c.rms.size()) << c.name;
        for (std::size_t i = 0; i < c.rms.size(); ++i) EXPECT_FLOAT_EQ(waveform.rms[i], c.rms[i]) << c.name;
    }
}

// 1201 samples into 1200 columns. The split leaves no column empty and keeps the final 1.0 in the
// last column.
TEST(Waveform, UnevenSplitGivesEveryColumnAtLeastOneSample) {
    std::vector<float> samples(1201, 0.5f);
    samples[1200] = 1.0f;
    auto waveform = Waveform::make(samples, 1200);
    ASSERT_EQ(waveform.peaks.size(), 1200u);
    EXPECT_EQ(waveform.peaks.back(), 1.0f);  // the last column holds the last sample
    EXPECT_EQ(waveform.peaks.front(), 0.5f);
}

// Decoding needs both peaks and rms, and both must have the same length.
TEST(Waveform, JsonRequiresBothListsOfOneLength) {
    auto waveform = Waveform::make({0.1f, 0.2f}, 1200);
    EXPECT_EQ(toJson(waveform).dump(), R"({"peaks":[0.5,1.0],"rms":[0.5,1.0]})");
    EXPECT_EQ(waveformFromJson(toJson(waveform)), waveform);
    EXPECT_THROW(waveformFromJson(Json::Value::parse(R"({"peaks":[1]})")), Json::DecodeFailure);
    EXPECT_THROW(waveformFromJson(Json::Value::parse(R"({"peaks":[1],"rms":[]})")), Json::DecodeFailure);
}

}  // namespace
}  // namespace brimtone
