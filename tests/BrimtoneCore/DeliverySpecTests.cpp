/*
 * Tests DeliverySpec::check, which turns an AnalysisResult into DeliveryCheck lines, each with an
 * id, a title, a shown value, optional requirement text and a status. It also tests the
 * DeliveryChecks summary helpers, the kilohertz and seconds formatters, and the JSON round trip.
 * Each case starts from testing::fullResult and the streamingMaster spec and changes one field
 * through changed or specWith. The case then looks up a single line by id, so it pins down one
 * rule. The expected values fix the rounding, the text of each line, and which missing inputs give
 * info rather than pass or fail.
 */
#include "BrimtoneCore/DeliverySpec.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "Support/SampleResults.hpp"

namespace brimtone {
namespace {

using Status = DeliveryCheck::Status;
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// A spec that sets no limits; NoRulesGivesOnlyTheLoudnessLine shows that check then yields only
// the loudness line.
DeliverySpec noRules() {
    return {"Nothing", std::nullopt, {},           true,         false,       std::nullopt,
            true,      std::nullopt, std::nullopt, std::nullopt, std::nullopt};
}

// Returns the first line with the given id, or nullopt if there is none.
std::optional<DeliveryCheck> line(const std::vector<DeliveryCheck>& checks, std::string_view id) {
    for (const auto& check : checks)
        if (check.id == id) return check;
    return std::nullopt;
}

TEST(DeliverySpec, StreamingMasterOnAGoodMaster) {
    AnalysisResult result = testing::fullResult();
    auto checks = DeliverySpec::streamingMaster.check(result);
    const DeliveryCheck expected[] = {
        {"sampleRate", "Sample rate", "44.1 kHz", "44.1 kHz or higher", Status::pass},
        {"lossless", "Lossless", "FLAC", "Lossless", Status::pass},
        {"bitDepth", "Bit depth", "16-bit", "16 or 24-bit", Status::pass},
        {"truePeak", "True peak", "\u22121.2 dBTP", "\u22121.0 dBTP or lower", Status::pass},
        {"clipping", "Clipping", "None", "None", Status::pass},
        {"leadingSilence", "Silence at start", "0.5 s", "2.0 s or less", Status::pass},
        {"trailingSilence", "Silence at end", "3.0 s", "5.0 s or less", Status::pass},
        {"loudness", "Loudness", "\u221214.3 LUFS", std::nullopt, Status::info},
    };
    // The whole vector is compared, so the order of the lines is part of the contract.
    EXPECT_EQ(checks, std::vector<DeliveryCheck>(std::begin(expected), std::end(expected)));
    // Info lines do not count against passing; only fail lines do.
    EXPECT_EQ(DeliveryChecks::summary(checks), "Passes");
    EXPECT_TRUE(DeliveryChecks::passes(checks));
}

TEST(DeliverySpec, NoRulesGivesOnlyTheLoudnessLine) {
    auto checks = noRules().check(testing::fullResult());
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0], (DeliveryCheck{"loudness", "Loudness", "\u221214.3 LUFS", std::nullopt, Status::info}));
    EXPECT_EQ(DeliveryChecks::summary(checks), "Passes");
}

struct LineCase {
    const char* name;
    DeliverySpec spec;
    AnalysisResult result;
    const char* id;
    const char* value;
    std::optional<std::string> requirement;
    Status status;
};

template <typename Change>
AnalysisResult changed(Change change) {
    AnalysisResult result = testing::fullResult();
    change(result);
    return result;
}

template <typename Change>
DeliverySpec specWith(Change change) {
    DeliverySpec spec = DeliverySpec::streamingMaster;
    change(spec);
    return spec;
}

