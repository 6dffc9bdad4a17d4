/*
 * Tests how a feedback form becomes text: the typed right tempo is validated, a headline and a
 * preview are built, the JSON body posted for each kind is checked byte for byte, and canSend
 * decides whether the form is complete. Each case starts from a default form and sets only what it
 * needs, while a shared context supplies the version, system, machine and timing lines that a
 * problem report's log carries. Helpers build one analysed track and one crash report so the
 * reading and problem cases share them.
 */
#include "Brimtone/Diagnostics/FeedbackReport.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace brimtone;

namespace {

// The last field is the timings line, which shows up as "Recent analyses" in a problem log.
const FeedbackContext context{"1.2", "Brimtone 1.2 (34), Debian GNU/Linux 12", "LENOVO · 16 GB · 8 cores",
                              std::string("1 file: median 1.00 s")};

TrackFacts analysed() {
    TrackFacts track;
    track.url = "/home/ann/Music/Song.wav";
    track.metadataLine = "WAV";
    // A factor of 2 makes the 70 BPM reading appear as 140.00 in the headline, while the JSON
    // keeps bpm 70.0.
    track.tempoFactor = 2;
    AnalysisResult result;
    result.duration = 60;
    result.analysisTime = 1;
    result.loudness = -14;
    result.truePeak = -1;
    result.key = KeyReading{MusicalKey(9, Mode::minor), {Confidence::Level::high, 0, 0}, std::nullopt, {}};
    TempoReading tempo;
    tempo.bpm = 70;
    tempo.confidence = {Confidence::Level::medium, 0, 0};
    result.tempo = tempo;
    track.stored = result;
    return track;
}

CrashReport crash() {
    return {"/c/a.ips", {}, "Brimtone", std::nullopt, "SEGV_MAPERR (SIGSEGV)", "Crash: Brimtone 1.2\nframes"};
}

}  // namespace

TEST(Feedback, ValidRightTempo) {
    // Surrounding spaces and tabs are trimmed, a comma serves as the decimal point, and values
    // from 20 to 400 inclusive pass; 19.99 and 400.01 fall outside, a trailing newline, an inner
    // space and nan are refused, and 1e2 reads as 100.
    const std::vector<std::pair<std::string, std::optional<double>>> cases{
        {"140", 140.0},           {" 87,5\t", 87.5},      {"20", 20.0},
        {"400", 400.0},           {"+90", 90.0},          {"19.99", std::nullopt},
        {"400.01", std::nullopt}, {"fast", std::nullopt}, {"", std::nullopt},
        {"12 0", std::nullopt},   {"1e2", 100.0},         {"nan", std::nullopt},
        {"120\n", std::nullopt},
    };
    for (const auto& [typed, expected] : cases) EXPECT_EQ(Feedback::validRightTempo(typed), expected) << typed;
}

TEST(Feedback, BodiesByKind) {
    struct Case {
        const char* name;
        FeedbackForm form;
        std::string body;
    };
    FeedbackForm reading;
    reading.kind = FeedbackKind::reading;
    reading.track = analysed();
    reading.rightKey = MusicalKey(0, Mode::major);
    reading.rightTempo = "87,5";
    reading.source = ReadingSource::published;
    reading.text = "  the drop is in C \n";
    // Text and email are trimmed in the body, and although details are off, a reading report still
    // carries its reading log.
    reading.email = " ann@example.org\t";
    reading.includeDetails = false;

    FeedbackForm readingNothingFound = reading;
    readingNothingFound.track->stored->key.reset();
    readingNothingFound.track->stored->tempo.reset();
    readingNothingFound.rightKey.reset();
    // 19.99 is outside the accepted range, so the body says the tempo was right and sends no
    // rightBPM; the blank email is left out.
    readingNothingFound.rightTempo = "19.99";
    readingNothingFound.text.clear();
    readingNothingFound.email = "   ";

    // The problem keeps the default includeDetails, so its log holds the context lines, the crash
    // summary and the unreadable lines.
    FeedbackForm problem;
    problem.crash = crash();
    problem.attachCrash = true;
    problem.unreadable = {"MP3 · 2 kB · Damaged: x", "Audio · 1 kB · R: D"};

    FeedbackForm idea;
    idea.kind = FeedbackKind::idea;
    idea.text = "Stems";
    // With details off, the idea body has no log at all.
    idea.includeDetails = false;

    // Dumps a string as a JSON string literal, so the expected logs carry the same escapes the
    // body uses.
    const auto escaped = [](const std::string& text) { return nlohmann::json(text).dump(); };
    const std::string readingLog = escaped(
        "Reading\nFile: Song.wav · WAV\nKey: A minor (8A), High\nTempo: 70.00 BPM, Medium; shown ×2 by the person's choice\n"
        "Tuning: 0¢ (A = 440.0 Hz)\nLoudness: −14.0 LUFS, true peak −1.0 dBTP\nAnalysed in 1.00 s by engine 4");
    const std::string bareLog = escaped(
        "Reading\nFile: Song.wav · WAV\nKey: none\nTempo: none\n"
        "Tuning: 0¢ (A = 440.0 Hz)\nLoudness: −14.0 LUFS, true peak −1.0 dBTP\nAnalysed in 1.00 s by engine 4");
    const std::vector<Case> cases{
        {"reading, tempo factor shown in the headline but not in bpm", reading,
         R"x({"kind":"reading","text":"Wrong reading: Song.wav · Brimtone: A minor (8A, High), 140.00 BPM (Medium) · )x"
         R"x(Right: C major (8B), 87.50 BPM (from a store or a database)\n\nthe drop is in C","version":"1.2",)x"
         R"x("email":"ann@example.org","log":)x" +
             readingLog +
             ","
             R"x("reading":{"file":"Song.wav","engine":4,"key":"A minor","bpm":70.0,"rightKey":"C major","rightBPM":87.5,"source":"published"}})x"},
        {"reading without key and tempo, blank e-mail", readingNothingFound,
         R"x({"kind":"reading","text":"Wrong reading: Song.wav · Brimtone: no key, no tempo · Right: key right, tempo right )x"
         R"x((from a store or a database)","version":"1.2","log":)x" +
             bareLog +
             ","
             R"x("reading":{"file":"Song.wav","engine":4,"source":"published"}})x"},
        {"problem with crash and unreadable files", problem,
         R"x({"kind":"problem","text":"Crash: Brimtone quit unexpectedly · SEGV_MAPERR (SIGSEGV)","version":"1.2","log":")x"
         R"x(Brimtone 1.2 (34), Debian GNU/Linux 12\nComputer: LENOVO · 16 GB · 8 cores\nEngine: 4\nRecent analyses: 1 file: median 1.00 s)x"
         R"x(\n\nCrash: Brimtone 1.2\nframes\n\nFiles Brimtone couldn’t read\nMP3 · 2 kB · Damaged: x\nAudio · 1 kB · R: D"})x"},
        {"idea without details", idea, R"x({"kind":"idea","text":"Idea: Stems","version":"1.2"})x"},
    };
    for (const Case& c : cases) EXPECT_EQ(Feedback::reportBody(c.form, context), c.body) << c.name;
}

