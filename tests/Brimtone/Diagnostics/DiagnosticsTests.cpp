/*
 * Tests the text helpers that describe files, results and the machine for diagnostics: lines for
 * files that could not be read, a summary of one reading, timing statistics and a machine line.
 * Tracks come from two helpers, one for a failed file and one for an analysed file, each filling
 * only the fields the tested text depends on. Machine facts are read from a temporary root that
 * holds the system files, so the test controls exactly what is found.
 */
#include "Brimtone/Diagnostics/Diagnostics.hpp"
#include "BrimtoneCore/ResultFormatting.hpp"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>

using namespace brimtone;

namespace {

// Builds a failed track of 2000 bytes, shown as "2 KB"; worth marks whether the failure belongs in
// a report, and unreadable drops those where it is false.
TrackFacts failed(std::filesystem::path url, std::string reason, std::string detail, bool worth = true) {
    TrackFacts track;
    track.url = std::move(url);
    track.fileSize = 2000;
    track.failure = TrackFacts::Failure{std::move(reason), std::move(detail), worth};
    return track;
}

// Builds an analysed track at a fixed path whose stored result holds only the duration, analysis
// time and sample rate that timings and reading use.
TrackFacts done(double duration, double analysisTime, double sampleRate = 44100) {
    TrackFacts track;
    track.url = "/music/a.wav";
    AnalysisResult result;
    result.duration = duration;
    result.analysisTime = analysisTime;
    result.sampleRate = sampleRate;
    track.stored = result;
    return track;
}

}  // namespace

TEST(Diagnostics, UnreadableLinesMaskTheFileAndTheUser) {
    QTemporaryDir dir;
    const std::filesystem::path wave = dir.filePath("take.wav").toStdString();
    // Writes a real file so its container can be sniffed from its first bytes, which yields the
    // "looks like WAVE" part of the last case.
    std::ofstream(wave, std::ios::binary) << std::string("RIFF\x10\0\0\0WAVEfmt ", 16);
    // As the expected lines show, the home folder becomes ~, the user name in other paths becomes
    // USER, and the file's own path or bare name becomes "the file".
    const PathMask mask{"/home/ann", "ann"};
    const std::string home = "/home/ann/Music/My Song.flac";
    struct Case {
        const char* name;
        TrackFacts track;
        std::string line;
    };
    const std::vector<Case> cases{
        {"path and name in detail and reason",
         failed(home, "Couldn’t open My Song.flac", "Check " + home + " or My Song.flac."),
         "FLAC · 2 KB · Couldn’t open the file: Check the file or the file."},
        {"no extension", failed("/tmp/noext", "Damaged", "x"), "Audio · 2 KB · Damaged: x"},
        {"other folders of the user", failed("/x/a.mp3", "Failed", "see /media/ann/Disk and /home/ann/Desktop"),
         "MP3 · 2 KB · Failed: see /media/USER/Disk and ~/Desktop"},
        {"sniffed container", failed(wave, "Damaged", "Broken"), "WAV · 2 KB · looks like WAVE · Damaged: Broken"},
    };
    for (const Case& c : cases) {
        const auto lines = Diagnostics::unreadable({c.track}, mask);
        ASSERT_EQ(lines.size(), 1u) << c.name;
        EXPECT_EQ(lines[0], c.line) << c.name;
    }
}

TEST(Diagnostics, UnreadableKeepsTwentyReportableFailures) {
    // The protected failure is not worth reporting and the analysed track has no failure, so
    // neither gives a line; of the 25 remaining, only the first 20 in input order are kept.
    std::vector<TrackFacts> tracks{failed("/a/protected.m4a", "Protected", "", false), done(10, 1)};
    for (int i = 0; i < 25; ++i) {
        std::string number = std::to_string(i);
        tracks.push_back(failed(std::filesystem::path("/a") / (number + ".ogg"), "R" + number, "D"));
    }
    const auto lines = Diagnostics::unreadable(tracks, {"/home/ann", "ann"});
    ASSERT_EQ(lines.size(), 20u);
    EXPECT_EQ(lines.front(), "OGG · 2 KB · R0: D");
    EXPECT_EQ(lines.back(), "OGG · 2 KB · R19: D");
}

TEST(Diagnostics, FourCCAndAgreement) {
    EXPECT_EQ(Diagnostics::fourCC(0x57415645), "WAVE");
    EXPECT_EQ(Diagnostics::fourCC(0x666c6163), "flac");
    // The third code comes back as its decimal digits rather than as characters.
    EXPECT_EQ(Diagnostics::fourCC(0x4d504701), std::to_string(0x4d504701));
    EXPECT_EQ(Diagnostics::agreement({Confidence::Level::high, 5, 6}), "High (5 of 6 parts agree)");
    // With zero parts counted, only the level name is given.
    EXPECT_EQ(Diagnostics::agreement({Confidence::Level::unsure, 0, 0}), "Unsure");
}