TEST(DeliverySpec, Lines) {
    const DeliverySpec master = DeliverySpec::streamingMaster;
    const SourceFormat mp3{"MP3", std::nullopt, false, false};
    const SourceFormat float32{"PCM", 32, true, true};
    // The cases fix where comparison and display rounding part ways. A rate half a hertz under
    // 44.1 kHz passes, but a whole hertz under fails. A true peak of −0.95 passes while −0.94
    // fails, though both show −0.9. Leading silence of 2.04 s fails while showing 2.0 s. Loudness
    // of −16.04 passes and −16.05 fails. A NaN fails any bound, and a true peak of −∞ passes. A
    // lossy bit depth is info when lossless is required and pass when it is not.
    const LineCase cases[] = {
        {"rate half a hertz under passes", master, changed([](auto& r) { r.sampleRate = 44099.5; }), "sampleRate",
         "44.1 kHz", "44.1 kHz or higher", Status::pass},
        {"rate a hertz under fails", master, changed([](auto& r) { r.sampleRate = 44099; }), "sampleRate", "44.1 kHz",
         "44.1 kHz or higher", Status::fail},
        {"48 kHz minimum", specWith([](auto& s) { s.minSampleRate = 48000; }), testing::fullResult(), "sampleRate",
         "44.1 kHz", "48 kHz or higher", Status::fail},
        {"lossy source", master, changed([&](auto& r) { r.format = mp3; }), "lossless", "MP3, lossy", "Lossless",
         Status::fail},
        {"lossy bit depth when lossless is required", master, changed([&](auto& r) { r.format = mp3; }), "bitDepth",
         "None (lossy)", "16 or 24-bit", Status::info},
        {"lossy bit depth when lossless is not required", specWith([](auto& s) { s.requireLossless = false; }),
         changed([&](auto& r) { r.format = mp3; }), "bitDepth", "None (lossy)", "16 or 24-bit", Status::pass},
        {"float not allowed", specWith([](auto& s) {
             // Listing 32 does not admit float: floatAllowed alone decides for float sources.
             s.bitDepths = {16, 24, 32};
         }),
         changed([&](auto& r) { r.format = float32; }), "bitDepth", "32-bit float", "16 or 24 or 32-bit", Status::fail},
        {"float allowed whatever the list", specWith([](auto& s) { s.floatAllowed = true; }),
         changed([&](auto& r) { r.format = float32; }), "bitDepth", "32-bit float", "16 or 24-bit, float allowed",
         Status::pass},
        {"depth not listed, list sorted", specWith([](auto& s) {
             // The requirement lists the depths sorted ascending, whatever order they were given
             // in.
             s.bitDepths = {24, 20};
         }),
         testing::fullResult(), "bitDepth", "16-bit", "20 or 24-bit", Status::fail},
        {"empty list, float not allowed", specWith([](auto& s) { s.bitDepths = {}; }), testing::fullResult(),
         "bitDepth", "16-bit", "Any", Status::pass},
        {"lossless of unknown depth", master, changed([](auto& r) {
             // A lossless source with no known depth gives info, not fail.
             r.format = SourceFormat{"ALAC", std::nullopt, false, true};
         }),
         "bitDepth", "Unknown", "16 or 24-bit", Status::info},
        {"no format: lossless", master, changed([](auto& r) { r.format.reset(); }), "lossless", "Unknown", "Lossless",
         Status::info},
        {"no format: bit depth", master, changed([](auto& r) { r.format.reset(); }), "bitDepth", "Unknown",
         "16 or 24-bit", Status::info},
        {"true peak -0.95 rounds to the limit", master, changed([](auto& r) { r.truePeak = -0.95; }), "truePeak",
         "\u22120.9 dBTP", "\u22121.0 dBTP or lower", Status::pass},
        {"true peak -0.94 fails", master, changed([](auto& r) { r.truePeak = -0.94; }), "truePeak", "\u22120.9 dBTP",
         "\u22121.0 dBTP or lower", Status::fail},
        {"true peak over full scale", master, changed([](auto& r) { r.truePeak = 0.5; }), "truePeak", "+0.5 dBTP",
         "\u22121.0 dBTP or lower", Status::fail},
        {"silence passes", master, changed([](auto& r) { r.truePeak = -inf; }), "truePeak", "\u2212\u221e dBTP",
         "\u22121.0 dBTP or lower", Status::pass},
        {"+inf true peak fails", master, changed([](auto& r) { r.truePeak = inf; }), "truePeak", "+\u221e dBTP",
         "\u22121.0 dBTP or lower", Status::fail},
        {"NaN true peak fails", master, changed([](auto& r) { r.truePeak = nan; }), "truePeak", "\u2014 dBTP",
         "\u22121.0 dBTP or lower", Status::fail},
        {"one clipped place", master, changed([](auto& r) { r.signal->clippedRuns = 1; }), "clipping", "1 place",
         "None", Status::fail},
        {"clipped places", master, changed([](auto& r) { r.signal->clippedRuns = 3; }), "clipping", "3 places", "None",
         Status::fail},
        {"no signal report: clipping", master, changed([](auto& r) { r.signal.reset(); }), "clipping", "Unknown",
         "None", Status::info},
        {"no signal report: start", master, changed([](auto& r) { r.signal.reset(); }), "leadingSilence", "Unknown",
         "2.0 s or less", Status::info},
        {"no signal report: end", master, changed([](auto& r) { r.signal.reset(); }), "trailingSilence", "Unknown",
         "5.0 s or less", Status::info},
        {"2.04 s of silence fails unrounded", master, changed([](auto& r) { r.signal->leadingSilence = 2.04; }),
         "leadingSilence", "2.0 s", "2.0 s or less", Status::fail},
        {"long silence in whole seconds", specWith([](auto& s) { s.maxTrailingSilence = 12.4; }),
         changed([](auto& r) { r.signal->trailingSilence = 12.6; }), "trailingSilence", "13 s", "12 s or less",
         Status::fail},
        {"loudness window", specWith([](auto& s) { s.minLoudness = -16.0, s.maxLoudness = -9.0; }),
         testing::fullResult(), "loudness", "\u221214.3 LUFS", "\u221216.0 to \u22129.0 LUFS", Status::pass},
        {"-16.04 rounds into the minimum", specWith([](auto& s) { s.minLoudness = -16.0; }),
         changed([](auto& r) { r.loudness = -16.04; }), "loudness", "\u221216.0 LUFS", "\u221216.0 LUFS or louder",
         Status::pass},
        {"-16.05 rounds below the minimum", specWith([](auto& s) { s.minLoudness = -16.0; }),
         changed([](auto& r) { r.loudness = -16.05; }), "loudness", "\u221216.1 LUFS", "\u221216.0 LUFS or louder",
         Status::fail},
        {"too loud", specWith([](auto& s) { s.maxLoudness = -9.0; }), changed([](auto& r) { r.loudness = -8.9; }),
         "loudness", "\u22128.9 LUFS", "\u22129.0 LUFS or quieter", Status::fail},
        {"silent against a bound", specWith([](auto& s) { s.maxLoudness = -9.0; }), testing::silentResult(), "loudness",
         "Silent", "\u22129.0 LUFS or quieter", Status::fail},
        {"silent without bounds", master, testing::silentResult(), "loudness", "Silent", std::nullopt, Status::info},
        {"unbounded loudness is too loud", specWith([](auto& s) { s.maxLoudness = -9.0; }),
         changed([](auto& r) { r.loudness = inf; }), "loudness", "+\u221e LUFS", "\u22129.0 LUFS or quieter",
         Status::fail},
        {"unbounded loudness without bounds", master, changed([](auto& r) { r.loudness = inf; }), "loudness",
         "+\u221e LUFS", std::nullopt, Status::info},
        {"loudness not a number never passes", specWith([](auto& s) { s.minLoudness = -16.0; }),
         changed([](auto& r) { r.loudness = nan; }), "loudness", "\u2014 LUFS", "\u221216.0 LUFS or louder",
         Status::fail},
    };
    for (const auto& c : cases) {
        auto found = line(c.spec.check(c.result), c.id);
        // ASSERT stops the loop at the first case whose line is missing.
        ASSERT_TRUE(found) << c.name;
        EXPECT_EQ(found->value, c.value) << c.name;
        EXPECT_EQ(found->requirement, c.requirement) << c.name;
        EXPECT_EQ(found->status, c.status) << c.name;
    }
    // An empty list with float allowed drops the bit depth line entirely; an empty list alone
    // shows "Any" and passes.
    EXPECT_FALSE(line(specWith([](auto& s) { s.bitDepths = {}, s.floatAllowed = true; }).check(testing::fullResult()),
                      "bitDepth"))
        << "empty list with float allowed: no line";
}