TEST(Feedback, HeadlineAndPreview) {
    FeedbackForm problem;
    problem.text = "  It froze\n";
    problem.email = "  ";
    problem.includeDetails = false;
    EXPECT_EQ(Feedback::headline(problem), "Problem: It froze");
    // With details off the preview has no log, and the email is shown as typed, untrimmed, even
    // when it is only spaces.
    EXPECT_EQ(Feedback::whatsSent(problem, context), "Problem: It froze\n\nEmail:   ");

    FeedbackForm reading;
    reading.kind = FeedbackKind::reading;
    reading.text = " only words ";
    // A reading form without a track gets a headline of just the trimmed text.
    EXPECT_EQ(Feedback::headline(reading), "only words");

    problem.crash = crash();  // offered but not attached: no crash in the headline or the log
    problem.text.clear();
    problem.email.clear();
    // With text and email both empty, the Email part is left out and only the prefix remains.
    EXPECT_EQ(Feedback::whatsSent(problem, context), "Problem: ");
}

TEST(Feedback, CanSend) {
    // Applies one change to a fresh form and returns canSend for it.
    const auto with = [](auto change) {
        FeedbackForm form;
        change(form);
        return Feedback::canSend(form);
    };
    const auto readingOf = [](FeedbackForm& f) {
        f.kind = FeedbackKind::reading;
        f.track = analysed();
    };
    struct Case {
        const char* name;
        bool expected;
        bool actual;
    };
    // Reading feedback needs an analysed track plus a message, a right key or a valid right tempo,
    // and an invalid tempo blocks sending even beside a key; a problem needs a message or an
    // attached crash; an idea needs non-blank text.
    const std::vector<Case> cases{
        {"reading, no file", false, with([](FeedbackForm& f) {
             f.kind = FeedbackKind::reading;
             f.text = "words";
         })},
        {"reading, file not analysed", false, with([&](FeedbackForm& f) {
             readingOf(f);
             f.track->stored.reset();
             f.text = "x";
         })},
        {"reading, nothing chosen", false, with([&](FeedbackForm& f) {
             readingOf(f);
             f.text = " \n";
         })},
        {"reading, message alone", true, with([&](FeedbackForm& f) {
             readingOf(f);
             f.text = "x";
         })},
        {"reading, right key", true, with([&](FeedbackForm& f) {
             readingOf(f);
             f.rightKey = MusicalKey();
         })},
        {"reading, right tempo", true, with([&](FeedbackForm& f) {
             readingOf(f);
             f.rightTempo = "128";
         })},
        {"reading, key and bad tempo", false, with([&](FeedbackForm& f) {
             readingOf(f);
             f.rightKey = MusicalKey();
             f.rightTempo = "1000";
         })},
        {"problem, empty", false, with([](FeedbackForm&) {})},
        {"problem, crash offered only", false, with([](FeedbackForm& f) { f.crash = crash(); })},
        {"problem, crash attached", true, with([](FeedbackForm& f) {
             f.crash = crash();
             f.attachCrash = true;
         })},
        {"problem, message", true, with([](FeedbackForm& f) { f.text = "x"; })},
        {"idea, blank", false, with([](FeedbackForm& f) {
             f.kind = FeedbackKind::idea;
             f.text = "\t";
         })},
        {"idea, message", true, with([](FeedbackForm& f) {
             f.kind = FeedbackKind::idea;
             f.text = "x";
         })},
    };
    for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;
}

TEST(Feedback, FileNamesThatAreNotUTF8StillMakeAReport) {
    FeedbackForm form;
    form.kind = FeedbackKind::reading;
    form.track = analysed();
    form.track->url = "/music/caf\xe9.wav";  // Latin-1 bytes, as an old disk may hold them
    form.text = "wrong key";
    const std::string body = Feedback::reportBody(form, context);
    // Parsed with exceptions off, so a discarded result would mean the body was not valid JSON.
    const auto parsed = nlohmann::json::parse(body, nullptr, false);
    ASSERT_FALSE(parsed.is_discarded());
    EXPECT_EQ(parsed["reading"]["file"], "caf\xef\xbf\xbd.wav");  // U+FFFD in place of the byte
}
