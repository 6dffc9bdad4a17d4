/*
 * Exercises the folder cache of analysis outcomes. It covers how an entry's file name is derived
 * from a file's fingerprint, the options and the analyzer version, how results and failures are
 * written as JSON and read back, and which readings are refused. Stored waveforms come back
 * quantised to 16 bits, non-finite numbers travel as strings, and an entry the engine could not
 * have written misses but stays on disk. Other tests cover entries that are not regular files,
 * last-use times, pruning by age and count, temporaries of interrupted writes, concurrent stores
 * and paths that are not UTF-8.
 */
#include "BrimtoneCore/AnalysisCache.hpp"
#include "BrimtoneCore/Analyzer.hpp"
#include "BrimtoneCore/Base64.hpp"
#include "BrimtoneCore/DSP.hpp"
#include "BrimtoneCore/Key/KeyEstimator.hpp"
#include "BrimtoneCore/Tempo/TempoEstimator.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <future>
#include <iostream>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <unordered_set>

#include "Key/HarmonicTones.hpp"
#include "Support/SampleResults.hpp"
#include "Support/TestFiles.hpp"
#include "Tempo/TempoFixtures.hpp"

namespace brimtone {
namespace {

namespace fs = std::filesystem;
using Fingerprint = AnalysisCache::Fingerprint;
using testing::TempDir;

// Seconds in a day, used for last-use ages and prune limits.
constexpr double day = 86'400;
// Default-built options, the baseline that the fixture's entry names and lookups are keyed with.
const AnalysisOptions automatic{};

// The half-second part of the modification time makes names depend on more than whole seconds.
// 725,846,400.5 is the cache time that the time test below derives from Unix seconds.
Fingerprint trackFingerprint() { return {"/Music/Track 01.wav", 1000, 725'846'400.5}; }

// Converts cache seconds back to a Unix timespec for both the access and the modification time.
// For example, 725,846,400.5 gives the whole 725,846,400 plus the reference offset, and
// 500,000,000 ns.
void setLastUse(const fs::path& file, double cacheTime) {
    double whole = std::floor(cacheTime);
    timespec time{static_cast<time_t>(whole) + CacheTime::unixSecondsAtReference,
                  static_cast<long>((cacheTime - whole) * 1e9)};
    timespec times[2] = {time, time};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

// Reads the modification time back as cache seconds at nanosecond precision, so the last-use
// checks can compare exact values.
double lastUse(const fs::path& file) {
    struct stat status {};
    ::stat(file.c_str(), &status);
    return CacheTime::fromUnix(status.st_mtim.tv_sec, status.st_mtim.tv_nsec);
}

// The name is pinned to one digest, so any change in what feeds the digest fails here; entries
// already stored would no longer be found under their names.
TEST(AnalysisCache, EntryNameIsTheDigestOfWhatDecidesTheOutcome) {
    EXPECT_EQ(AnalysisCache::name(trackFingerprint(), automatic, 4),
              "c93808855e0706f1b857a9cc7947211f2328f64d6a6544ac482af2cec15523bc.json");

    // A time one millisecond later and a size of -1 must each yield a new name, so sub-second
    // times and signed sizes both feed the digest.
    Fingerprint laterBySubsecond = trackFingerprint();
    laterBySubsecond.modified += 0.001;
    Fingerprint otherSize = trackFingerprint();
    otherSize.size = -1;
    struct Variant {
        const char* name;
        Fingerprint fingerprint;
        AnalysisOptions options;
        std::int64_t version;
    };
    const Variant variants[] = {
        {"tempo range", trackFingerprint(), {{70, 140}}, 4},
        {"half a BPM of range", trackFingerprint(), {{60, 200.5}}, 4},
        {"version", trackFingerprint(), automatic, 5},
        {"a millisecond of modification time", laterBySubsecond, automatic, 4},
        {"negative size", otherSize, automatic, 4},
    };
    // The set starts with the base name, so a false insert means a variant collided with the base
    // or with an earlier variant.
    std::set<std::string> names{AnalysisCache::name(trackFingerprint(), automatic, 4)};
    for (const auto& v : variants)
        EXPECT_TRUE(names.insert(AnalysisCache::name(v.fingerprint, v.options, v.version)).second) << v.name;
}

TEST(AnalysisCache, FingerprintOfAFile) {
    TempDir folder;
    fs::path file = folder.write("Track.wav", std::string(1234, 'x'));
    setLastUse(file, 725'846'400.5);

    // The sub folder does not exist, so the dot segments must be dropped from the path's text
    // before the file is looked at; resolving them through the file system would fail.
    auto fingerprint = Fingerprint::of(folder.path() / "sub" / ".." / "." / "Track.wav");
    ASSERT_TRUE(fingerprint);
    EXPECT_EQ(fingerprint->path, file) << "dot segments removed";
    EXPECT_EQ(fingerprint->size, 1234);
    EXPECT_DOUBLE_EQ(fingerprint->modified, 725'846'400.5);

    fs::create_directory(folder / "Folder.wav");
    EXPECT_FALSE(Fingerprint::of(folder / "Folder.wav")) << "a folder";
    EXPECT_FALSE(Fingerprint::of(folder / "gone.wav")) << "no such file";
}

// Fingerprint has the hash and equality that std::unordered_set needs; a time one second later
// makes a different key.
TEST(AnalysisCache, FingerprintsKeyAMap) {
    std::unordered_set<Fingerprint> seen{trackFingerprint()};
    Fingerprint later = trackFingerprint();
    later.modified += 1;
    EXPECT_TRUE(seen.contains(trackFingerprint()));
    EXPECT_FALSE(seen.contains(later));
}

TEST(AnalysisCache, ModificationTimeCountsFromTheReferenceDate) {
    // Unix second 978,307,200 is cache time 0; 1,704,153,600.5 minus it gives 725,846,400.5.
    EXPECT_EQ(CacheTime::fromUnix(978'307'200, 0), 0.0);
    EXPECT_EQ(CacheTime::fromUnix(1'704'153'600, 500'000'000), 725'846'400.5);
}

TEST(AnalysisCache, WaveformPacking) {
    // Values are clamped to 0..1 and scaled to 65535, two bytes each: 1.7 packs as 1, -0.2 as 0,
    // and 0.5 as 32767.5 rounded to 32768.
    std::string packed = WaveformPacking::pack({0.0f, 0.5f, 1.0f, -0.2f, 1.7f});
    EXPECT_EQ(packed, std::string("\x00\x00\x00\x80\xff\xff\x00\x00\xff\xff", 10));
    EXPECT_EQ(WaveformPacking::unpack(packed), (std::vector<float>{0, 32768.0f / 65535.0f, 1, 0, 1}));
    // Unpacking reads whole pairs, so a trailing odd byte is dropped and a single byte gives
    // nothing.
    EXPECT_EQ(WaveformPacking::unpack(packed + "\x01"), WaveformPacking::unpack(packed)) << "odd last byte";
    EXPECT_TRUE(WaveformPacking::unpack("\x01").empty());
    EXPECT_TRUE(WaveformPacking::pack({}).empty());
    // NaN packs as 0.
    EXPECT_EQ(WaveformPacking::pack({std::numeric_limits<float>::quiet_NaN()}), std::string(2, '\0'));
}

TEST(Base64, RoundTripAndStrictness) {
    struct Case {
        const char* bytes;
        const char* text;
    };
    // The standard padded alphabet with + and /: each whole 3 bytes give 4 characters, and a
    // partial last group is padded with = to 4.
    for (const Case& c : {Case{"", ""}, Case{"f", "Zg=="}, Case{"fo", "Zm8="}, Case{"foo", "Zm9v"},
                          Case{"foob", "Zm9vYg=="}, Case{"\xfb\xff", "+/8="}}) {
        EXPECT_EQ(Base64::encode(c.bytes), c.text);
        EXPECT_EQ(Base64::decode(c.text), std::string(c.bytes)) << c.text;
    }
    // Decoding refuses wrong or missing padding, padding before the end, whitespace, excess
    // padding and characters outside the alphabet.
    for (const char* bad : {"Zg=", "Zg", "Z===", "Zm=v", "Zm9v\n", "Zh==", "Zm9v====", "Zm!v"})
        EXPECT_FALSE(Base64::decode(bad)) << bad;
}

// Each test gets a fresh temporary root; the cache folder inside it is not made until something is
// stored.
class AnalysisCacheFolder : public ::testing::Test {
protected:
    TempDir root;
    AnalysisCache cache{root / "Cache"};
    Fingerprint fingerprint = trackFingerprint();

    // The file name that lookUp uses for a fingerprint under the default options and the current
    // analyzer version; the fingerprint defaults to the fixture's own.
    fs::path entryFile(const Fingerprint& print = trackFingerprint()) const {
        return cache.directory() / AnalysisCache::name(print, automatic, Analyzer::version);
    }
    // Plants raw text at the entry's name, making the folder first, so tests can feed lookUp
    // entries that store would never write.
    void writeEntry(const std::string& text) const {
        fs::create_directories(cache.directory());
        std::ofstream(entryFile()) << text;
    }
    std::optional<AnalysisCache::Outcome> lookUp() const {
        return cache.lookUp(fingerprint, automatic, Analyzer::version);
    }
};

TEST_F(AnalysisCacheFolder, StoredResultComesBackWithItsWaveformQuantised) {
    AnalysisResult result = testing::fullResult();
    // 1.5 and -0.1 lie outside 0..1, and 0.999999 rounds to 1 on the 16-bit grid (65534.93 becomes
    // 65535).
    result.waveform.peaks = {0.3f, 1.5f, -0.1f, 0.999999f};
    cache.store(result, fingerprint, automatic, Analyzer::version);

    auto outcome = lookUp();
    ASSERT_TRUE(outcome && outcome->hasValue());
    AnalysisResult expected = result;
    // Builds the expectation by the same quantisation as the packing: clamp, scale to 65535,
    // round, divide back.
    for (auto* list : {&expected.waveform.peaks, &expected.waveform.rms})
        for (float& value : *list) value = std::round(std::clamp(value, 0.0f, 1.0f) * 65535.0f) / 65535.0f;
    EXPECT_EQ(outcome->value(), expected);
    // reading hands back the result alone, equal to the outcome's value.
    EXPECT_EQ(cache.reading(fingerprint, automatic, Analyzer::version), expected);
    // Other options give another entry name, so the stored entry is not found.
    EXPECT_FALSE(cache.lookUp(fingerprint, {{70, 140}}, Analyzer::version)) << "other options miss";
}

TEST_F(AnalysisCacheFolder, SilenceKeepsItsInfinities) {
    AnalysisResult silent = testing::silentResult();
    silent.signal = SignalReport{-std::numeric_limits<double>::infinity(), 0, 10, 10, std::nullopt};
    cache.store(silent, fingerprint, automatic, Analyzer::version);

    std::ifstream in(entryFile());
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // JSON has no infinity, so -inf is written as the string "-inf" and read back into an equal
    // result.
    EXPECT_NE(text.find("\"truePeak\":\"-inf\""), std::string::npos) << text;
    auto outcome = lookUp();
    ASSERT_TRUE(outcome && outcome->hasValue());
    EXPECT_EQ(outcome->value(), silent);
}

TEST_F(AnalysisCacheFolder, Failures) {
    cache.store(DecodeError::missing, fingerprint, automatic, Analyzer::version);
    // A missing-file outcome is dropped before the cache folder is even made.
    EXPECT_FALSE(fs::exists(cache.directory())) << "a missing file is never stored";

    cache.store(DecodeError::protectedContent, fingerprint, automatic, Analyzer::version);
    auto outcome = lookUp();
    ASSERT_TRUE(outcome && !outcome->hasValue());
    EXPECT_EQ(outcome->error(), DecodeError::protectedContent);
    // A stored failure comes back from lookUp as its error, but reading gives nothing for it.
    EXPECT_FALSE(cache.reading(fingerprint, automatic, Analyzer::version));
}

TEST_F(AnalysisCacheFolder, EntriesReadBackOrMiss) {
    // The result text leaves out its closing brace; each use below closes it, together with the
    // entry where the entry ends there.
    const std::string result = R"({"duration":60,"sampleRate":44100,"channelCount":1,"tuningCents":0,)"
                               R"("truePeak":"-inf","waveform":{"peaks":[],"rms":[]},"analysisTime":0.5)";
    // The result above with one field set (a JSON pointer into the entry).
    const auto resultWith = [&](const char* field, const Json::Value& value) {
        // The entry is parsed from text, so the pointer writes into a real object before it is
        // dumped back to text.
        Json::Value entry = Json::Value::parse(R"({"result":)" + result + "}}");
        entry[Json::Value::json_pointer(std::string("/result/") + field)] = value;
        return entry.dump();
    };
    const Json::Value confidence = {{"level", "high"}, {"agreeing", 1}, {"total", 1}};
    // Two 30 s sections cover the 60 s duration: the first carries sectionBPM and the second the
    // main tempo, and the runner-up is named double time.
    const auto tempo = [&](double bpm, double alternative, double sectionBPM) {
        return Json::Value{
            {"bpm", bpm},
            {"confidence", confidence},
            {"alternative", alternative},
            {"alternativeRelation", "doubleTime"},
            {"sections",
             {{{"start", 0}, {"end", 30}, {"bpm", sectionBPM}}, {{"start", 30}, {"end", 60}, {"bpm", bpm}}}}};
    };
    struct Case {
        const char* name;
        std::string entry;
        enum { miss, success, failure } expected;
        // The number of waveform columns a served result should have; 0 when the entry carries no
        // peaks or rms.
        std::size_t columns = 0;
    };
    // 400 and 30 are twice the top and half the bottom of the tempo range that the later table
    // names as the widest served, and -50 cents is the edge of tuning; each value past these
    // bounds misses.
    const Case cases[] = {
        // Finite values the engine can produce are served; others are not.
        {"engine's extremes", resultWith("tempo", tempo(400, 30, 30)), Case::success},
        {"edge tuning", resultWith("tuningCents", -50), Case::success},
        {"negative tempo", resultWith("tempo", tempo(-120, 240, 120)), Case::miss},
        {"absurd tempo", resultWith("tempo", tempo(1e308, 240, 120)), Case::miss},
        {"zero runner-up", resultWith("tempo", tempo(120, 0, 120)), Case::miss},
        {"negative section tempo", resultWith("tempo", tempo(120, 240, -1)), Case::miss},
        {"negative duration", resultWith("duration", -5), Case::miss},
        {"absurd duration", resultWith("duration", 1e308), Case::miss},
        {"zero sample rate", resultWith("sampleRate", 0), Case::miss},
        {"absurd sample rate", resultWith("sampleRate", 1e308), Case::miss},
        {"no channels", resultWith("channelCount", 0), Case::miss},
        {"tuning beyond a semitone's half", resultWith("tuningCents", 50.5), Case::miss},
        {"negative analysis time", resultWith("analysisTime", -1), Case::miss},
        {"result", R"({"result":)" + result + R"(},"peaks":"AAD//w==","rms":"AAAAgA=="})", Case::success, 2},
        {"failure wins over a result", R"({"failure":"damaged","result":)" + result + "}}", Case::failure},
        {"neither", R"({"peaks":"","rms":""})", Case::miss},
        {"no peaks or rms", R"({"result":)" + result + "}}", Case::success, 0},
        {"null peaks and rms", R"({"result":)" + result + R"(},"peaks":null,"rms":null})", Case::success, 0},
        {"unknown keys ignored", R"({"extra":[1],"result":)" + result + "}}", Case::success, 0},
        {"not JSON", "{\"result\":", Case::miss},
        {"not an object", "[]", Case::miss},
        {"unknown failure", R"({"failure":"exploded"})", Case::miss},
        {"invalid base64", R"({"result":)" + result + R"(},"peaks":"A","rms":"A"})", Case::miss},
        {"missing required field", R"({"result":{"duration":1}})", Case::miss},
        {"peaks and rms of different lengths", R"({"result":)" + result + R"(},"peaks":"AAD//w==","rms":"AAA="})",
         Case::miss},
        {"tonic out of range",
         R"({"result":{"duration":1,"sampleRate":44100,"channelCount":1,"tuningCents":0,"truePeak":0,)"
         R"("key":{"key":{"tonic":12,"mode":"minor"},"confidence":{"level":"high","agreeing":1,"total":1},)"
         R"("sections":[]},"waveform":{"peaks":[],"rms":[]},"analysisTime":0}})",
         Case::miss},
        {"infinite duration",
         R"({"result":{"duration":"inf","sampleRate":44100,"channelCount":1,"tuningCents":0,)"
         R"("truePeak":0,"waveform":{"peaks":[],"rms":[]},"analysisTime":0}})",
         Case::miss},
        {"NaN sample rate",
         R"({"result":{"duration":1,"sampleRate":"nan","channelCount":1,"tuningCents":0,)"
         R"("truePeak":0,"waveform":{"peaks":[],"rms":[]},"analysisTime":0}})",
         Case::miss},
        {"NaN tuning",
         R"({"result":{"duration":1,"sampleRate":44100,"channelCount":1,"tuningCents":"nan",)"
         R"("truePeak":0,"waveform":{"peaks":[],"rms":[]},"analysisTime":0}})",
         Case::miss},
        {"infinite tempo",
         R"({"result":{"duration":1,"sampleRate":44100,"channelCount":1,"tuningCents":0,"truePeak":0,)"
         R"("tempo":{"bpm":"inf","confidence":{"level":"high","agreeing":1,"total":1},"sections":[]},)"
         R"("waveform":{"peaks":[],"rms":[]},"analysisTime":0}})",
         Case::miss},
    };
    // Every case overwrites the one entry file and looks it up again. A failure entry must name
    // damaged, and a served result must keep the -inf true peak of its text.
    for (const auto& c : cases) {
        writeEntry(c.entry);
        auto outcome = lookUp();
        switch (c.expected) {
        case Case::miss: EXPECT_FALSE(outcome) << c.name; break;
        case Case::failure:
            ASSERT_TRUE(outcome && !outcome->hasValue()) << c.name;
            EXPECT_EQ(outcome->error(), DecodeError::damaged) << c.name;
            break;
        case Case::success:
            ASSERT_TRUE(outcome && outcome->hasValue()) << c.name;
            EXPECT_EQ(outcome->value().waveform.peaks.size(), c.columns) << c.name;
            EXPECT_EQ(outcome->value().waveform.rms.size(), c.columns) << c.name;
            EXPECT_EQ(outcome->value().truePeak, -std::numeric_limits<double>::infinity()) << c.name;
            break;
        }
        // Unlike a path that is not a regular file, text that fails to read is not removed on
        // lookup.
        EXPECT_TRUE(fs::exists(entryFile())) << c.name << ": a damaged entry stays until pruned";
    }
}

// One reading of a whole result changed at a time (a JSON pointer into the
// stored result): what the engine may write is served, anything else misses,
// so that the next analysis stores a sound entry in its place.
TEST_F(AnalysisCacheFolder, EveryReadingIsCheckedAgainstWhatTheEngineWrites) {
    AnalysisResult whole = testing::fullResult();
    // The waveform is emptied so the entry carries no peaks or rms, and only the result's own
    // readings are checked.
    whole.waveform = {};
    const Json::Value stored = toJson(whole);  // duration 225.4 s at 44.1 kHz
    // Non-finite values are written as these strings, the form the cache itself stores.
    const std::string inf = "inf", minusInf = "-inf", nan = "nan";
    // 225.4 s give the tempo 14 cross-check windows of 30 s and the key 11 of
    // a sixth of the file; a tempo section lasts at least 1455 envelope frames
    // (16.9 s), a key section a tenth of the file's chroma frames (22.5 s).
    const Json::Value tempoSections = stored["tempo"]["sections"], keySections = stored["key"]["sections"];
    // Builds a replacement sections array from whole section objects.
    const auto sections = [](std::initializer_list<Json::Value> list) { return Json::Value(list); };
    const auto tempoSection = [](double start, double end) {
        return Json::Value{{"start", start}, {"end", end}, {"bpm", 128.0}};
    };
    // Starts from the stored first key section, so only its bounds differ from what the engine
    // wrote.
    const auto keySection = [&](double start, double end) {
        Json::Value section = keySections[0];
        section["start"] = start;
        section["end"] = end;
        return section;
    };
    // 150 sections of 1.5 s reach 225 s. Stretching the last one to 225.4 s makes them cover the
    // whole file, so what makes them miss is their number or their length, not a gap at the end.
    Json::Value manySections = Json::Value::array();
    for (int index = 0; index < 150; ++index) manySections.push_back(tempoSection(1.5 * index, 1.5 * (index + 1)));
    manySections.back()["end"] = 225.4;
    const auto confidence = [](std::int64_t agreeing, std::int64_t total) {
        return Json::Value{{"level", "high"}, {"agreeing", agreeing}, {"total", total}};
    };
    struct Case {
        const char* name;
        const char* pointer;
        Json::Value value;  // null: the key is left out
        bool served;
    };
    // Worked bounds: 1455 frames at 22050/256 = 86.1328125 frames a second is about 16.89 s, so a
    // 16.5 s tempo section misses. A tenth of 225.4 s is 22.54 s, so a 23 s key section is served
    // and a 20 s one is not.
    const Case cases[] = {
        {"unchanged", "/tuningCents", -3.2, true},
        {"silence: true peak -inf", "/truePeak", minusInf, true},
        {"true peak +inf past the float limit", "/truePeak", inf, true},
        {"true peak of 1e300", "/truePeak", 1e300, false},
        {"true peak NaN", "/truePeak", nan, false},
        {"no loudness", "/loudness", nullptr, true},
        {"loudness of 1e300", "/loudness", 1e300, false},
        {"loudness NaN", "/loudness", nan, false},
        {"loudness -inf", "/loudness", minusInf, false},
        {"loudness +inf past the float limit", "/loudness", inf, true},
        {"integrated +inf past the float limit", "/loudnessProfile/integrated", inf, true},
        {"range bounds reversed", "/loudnessProfile/rangeLow", -5.0, false},
        {"momentary max +inf", "/loudnessProfile/momentaryMax", inf, true},
        {"momentary max -inf", "/loudnessProfile/momentaryMax", minusInf, false},
        {"short-term max of -1e300", "/loudnessProfile/shortTermMax", -1e300, false},
        {"curve at -70", "/loudnessProfile/shortTerm/0", -70.0, true},
        {"curve NaN after an overflow", "/loudnessProfile/shortTerm/1", nan, true},
        {"curve below -70", "/loudnessProfile/shortTerm/0", -80.0, false},
        {"curve longer than the file", "/loudnessProfile/shortTerm", Json::Value(std::vector<float>(228, -20.0f)),
         false},
        {"silence: sample peak -inf", "/signal/samplePeak", minusInf, true},
        {"sample peak +inf", "/signal/samplePeak", inf, false},
        {"sample peak of 1e300", "/signal/samplePeak", 1e300, false},
        {"negative clipped runs", "/signal/clippedRuns", -7, false},
        {"more clipped runs than samples", "/signal/clippedRuns", 10'000'000'000LL, false},
        {"leading silence of the whole file", "/signal/leadingSilence", 225.4, true},
        {"leading silence of 1e300", "/signal/leadingSilence", 1e300, false},
        {"trailing silence past the end", "/signal/trailingSilence", 226.0, false},
        {"negative trailing silence", "/signal/trailingSilence", -1.0, false},
        {"trailing silence NaN", "/signal/trailingSilence", nan, false},
        {"correlation of -1", "/signal/correlation", -1.0, true},
        {"correlation of 1.5", "/signal/correlation", 1.5, false},
        {"tempo agreeing beyond the total", "/tempo/confidence/agreeing", 5, false},
        {"negative tempo agreeing", "/tempo/confidence/agreeing", -1, false},
        {"negative key total", "/key/confidence/total", -1, false},
        {"key agreeing beyond the total", "/key/confidence/agreeing", 9, false},
        {"first beat of -1e300", "/tempo/firstBeat", -1e300, false},
        {"first beat past the end", "/tempo/firstBeat", 300.0, false},
        {"section's first beat NaN", "/tempo/sections/0/firstBeat", nan, false},
        {"tempo section past the end", "/tempo/sections/1/end", 300.0, false},
        {"tempo section ending before it starts", "/tempo/sections/0/end", -1.0, false},
        {"key section before the start", "/key/sections/0/start", -0.5, false},
        {"key section to the end", "/key/sections/1/end", 225.4, true},
        {"key section of infinite length", "/key/sections/1/end", inf, false},
        {"bit depth 0", "/format/bitDepth", 0, false},
        {"bit depth 1000", "/format/bitDepth", 1000, false},

        {"tempo over every window the file has", "/tempo/confidence", confidence(14, 14), true},
        {"tempo over more windows than the file has", "/tempo/confidence", confidence(3, 15), false},
        {"tempo 8e15 of 9e15", "/tempo/confidence", confidence(8'000'000'000'000'000, 9'000'000'000'000'000), false},
        {"key over every window the file has", "/key/confidence/total", 11, true},
        {"key over more windows than the file has", "/key/confidence/total", 12, false},
        {"key 0 of 9e15", "/key/confidence", confidence(0, 9'000'000'000'000'000), false},
        {"tempo of 1e-300", "/tempo/bpm", 1e-300, false},
        {"tempo double the range's top", "/tempo/bpm", 400.0, true},
        {"tempo past double the range's top", "/tempo/bpm", 400.01, false},
        {"runner-up half the range's bottom", "/tempo/alternative", 30.0, true},
        {"runner-up below half the range's bottom", "/tempo/alternative", 29.99, false},
        {"section tempo of 1000", "/tempo/sections/1/bpm", 1000.0, false},
        {"1024 channels", "/channelCount", 1024, true},
        {"2147483647 channels", "/channelCount", 2147483647, false},
        {"768 kHz", "/sampleRate", 768000.0, true},
        {"2147483647 Hz", "/sampleRate", 2147483647.0, false},
        {"below 4 kHz", "/sampleRate", 3999.0, false},
        {"analysis time of a day", "/analysisTime", 86400.0, true},
        {"analysis time of 1e300", "/analysisTime", 1e300, false},
        {"curve shorter than the file", "/loudnessProfile/shortTerm", Json::Value(std::vector<float>(222, -20.0f)),
         false},
        {"a duration of 31,000,000 s", "/duration", 31'000'000.0, false},

        {"tempo sections overlapping", "/tempo/sections/1/start", 80.0, false},
        {"tempo sections with a gap", "/tempo/sections/1/start", 85.0, false},
        {"tempo section repeated", "/tempo/sections", sections({tempoSections[0], tempoSections[0], tempoSections[1]}),
         false},
        {"tempo sections out of order", "/tempo/sections", sections({tempoSections[1], tempoSections[0]}), false},
        {"tempo sections not from the start", "/tempo/sections/0/start", 1.0, false},
        {"one tempo section", "/tempo/sections", sections({tempoSection(0, 225.4)}), false},
        {"tempo section of the shortest length", "/tempo/sections",
         sections({tempoSection(0, 1455 / 86.1328125), tempoSection(1455 / 86.1328125, 225.4)}), true},
        {"tempo section shorter than the engine's", "/tempo/sections",
         sections({tempoSection(0, 16.5), tempoSection(16.5, 225.4)}), false},
        {"150 tempo sections", "/tempo/sections", manySections, false},
        {"key sections overlapping", "/key/sections/1/start", 85.0, false},
        {"key section repeated", "/key/sections", sections({keySections[0], keySections[0], keySections[1]}), false},
        {"key sections out of order", "/key/sections", sections({keySections[1], keySections[0]}), false},
        {"key section of a tenth of the file", "/key/sections", sections({keySection(0, 23), keySection(23, 225.4)}),
         true},
        {"key section shorter than a tenth of the file", "/key/sections",
         sections({keySection(0, 20), keySection(20, 225.4)}), false},
    };
    for (const Case& c : cases) {
        Json::Value result = stored;
        // A null value means the key is removed: the pointer's parent is looked up and the last
        // token is erased from it.
        if (c.value.is_null())
            result[Json::Value::json_pointer(c.pointer).parent_pointer()].erase(
                Json::Value::json_pointer(c.pointer).back());
        else result[Json::Value::json_pointer(c.pointer)] = c.value;
        // The entry holds only the result, with no peaks or rms.
        writeEntry(Json::Value{{"result", result}}.dump());
        EXPECT_EQ(lookUp().has_value(), c.served) << c.name;
    }

    // The overview has at most Waveform::overviewColumns columns.
    const std::string columns = Base64::encode(std::string(2 * (Waveform::overviewColumns + 1), '\0'));
    // Each column takes two bytes, so this is one column more than Waveform::overviewColumns, for
    // peaks and rms alike.
    writeEntry(Json::Value{{"result", stored}, {"peaks", columns}, {"rms", columns}}.dump());
    EXPECT_FALSE(lookUp()) << "more columns than the overview has";
}

// The cache bounds a confidence by the windows of the longest signal the
// duration allows, which holds only while a longer signal never gives fewer.
TEST(AnalysisCache, CrossCheckWindowsNeverFewerForMoreFrames) {
    // windows gives the estimator's count of cross-check windows for a signal of frames at rate
    // frames a second.
    struct Estimator {
        const char* name;
        std::int64_t (*windows)(std::size_t frames, double rate);
        double rate;
        // 22050/256 × 3600 s gives 310,078 envelope frames and 22050/4096 × 3600 s gives 19,380
        // chroma frames, both rounded down.
        std::size_t frames;  // an hour
    };
    const Estimator estimators[] = {
        {"tempo", TempoEstimator::crossCheckWindows, 22050.0 / 256, 310'078},
        {"key", KeyEstimator::crossCheckWindows, 22050.0 / 4096, 19'380},
    };
    for (const auto& estimator : estimators) {
        std::int64_t previous = 0;
        // Every frame count from 0 up to an hour is checked, so a single drop anywhere fails.
        for (std::size_t frames = 0; frames <= estimator.frames; ++frames) {
            const std::int64_t windows = estimator.windows(frames, estimator.rate);
            ASSERT_GE(windows, previous) << estimator.name << " at " << frames << " frames";
            previous = windows;
        }
        // An hour of frames yields at least one window.
        EXPECT_GT(previous, 0) << estimator.name;
    }
}

// Writes interleaved samples in a format libsndfile encodes; false when this
// build of the library does not encode it.
bool encode(const fs::path& file, int format, const std::vector<float>& samples, int channels, int rate) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    // A combination of format, rate and channels that libsndfile rejects returns false before any
    // file is made.
    if (!sf_format_check(&info)) return false;
    SNDFILE* out = sf_open(file.c_str(), SFM_WRITE, &info);
    if (!out) return false;
    // A block at a time: the Vorbis encoder takes no more at once.
    constexpr sf_count_t block = 4096;
    // Counts frames, not samples: the interleaved count divided by the channels.
    const auto frames = static_cast<sf_count_t>(samples.size() / static_cast<std::size_t>(channels));
    bool written = true;
    // The loop stops at the first short write, but the file is still closed below.
    for (sf_count_t first = 0; written && first < frames; first += block) {
        const sf_count_t count = std::min(block, frames - first);
        written = sf_writef_float(out, samples.data() + first * channels, count) == count;
    }
    // True only when every block was written and closing succeeded.
    return sf_close(out) == 0 && written;
}

// Doubles each mono sample into a left and right pair, since every encoding here is written with
// two channels.
std::vector<float> stereo(const std::vector<float>& mono) {
    std::vector<float> interleaved;
    interleaved.reserve(2 * mono.size());
    for (float sample : mono) interleaved.insert(interleaved.end(), {sample, sample});
    return interleaved;
}

// Every result the engine writes is served again: the fixture of each codec
// and container the decoders read, and a minute whose tempo and key both
// change halfway (so that its readings have sections of each), as written and
// encoded in each format libsndfile writes, under the widest tempo range and
// under narrower ones.
TEST_F(AnalysisCacheFolder, EveryResultTheEngineWritesIsServed) {
    // The piece is built at 22050 Hz and first written as mono.
    constexpr double rate = 22050;
    TempDir files;
    // Drums at 100 BPM for 30 s, then at 130 BPM for 30 s, so the tempo changes halfway.
    std::vector<float> piece = tempofixtures::drums({{100, 30}, {130, 30}});
    std::vector<float> chords;
    // Cadences in two keys, 30 s each, change the key at the same point.
    testing::appendCadences(chords, MusicalKey(0, Mode::major), 30);
    testing::appendCadences(chords, MusicalKey(9, Mode::major), 30);
    // Halving the sum of the drum and chord samples keeps the mix within the range of either part.
    for (std::size_t index = 0; index < piece.size(); ++index) piece[index] = 0.5f * (piece[index] + chords[index]);
    const fs::path changing = files.write("changing.wav", testing::wavBytes(testing::wav(piece, 1, rate)));

    struct Case {
        fs::path file;
        AnalysisOptions options;
    };
    std::vector<Case> cases;
    // One fixture for each codec and container the decoders read, each under the default options.
    for (const char* name : {"wav16.wav", "wav24.wav", "wav32f.wav", "rf64.wav", "aiff.aiff", "aifc.aifc", "caf32f.caf",
                             "flac16.flac", "flac24.flac", "alac.m4a", "mp3.mp3", "aac.m4a", "adts.aac", "ac3.ac3",
                             "vorbis.ogg", "opus.opus", "ten-channels.mka", "video.mp4"})
        cases.push_back({testing::fixture(name), automatic});
    // The changing piece is also analysed under the automatic range and two narrower ones, since
    // the range bounds which tempos are served.
    for (const TempoRange range : {TempoRange::automatic, TempoRange{70, 140}, TempoRange{100, 200}})
        cases.push_back({changing, {range}});
    // Resampled copies, doubled to stereo, at the rates the encodings below are written at.
    const std::vector<float> at44k = stereo(DSP::resample(piece, rate, 44100)),
                             at48k = stereo(DSP::resample(piece, rate, 48000));
    // The table refers to the resampled vectors rather than copying them.
    const struct {
        const char* name;
        int format;
        const std::vector<float>& samples;
        int rate;
    } encodings[] = {
        {"changing-24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, at48k, 48000},
        {"changing.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, at44k, 44100},
        {"changing-alac.caf", SF_FORMAT_CAF | SF_FORMAT_ALAC_16, at44k, 44100},
        {"changing.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, at44k, 44100},
        {"changing-vorbis.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, at44k, 44100},
        {"changing-opus.ogg", SF_FORMAT_OGG | SF_FORMAT_OPUS, at48k, 48000},
        {"changing.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, at44k, 44100},
    };
    for (const auto& encoding : encodings) {
        const fs::path file = files / encoding.name;
        // A format that this build of libsndfile cannot write is left out with a note instead of
        // failing the test.
        if (encode(file, encoding.format, encoding.samples, 2, encoding.rate)) cases.push_back({file, automatic});
        else std::cerr << "libsndfile does not write " << encoding.name << " here\n";
    }

    for (const Case& c : cases) {
        // Each case is labelled with its file and tempo range, since one file appears under three
        // ranges.
        const std::string name = c.file.filename().string() + " in " + std::to_string(c.options.tempoRange.lower) +
                                 "-" + std::to_string(c.options.tempoRange.upper);
        auto analysed = Analyzer::analyze(c.file, c.options);
        ASSERT_TRUE(analysed) << name;
        const AnalysisResult& result = analysed.value();
        const auto print = Fingerprint::of(c.file);
        ASSERT_TRUE(print) << name;
        // What the engine produced is stored and looked up at once under the file's real
        // fingerprint.
        cache.store(result, *print, c.options, Analyzer::version);
        auto outcome = cache.lookUp(*print, c.options, Analyzer::version);
        ASSERT_TRUE(outcome && outcome->hasValue()) << name;
        AnalysisResult served = outcome->value();
        served.waveform = result.waveform;  // quantised on the way
        EXPECT_EQ(served, result) << name;
        // Only the changing piece must show two tempo sections, two key sections and non-zero
        // confidence totals, so the cache's checks of sections and confidence run on real engine
        // output.
        if (c.file == changing) {
            ASSERT_TRUE(result.tempo && result.key) << name;
            EXPECT_EQ(result.tempo->sections.size(), 2u) << name;
            EXPECT_EQ(result.key->sections.size(), 2u) << name;
            EXPECT_GT(result.tempo->confidence.total, 0) << name;
            EXPECT_GT(result.key->confidence.total, 0) << name;
        }
    }
}

// What can stand at an entry's name besides an entry file: each misses at
// once and is removed, so no later run meets it again; a link's target stays.
TEST_F(AnalysisCacheFolder, EntriesThatCannotBeReadMissAndGo) {
    // A valid entry is stored and then moved aside, so each later case can put something other
    // than a regular file at its name.
    cache.store(testing::fullResult(), fingerprint, automatic, Analyzer::version);
    const fs::path elsewhere = root / "elsewhere.json";
    fs::rename(entryFile(), elsewhere);

    // A link to a valid entry still misses; only the link is removed, and its target stays.
    fs::create_symlink(elsewhere, entryFile());
    EXPECT_FALSE(lookUp()) << "a link";
    EXPECT_FALSE(fs::exists(fs::symlink_status(entryFile()))) << "a link";
    EXPECT_TRUE(fs::exists(elsewhere));

    fs::copy_file(elsewhere, entryFile());
    // A copy one byte past maximumEntryBytes misses and is removed.
    fs::resize_file(entryFile(), AnalysisCache::maximumEntryBytes + 1);
    EXPECT_FALSE(lookUp()) << "too large";
    EXPECT_FALSE(fs::exists(entryFile())) << "too large";

    // A FIFO with a writer that never finishes: a reader that waits for its
    // end waits until the writer lets go, which happens only after the wait.
    ASSERT_EQ(::mkfifo(entryFile().c_str(), 0600), 0);
    // Opening the FIFO read-write returns at once and keeps a writer attached, so a reader that
    // waits for end-of-file would wait until this writer closes.
    const int writer = ::open(entryFile().c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, "{}", 2), 2);
    // lookUp runs on its own thread and is given 10 s, so a blocked read cannot hang the test.
    auto pending = std::async(std::launch::async, [&] { return lookUp(); });
    const bool answeredAtOnce = pending.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    ::close(writer);
    // get() comes after the writer is closed, so even a lookUp stuck on the FIFO returns;
    // answeredAtOnce tells whether it had blocked.
    EXPECT_FALSE(pending.get()) << "a FIFO";
    EXPECT_TRUE(answeredAtOnce) << "a FIFO";
    EXPECT_FALSE(fs::exists(fs::symlink_status(entryFile()))) << "a FIFO";

    // With the FIFO gone, a store writes a regular entry at the same name.
    cache.store(testing::fullResult(), fingerprint, automatic, Analyzer::version);
    EXPECT_TRUE(lookUp()) << "the next store takes the name again";
}

TEST_F(AnalysisCacheFolder, LookUpMarksLastUseAtMostOnceADay) {
    // Only the entry's last-use time matters here, not its contents.
    cache.store(DecodeError::damaged, fingerprint, automatic, Analyzer::version);
    const double now = 800'000'000;
    // Exactly one day old at the given now, so lookUp leaves the time as it is.
    setLastUse(entryFile(), now - day);
    cache.lookUp(fingerprint, automatic, Analyzer::version, now);
    EXPECT_EQ(lastUse(entryFile()), now - day) << "a day old: left alone";

    // One second past a day, so lookUp sets the time to now.
    setLastUse(entryFile(), now - day - 1);
    cache.lookUp(fingerprint, automatic, Analyzer::version, now);
    EXPECT_EQ(lastUse(entryFile()), now) << "older: touched";
}

TEST_F(AnalysisCacheFolder, StoreReplacesAndLeavesNoTemporaryFiles) {
    // A failure is stored, then a result for the same fingerprint, which must replace it.
    cache.store(DecodeError::damaged, fingerprint, automatic, Analyzer::version);
    cache.store(testing::fullResult(), fingerprint, automatic, Analyzer::version);
    ASSERT_TRUE(lookUp() && lookUp()->hasValue());
    // Exactly one file remains, so neither store left a temporary behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(cache.directory()), fs::directory_iterator()), 1);
}

TEST_F(AnalysisCacheFolder, Move) {
    Fingerprint renamed = fingerprint;
    renamed.path = "/Music/Track 01 [8A 128].wav";
    cache.store(DecodeError::damaged, fingerprint, automatic, Analyzer::version);
    // Moving an entry onto its own name must not delete it.
    cache.move(fingerprint, fingerprint, automatic, Analyzer::version);
    EXPECT_TRUE(fs::exists(entryFile())) << "same name: nothing to do";

    // The renamed fingerprint gives another name; the entry file moves there and the old name is
    // gone.
    cache.move(fingerprint, renamed, automatic, Analyzer::version);
    EXPECT_FALSE(fs::exists(entryFile()));
    EXPECT_TRUE(cache.lookUp(renamed, automatic, Analyzer::version));

    Fingerprint absent = fingerprint;
    absent.path = "/Music/Never stored.wav";
    // An absent source leaves the existing target entry untouched.
    cache.move(absent, renamed, automatic, Analyzer::version);
    EXPECT_TRUE(cache.lookUp(renamed, automatic, Analyzer::version)) << "no source: target left alone";
}

TEST_F(AnalysisCacheFolder, PruneByCountAndAge) {
    const double now = 800'000'000;
    struct Case {
        const char* name;
        double maxAge;
        std::int64_t maxCount;
        std::vector<int> survivingDaysAgo;
    };
    // The entries are 1, 2 and 3 days old. A count of 2 keeps the two most recently used, an age
    // of 1.5 days keeps only the one-day entry, and a count of 0 removes them all.
    const Case cases[] = {
        {"count 2 of 3", 90 * day, 2, {1, 2}},
        {"count 2, age 1.5 days", 1.5 * day, 2, {1}},
        {"room for all", 90 * day, 5000, {1, 2, 3}},
        {"count 0", 90 * day, 0, {}},
    };
    for (const auto& c : cases) {
        // Each case starts from an empty cache.
        cache.clear();
        // The entries are stored in the order 2, 3, 1 days ago, so the order of storing does not
        // match their last-use ages.
        for (int daysAgo : {2, 3, 1}) {
            Fingerprint print = fingerprint;
            // Only the size differs, which changes the entry name.
            print.size = daysAgo;
            cache.store(DecodeError::damaged, print, automatic, Analyzer::version);
            setLastUse(entryFile(print), now - daysAgo * day);
        }
        cache.prune(c.maxAge, c.maxCount, now);
        std::vector<int> surviving;
        // Checked in age order, so the list compares directly with the expected vectors.
        for (int daysAgo : {1, 2, 3}) {
            Fingerprint print = fingerprint;
            print.size = daysAgo;
            if (fs::exists(entryFile(print))) surviving.push_back(daysAgo);
        }
        EXPECT_EQ(surviving, c.survivingDaysAgo) << c.name;
    }
}

TEST_F(AnalysisCacheFolder, ListingSkipsOtherFilesAndClearKeepsThem) {
    // A folder that does not exist yet counts zero entries and zero bytes, and clearing it
    // succeeds.
    EXPECT_EQ(cache.usage(), (AnalysisCache::Usage{0, 0})) << "no folder yet";
    cache.clear();

    cache.store(testing::fullResult(), fingerprint, automatic, Analyzer::version);
    cache.store(DecodeError::empty, {"/other.wav", 1, 2}, automatic, Analyzer::version);
    std::ofstream(cache.directory() / "notes.txt") << "x";
    // Names that differ from an entry's form in case, by a leading dot, or by being a folder are
    // not entries: listing skips them, and prune and clear keep them.
    std::ofstream(cache.directory() / "upper.JSON") << "{}";
    std::ofstream(cache.directory() / ".hidden.json") << "{}";
    fs::create_directory(cache.directory() / "folder.json");

    auto usage = cache.usage();
    EXPECT_EQ(usage.entries, 2);
    EXPECT_GT(usage.bytes, 0);
    // Bytes count disk space in 512-byte blocks, not file lengths.
    EXPECT_EQ(usage.bytes % 512, 0) << "space on disk, in blocks";

    // At the current time, freshly stored entries are well within 90 days.
    cache.prune(90 * day, 5000, CacheTime::now());
    EXPECT_EQ(cache.usage().entries, 2) << "fresh entries survive the launch prune";
    // 91 days later, both entries are past the 90-day age and are removed.
    cache.prune(90 * day, 5000, CacheTime::now() + 91 * day);
    EXPECT_EQ(cache.usage().entries, 0);
    for (const char* kept : {"notes.txt", "upper.JSON", ".hidden.json", "folder.json"})
        EXPECT_TRUE(fs::exists(cache.directory() / kept)) << kept;

    cache.store(DecodeError::empty, {"/other.wav", 1, 2}, automatic, Analyzer::version);
    // Clear removes entries only, so notes.txt stays.
    cache.clear();
    EXPECT_EQ(cache.usage().entries, 0);
    EXPECT_TRUE(fs::exists(cache.directory() / "notes.txt"));
}

// A store that died between writing and renaming leaves its hidden temporary
// file: prune removes those older than an hour, clear removes all of them;
// other hidden files stay.
TEST_F(AnalysisCacheFolder, TemporariesOfDeadWritersArePrunedAndCleared) {
    const double now = 800'000'000;
    cache.store(DecodeError::damaged, fingerprint, automatic, Analyzer::version);
    // The entry's last use is the given now, so the age limit keeps it.
    setLastUse(entryFile(), now);
    // Temporaries are named after this entry's file name.
    const std::string entryName = entryFile().filename().native();
    struct File {
        std::string name;
        double age;  // seconds
        bool afterPrune;
    };
    // Each temporary here is a dot, the entry's name, a dot and a six-character suffix, and only
    // the one older than abandonedWriteAge is pruned. A seven-character suffix, a name not built
    // on an entry's name, and a plain hidden file are kept whatever their age.
    const File files[] = {
        {"." + entryName + ".a1B2c3", AnalysisCache::abandonedWriteAge + 1, false},
        {"." + entryName + ".Zz9Yy8", AnalysisCache::abandonedWriteAge - 60, true},
        {".hidden.json", 10 * day, true},
        {".notes.txt.a1B2c3", 10 * day, true},
        {"." + entryName + ".toolong", 10 * day, true},
    };
    for (const File& file : files) {
        // Each file holds the start of an entry, as a writer cut off partway would leave it.
        std::ofstream(cache.directory() / file.name) << "{\"result\":";
        setLastUse(cache.directory() / file.name, now - file.age);
    }
    cache.prune(90 * day, 5000, now);
    for (const File& file : files) EXPECT_EQ(fs::exists(cache.directory() / file.name), file.afterPrune) << file.name;
    // Only the entry counts; no temporary is listed.
    EXPECT_EQ(cache.usage().entries, 1) << "temporaries are never counted";

    cache.clear();
    // Clear also takes the young temporary that prune spared; the old one was already pruned.
    EXPECT_FALSE(fs::exists(cache.directory() / files[1].name));
    for (std::size_t kept = 2; kept < std::size(files); ++kept)
        EXPECT_TRUE(fs::exists(cache.directory() / files[kept].name)) << files[kept].name;
}

TEST_F(AnalysisCacheFolder, ConcurrentStoresOfOneEntryLeaveAWholeFile) {
    // Eight threads each store the same entry 20 times while this thread reads 50 times.
    std::vector<std::thread> writers;
    for (int writer = 0; writer < 8; ++writer)
        writers.emplace_back([&] {
            for (int round = 0; round < 20; ++round)
                cache.store(testing::fullResult(), fingerprint, automatic, Analyzer::version);
        });
    for (int reads = 0; reads < 50; ++reads) {
        auto outcome = lookUp();
        // A read may miss before any store has finished, but whatever it finds must be a result,
        // not a failure outcome.
        if (outcome) {
            EXPECT_TRUE(outcome->hasValue());
        }
    }
    for (auto& writer : writers) writer.join();
    EXPECT_TRUE(lookUp() && lookUp()->hasValue());
    // One entry and one file remain, so every writer's temporary was either renamed into place or
    // removed.
    EXPECT_EQ(cache.usage().entries, 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(cache.directory()), fs::directory_iterator()), 1);
}

TEST_F(AnalysisCacheFolder, PathThatIsNotUTF8) {
    TempDir folder;
    // A lone byte 0xE9 makes the file name invalid UTF-8.
    fs::path file = folder.write(std::string("Caf\xe9 Track.wav"), "bytes");
    auto print = Fingerprint::of(file);
    ASSERT_TRUE(print);
    // Storing and reading back must still work for such a path.
    cache.store(testing::fullResult(), *print, automatic, Analyzer::version);
    EXPECT_TRUE(cache.reading(*print, automatic, Analyzer::version));
}

}  // namespace
}  // namespace brimtone