TEST(DeliverySpec, Summary) {
    auto failing = [](std::initializer_list<const char*> titles) {
        // One passing line, one fail line per title and one info line; the summary counts only the
        // fails and names them in order.
        std::vector<DeliveryCheck> checks{{"x", "Passing", "", std::nullopt, Status::pass}};
        for (const char* title : titles) checks.push_back({"x", title, "", std::nullopt, Status::fail});
        checks.push_back({"y", "Info", "", std::nullopt, Status::info});
        return checks;
    };
    EXPECT_EQ(DeliveryChecks::summary(failing({"True peak"})), "1 issue: True peak");
    EXPECT_EQ(DeliveryChecks::summary(failing({"Bit depth", "Loudness"})), "2 issues: Bit depth, Loudness");
    EXPECT_EQ(DeliveryChecks::summary(failing({"Lossless", "Bit depth", "Clipping"})),
              "3 issues: Lossless, Bit depth, Clipping");
    EXPECT_EQ(DeliveryChecks::failures(failing({"A", "B"})).size(), 2u);
    EXPECT_FALSE(DeliveryChecks::passes(failing({"A"})));
}

TEST(DeliverySpec, Helpers) {
    EXPECT_EQ(DeliverySpec::kilohertz(48000), "48 kHz");
    // Whole kilohertz show no decimal, and others show one.
    EXPECT_EQ(DeliverySpec::kilohertz(44100), "44.1 kHz");
    EXPECT_EQ(DeliverySpec::seconds(2), "2.0 s");
    // Durations show one decimal, while 12.4 shows in whole seconds.
    EXPECT_EQ(DeliverySpec::seconds(12.4), "12 s");
}

