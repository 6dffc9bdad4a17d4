/*
 * Checks the pure text helpers behind the track detail view against fixed inputs: headline numbers
 * (true-peak warnings, PLR, loudness, range, tuning, confidence), Camelot-wheel mix suggestions
 * and key guide sentences, stereo correlation words, the failure panel's report mail and the
 * missing-file panel's folder name. Most tests are tables of cases, and each case's name is
 * streamed into its expectations so a failing row says which input broke. The helpers take an
 * optional AnalysisResult or a single value and return QStrings or colours, so no widget or event
 * loop is needed.
 */
#include "Brimtone/Design/Theme.hpp"
#include "Brimtone/Views/Detail/DetailTexts.hpp"

#include <QUrlQuery>

#include <gtest/gtest.h>

#include <limits>

using namespace brimtone;
using namespace brimtone::DetailTexts;

namespace {
// Used for silent tracks and for a cached loudness of minus infinity, which the helpers must show
// as a dash or a signed infinity rather than as a number.
constexpr double inf = std::numeric_limits<double>::infinity();

// Sets only the fields the headline helpers read; tuning defaults to 0 cents, so the tuning
// headline stays on standard pitch unless a case sets it.
AnalysisResult resultWith(std::optional<double> loudness, double truePeak, double tuning = 0) {
    AnalysisResult r;
    r.loudness = loudness;
    r.truePeak = truePeak;
    r.tuningCents = tuning;
    return r;
}
}  // namespace

// The cases pin the peak thresholds: 0.0 dBTP is hot but not clipping, so clipping starts above 0,
// and hot starts above −1, since −1.0 itself gives none. PLR is true peak minus loudness, shown to
// one decimal: 0.05 − (−8) = 8.05 prints as 8.1, and a missing or minus-infinity loudness gives a
// dash.
TEST(HeadlineTexts, TruePeakWarningsAndRatio) {
    struct Case {
        const char* name;
        std::optional<AnalysisResult> result;
        PeakWarning warning;
        QString help;
        QString plr;
    };
    const Case cases[] = {
        {"0.0 dBTP is hot", resultWith(-10, 0.0), PeakWarning::hot,
         "Above the −1 dBTP ceiling streaming services recommend.", "PLR 10.0 dB"},
        {"−1.0 dBTP is fine", resultWith(-10, -1.0), PeakWarning::none,
         "Inter-sample peak from 4× oversampling (ITU-R BS.1770-4).", "PLR 9.0 dB"},
        {"+0.05 dBTP clips", resultWith(-8, 0.05), PeakWarning::clipping,
         "Clips between samples: lossy encoding will distort this.", "PLR 8.1 dB"},
        {"silence", resultWith(std::nullopt, -inf), PeakWarning::none,
         "Inter-sample peak from 4× oversampling (ITU-R BS.1770-4).", "PLR —"},
        {"loudness of minus infinity from the cache", resultWith(-inf, -3), PeakWarning::none,
         "Inter-sample peak from 4× oversampling (ITU-R BS.1770-4).", "PLR —"},
        {"analysing", std::nullopt, PeakWarning::none, "", "PLR —"},
    };
    for (const auto& c : cases) {
        // With no result a peak of −10 is passed, low enough to give no warning, which matches the
        // analysing row whose help text is empty.
        EXPECT_EQ(peakWarning(c.result ? c.result->truePeak : 0.0 - 10), c.warning) << c.name;
        EXPECT_EQ(peakHelp(c.result), c.help) << c.name;
        EXPECT_EQ(plrText(c.result), c.plr) << c.name;
    }
    // peakPill yields an optional pair of label and colour that is empty for none; peakColor
    // instead returns an invalid QColor for none.
    EXPECT_EQ(peakPill(PeakWarning::clipping)->first, "Clips");
    EXPECT_EQ(peakPill(PeakWarning::hot)->second, Brand::caution());
    EXPECT_FALSE(peakPill(PeakWarning::none));
    EXPECT_EQ(peakColor(PeakWarning::clipping), Brand::alert());
    EXPECT_FALSE(peakColor(PeakWarning::none).isValid());
}