TEST(Diagnostics, ReadingOfAFile) {
    TrackFacts track = done(200, 1.234, 48000);
    track.metadataLine = "WAV · 24-bit · 48 kHz";
    // A factor of 2 changes what the person sees, but the reading keeps the detected 87.50 BPM and
    // only notes the factor.
    track.tempoFactor = 2;
    AnalysisResult& r = *track.stored;
    r.key = KeyReading{MusicalKey(9, Mode::minor),
                       {Confidence::Level::medium, 3, 5},
                       MusicalKey(0, Mode::major),
                       {{0, 60, MusicalKey(9, Mode::minor)}, {60, 200, MusicalKey(4, Mode::minor)}}};
    TempoReading tempo;
    tempo.bpm = 87.5;
    tempo.confidence = {Confidence::Level::high, 4, 4};
    tempo.alternative = 175;
    tempo.sections = {{0, 100, 87.5, std::nullopt}, {100, 200, 90, std::nullopt}};
    r.tempo = tempo;
    r.tuningCents = -7.4;
    r.loudness = -14.04;
    r.truePeak = -1.0;
    r.loudnessProfile = LoudnessProfile{-14.0, -20.0, -12.5, std::nullopt, std::nullopt, {}};
    // The reference pitch is formatted by the same helper rather than written out, so the expected
    // line follows whatever referencePitch derives from −7.4 cents.
    const std::string pitch = ResultFormatting::fixed(r.referencePitch(), 1);
    std::string expected =
        "File: a.wav · WAV · 24-bit · 48 kHz\n"
        "Key: A minor (8A), Medium (3 of 5 parts agree); runner-up C major (8B)\n"
        "Key changes: 0:00–1:00 A minor, 1:00–3:20 E minor\n"
        "Tempo: 87.50 BPM, High (4 of 4 parts agree); runner-up 175.00; shown ×2 by the person's choice\n"
        "Tempo changes: 0:00–1:40 87.50, 1:40–3:20 90.00\n"
        "Tuning: −7¢ (A = ";
    expected += pitch;
    // Loudness −14.04 rounds to −14.0, the analysis time 1.234 s to 1.23 s, the 7.5 LU range
    // equals the gap between −20.0 and −12.5 in the profile, and 200 s of audio ends both change
    // lists at 3:20.
    expected += " Hz)\nLoudness: −14.0 LUFS, true peak −1.0 dBTP, range 7.5 LU\nAnalysed in 1.23 s by engine 4";
    EXPECT_EQ(Diagnostics::reading(track), expected);

    TrackFacts bare = done(10, 0.5);
    bare.metadataLine = "WAV";
    // Without the third profile value the range is left out, and an infinite true peak prints as
    // −∞.
    bare.stored->loudnessProfile = LoudnessProfile{-14.0, -20.0, std::nullopt, std::nullopt, std::nullopt, {}};
    bare.stored->truePeak = -std::numeric_limits<double>::infinity();
    EXPECT_EQ(Diagnostics::reading(bare),
              "File: a.wav · WAV\nKey: none\nTempo: none\nTuning: 0¢ (A = 440.0 Hz)\n"
              "Loudness: −∞ LUFS, true peak −∞ dBTP\nAnalysed in 0.50 s by engine 4");

    TrackFacts queued;
    queued.url = "/x/q.mp3";
    queued.metadataLine = "MP3";
    // A track without a stored result gives only its file line; a failed one without a metadata
    // line keeps the separator with nothing after it.
    EXPECT_EQ(Diagnostics::reading(queued), "File: q.mp3 · MP3");
    EXPECT_EQ(Diagnostics::reading(failed("/x/f.mp3", "R", "D")), "File: f.mp3 · ");
}

TEST(Diagnostics, Timings) {
    EXPECT_EQ(Diagnostics::timings({}), std::nullopt);
    // A zero-length track and a failed track do not count, so nothing is left to summarise.
    EXPECT_EQ(Diagnostics::timings({done(0, 3), failed("/a.wav", "r", "d")}), std::nullopt);
    EXPECT_EQ(Diagnostics::timings({done(120, 1.5)}),
              "1 file: median 1.50 s, 0.75 s per minute of audio; slowest 1.50 s (44.1 kHz, 2:00)");
    // Four files: the median is the third-fastest; the earlier of two slowest is named.
    EXPECT_EQ(Diagnostics::timings({done(60, 1), done(30, 4, 48000), done(60, 2), done(90, 4), done(0, 9)}),
              "4 files: median 4.00 s, 2.75 s per minute of audio; slowest 4.00 s (48.0 kHz, 0:30)");
}

TEST(Diagnostics, MachineLineLeavesOutMissingFacts) {
    QTemporaryDir dir;
    const std::filesystem::path root = dir.path().toStdString();
    std::filesystem::create_directories(root / "sys/devices/virtual/dmi/id");
    std::filesystem::create_directories(root / "proc");
    std::ofstream(root / "sys/devices/virtual/dmi/id/sys_vendor") << "LENOVO\n";
    std::ofstream(root / "sys/devices/virtual/dmi/id/product_name") << "ThinkPad X1 \n";
    // The serial number is written here but must not show up in the machine line.
    std::ofstream(root / "sys/devices/virtual/dmi/id/product_serial") << "SECRET\n";
    std::ofstream(root / "proc/cpuinfo") << "processor\t: 0\nmodel name\t: Intel(R) Core(TM) i7\n";
    SystemFacts facts = SystemFacts::read(root);
    // Trailing spaces and newlines are trimmed, and vendor and product are joined with one space.
    EXPECT_EQ(facts.model, "LENOVO ThinkPad X1");
    EXPECT_EQ(facts.processor, "Intel(R) Core(TM) i7");
    facts.memoryBytes = 16ull * 1'073'741'824 + 536'870'912;  // 16.5 GB rounds up
    facts.cores = 8;
    EXPECT_EQ(Diagnostics::machineLine(facts), "LENOVO ThinkPad X1 · Intel(R) Core(TM) i7 · 17 GB · 8 cores");

    // A root without those files gives no model and no processor, and machineLine then leaves both
    // out.
    const SystemFacts none = SystemFacts::read(root / "missing");
    EXPECT_EQ(none.model, std::nullopt);
    EXPECT_EQ(none.processor, std::nullopt);
    EXPECT_EQ(Diagnostics::machineLine({std::nullopt, std::nullopt, 8ull * 1'073'741'824, 4}), "8 GB · 4 cores");
}