TEST(DeliverySpec, Json) {
    const DeliverySpec master = DeliverySpec::streamingMaster;
    EXPECT_EQ(deliverySpecFromJson(toJson(master)), master);
    // Keys come out alphabetically, and the unset loudness bounds are left out of the output.
    EXPECT_EQ(toJson(master).dump(),
              R"({"allowClipping":false,"bitDepths":[16,24],"floatAllowed":false,"maxLeadingSilence":2.0,)"
              R"("maxTrailingSilence":5.0,"maxTruePeak":-1.0,"minSampleRate":44100.0,"name":"Streaming master",)"
              R"("requireLossless":true})");
    DeliverySpec window = noRules();
    window.minLoudness = -16;
    window.maxLoudness = -9;
    EXPECT_EQ(deliverySpecFromJson(toJson(window)), window);

    auto nullPeak = toJson(master);
    // A null maxTruePeak decodes to no limit rather than failing.
    nullPeak["maxTruePeak"] = nullptr;
    EXPECT_FALSE(deliverySpecFromJson(nullPeak).maxTruePeak);

    struct Bad {
        const char* name;
        Json::Value spec;
    };
    auto without = [&](const char* key) {
        auto spec = toJson(master);
        spec.erase(key);
        return spec;
    };
    auto with = [&](const char* key, Json::Value value) {
        auto spec = toJson(master);
        spec[key] = value;
        return spec;
    };
    // Each case has a missing required key, a wrong type, or a number written as text; each must
    // throw DecodeFailure.
    const Bad bad[] = {
        {"no allowClipping", without("allowClipping")},          {"no name", without("name")},
        {"bit depth not an integer", with("bitDepths", {16.5})}, {"bit depths not an array", with("bitDepths", 16)},
        {"peak as a string", with("maxTruePeak", "-1")},         {"peak as inf text", with("maxTruePeak", "-inf")},
        {"flag as a number", with("floatAllowed", 1)},
    };
    for (const auto& b : bad) EXPECT_THROW(deliverySpecFromJson(b.spec), Json::DecodeFailure) << b.name;

    DeliverySpec infinite = master;
    infinite.maxTruePeak = inf;
    // Encoding a non-finite limit throws the same DecodeFailure type.
    EXPECT_THROW(toJson(infinite), Json::DecodeFailure);
}

}  // namespace
}  // namespace brimtone