TEST(HeadlineTexts, LoudnessRangeAndTuning) {
    struct Case {
        const char* name;
        std::optional<double> loudness;
        QString value;
    };
    // Finite readings round to one decimal with a U+2212 minus sign; an absent reading counts as
    // minus infinity, and NaN becomes a dash.
    const Case values[] = {
        {"reading", -14.23, "−14.2"},
        {"absent", std::nullopt, "−∞"},
        {"minus infinity", -inf, "−∞"},
        {"plus infinity", inf, "+∞"},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), "—"},
    };
    for (const auto& c : values) EXPECT_EQ(loudnessValue(c.loudness), c.value) << c.name;

    // Range needs a profile with both ends set: with no profile, or only rangeLow, it shows a
    // dash. Once both are set the width is high minus low, −13.7 − (−20) = 6.3 LU, and equal ends
    // give 0.0 LU rather than a dash.
    AnalysisResult ranged = resultWith(-14, -1);
    EXPECT_EQ(rangeText(ranged), "Range —");
    ranged.loudnessProfile = LoudnessProfile{};
    ranged.loudnessProfile->rangeLow = -20;
    EXPECT_EQ(rangeText(ranged), "Range —");
    ranged.loudnessProfile->rangeHigh = -20;
    EXPECT_EQ(rangeText(ranged), "Range 0.0 LU");
    ranged.loudnessProfile->rangeHigh = -13.7;
    EXPECT_EQ(rangeText(ranged), "Range 6.3 LU");

    struct Tuning {
        double cents;
        QString headline;
        QString guide;
    };
    // Less than one cent either way counts as standard. Otherwise the headline rounds the cents
    // (−13.6 shows −14¢) while the frequency follows the unrounded value, matching
    // 440·2^(cents/1200): −13.6 gives 436.56, shown as 436.6, where −14 would give 436.5.
    const Tuning tunings[] = {
        {0.99, "Tuning A = 440 Hz", "Standard, A = 440 Hz. The piano plays at the track's tuning."},
        {-0.99, "Tuning A = 440 Hz", "Standard, A = 440 Hz. The piano plays at the track's tuning."},
        {1, "Tuning +1¢ · A = 440.3", "+1¢ from standard (A = 440.3 Hz). The piano plays at the track's tuning."},
        {-12, "Tuning −12¢ · A = 437.0", "−12¢ from standard (A = 437.0 Hz). The piano plays at the track's tuning."},
        {-13.6, "Tuning −14¢ · A = 436.6", "−14¢ from standard (A = 436.6 Hz). The piano plays at the track's tuning."},
    };
    for (const auto& t : tunings) {
        EXPECT_EQ(tuningText(resultWith(-14, -1, t.cents)), t.headline) << t.cents;
        EXPECT_EQ(tuningExplanation(t.cents), t.guide) << t.cents;
    }
    // With no result at all the tuning headline falls back to standard pitch.
    EXPECT_EQ(tuningText(std::nullopt), "Tuning A = 440 Hz");
}

// Each level maps to a word, a symbol name and a colour, and the unsure level has no colour of its
// own. The help sentences take a level with agreeing and total section counts; a total of 0
// switches to the too-short wording instead of printing 0 of 0.
TEST(HeadlineTexts, ConfidenceWordsAndHelp) {
    EXPECT_EQ(confidenceLook(Confidence::Level::high).word, "Sure");
    EXPECT_EQ(confidenceLook(Confidence::Level::high).color, Brand::good());
    EXPECT_EQ(confidenceLook(Confidence::Level::medium).symbol, "circle.lefthalf.filled");
    EXPECT_EQ(confidenceLook(Confidence::Level::unsure).word, "Not sure");
    EXPECT_FALSE(confidenceLook(Confidence::Level::unsure).color.isValid());  // secondary ink
    EXPECT_EQ(keyConfidenceHelp({Confidence::Level::medium, 5, 8}),
              "Brimtone is fairly sure of the key: 5 of 8 sections agree.");
    EXPECT_EQ(keyConfidenceHelp({Confidence::Level::unsure, 0, 0}),
              "Brimtone is not sure of the key: too short to cross-check.");
    EXPECT_EQ(
        sureLineHelp("tempo", {Confidence::Level::medium, 5, 7}),
        "Brimtone is fairly sure of the tempo. It also reads the file in sections, one at a time: 5 of 7 found the same tempo.");
    EXPECT_EQ(
        sureLineHelp("key", {Confidence::Level::high, 0, 0}),
        "Brimtone is sure of the key. It also reads the file in sections, one at a time: this one is too short for that.");
    EXPECT_EQ(sureLineShortCount({Confidence::Level::high, 11, 11}), "11 of 11 agree");
    EXPECT_EQ(sureLineShortCount({Confidence::Level::high, 0, 0}), "Too short to check");
}

TEST(HeadlineTexts, MatchGainKeepsItsSign) {
    // The sign is always printed, plus even for zero, and negatives use U+2212 rather than a
    // hyphen.
    EXPECT_EQ(matchGainText(2.5), "+2.5 dB");
    EXPECT_EQ(matchGainText(-3.24), "−3.2 dB");
    EXPECT_EQ(matchGainText(0), "+0.0 dB");
}

// mixes returns three codes in a fixed order: one step down the wheel, one step up, then the same
// number with the other letter. Numbers wrap between 12 and 1 in both directions, and with no key
// the suggestions are built around 8A.
TEST(KeyTexts, MixesAroundTheWheel) {
    using L = CamelotCode::Letter;
    struct Case {
        const char* name;
        std::optional<MusicalKey> key;
        std::array<CamelotCode, 3> codes;
    };
    const Case cases[] = {
        {"1A wraps down to 12A", CamelotCode(1, L::a).key(), {{{12, L::a}, {2, L::a}, {1, L::b}}}},
        {"12B wraps up to 1B", CamelotCode(12, L::b).key(), {{{11, L::b}, {1, L::b}, {12, L::a}}}},
        {"no key: around 8A", std::nullopt, {{{7, L::a}, {9, L::a}, {8, L::b}}}},
    };
    for (const auto& c : cases) {
        const auto found = mixes(c.key);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(found[i].code, c.codes[i]) << c.name << i;
    }
    // A minor is 8A, so its second suggestion is 9A; the third's help names the relative key by
    // mode, the relative major for a minor key and the relative minor for a major one.
    const auto aMinor = mixes(MusicalKey(9, Mode::minor));
    EXPECT_EQ(aMinor[1].help, "9A, E minor: one step up the wheel");
    EXPECT_EQ(aMinor[1].note, "Em");
    EXPECT_EQ(aMinor[2].help, "8B, C major: the relative major: the same notes");
    EXPECT_TRUE(mixes(MusicalKey(0, Mode::major))[2].help.endsWith("the relative minor: the same notes"));
    EXPECT_EQ(
        closeSecondHelp(MusicalKey(0, Mode::major)),
        "The next most likely key scored almost as high as C major. Play Hear C over the track to tell them apart by ear.");
}

TEST(KeyTexts, GuideSentences) {
    const MusicalKey aMinor(9, Mode::minor);
    EXPECT_EQ(camelotExplanation(aMinor), "The DJ code for A minor: 8 is its place on the wheel, A means minor.");
    EXPECT_EQ(mixesExplanation(aMinor),
              "7A (D minor) and 9A (E minor), one step around the wheel, and 8B (C major), the same notes in major.");
    EXPECT_EQ(homeChordText(aMinor), "Am: A C E");
    EXPECT_TRUE(
        homeNoteSentence(aMinor).startsWith("A is the home note, where the music comes back to rest. Minor keys"));
    EXPECT_TRUE(homeNoteSentence(MusicalKey(2, Mode::major)).endsWith("more open than minor ones."));
    // The wrap applies to the guide sentence too: 12B's neighbours come out as 11B, then 1B.
    EXPECT_TRUE(
        mixesExplanation(CamelotCode(12, CamelotCode::Letter::b).key()).startsWith("11B (A major) and 1B (B major)"));
    EXPECT_EQ(closeSecondExplanation(MusicalKey(0, Mode::major)),
              "C major (8B) scored almost as high. Play the chord over the track: the one that fits is the key.");
}

TEST(LoudnessTexts, CorrelationWords) {
    struct Case {
        double correlation;
        QString text;
    };
    const Case cases[] = {
        {1.0, "+1.00 near mono"}, {0.97, "+0.97 healthy"},      {0.3, "+0.30 healthy"},
        {0.0, "+0.00 very wide"}, {-0.2, "−0.20 out of phase"},
    };
    for (const auto& c : cases) EXPECT_EQ(correlationText(c.correlation), c.text) << c.correlation;
}

TEST(FailurePanel, ReportMailCarriesTheFileWhole) {
    // The name holds &, cc=, #, spaces and %, all of which carry meaning in a mailto URL.
    const std::filesystem::path file = "/music/x&cc=someone@example.org #1 100%.mp3";
    const QString body = reportMailBody(file, "The file is damaged.");
    EXPECT_EQ(
        body,
        "File: x&cc=someone@example.org #1 100%.mp3\nBrimtone says: The file is damaged.\n\nWhere it plays fine:\n");
    // The body keeps only the file's name, not its folder, and ends with an empty line for the
    // sender to fill in, so splitting on newlines gives five parts, the last one empty.
    EXPECT_EQ(body.split('\n').size(), 5);
    const QUrl mail = reportMail(file, "The file is damaged.");
    EXPECT_EQ(mail.scheme(), "mailto");
    const QUrlQuery query(mail);
    // Exactly two query items, subject and body, must come out; decoded, the body must equal the
    // text with CRLF line ends.
    EXPECT_EQ(query.queryItems().size(), 2);  // the file's name added no header
    EXPECT_EQ(query.queryItemValue("subject", QUrl::FullyDecoded), "A file Brimtone can’t read");
    EXPECT_EQ(query.queryItemValue("body", QUrl::FullyDecoded), QString(body).replace("\n", "\r\n"));
}

// The home prefix becomes a tilde only when it covers whole path components, so /home/anabel stays
// as written under a home of /home/ana. A trailing slash on home is ignored, the home folder
// itself becomes a bare ~, and a home of / leaves paths untouched. The file's own name is dropped
// in every case.
TEST(MissingPanel, NamesTheFolderWithTheHomeFolderAsTilde) {
    struct Case {
        const char* name;
        std::filesystem::path file;
        QString home;
        QString folder;
    };
    const Case cases[] = {
        {"under home", "/home/ana/Music/Set/a.wav", "/home/ana", "~/Music/Set"},
        {"home itself", "/home/ana/a.wav", "/home/ana/", "~"},
        {"a neighbour whose name starts the same", "/home/anabel/a.wav", "/home/ana", "/home/anabel"},
        {"another drive", "/media/usb/Set/a.wav", "/home/ana", "/media/usb/Set"},
        {"home is the root", "/srv/a.wav", "/", "/srv"},
    };
    for (const auto& c : cases) EXPECT_EQ(folderForPeople(c.file, c.home), c.folder) << c.name;
    // The missing-file sentence names the folder the same way, here ~/Music.
    EXPECT_EQ(missingText("/home/ana/Music/a.wav", "/home/ana"),
              "It was in ~/Music. It may have been moved or deleted, or it’s on a drive that isn’t connected.");
}
