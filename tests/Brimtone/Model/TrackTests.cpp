/*
 * Checks Track: its starting state and signals, and how result() applies the tempo factor to a
 * finished reading while the stored state keeps the measured one. It also checks the sort keys the
 * table compares, including their values when readings are missing, the metadata line, the
 * readings summary, and how Failure is built from decode errors and other exceptions.
 */
#include "Brimtone/Model/Track.hpp"
#include "Brimtone/Model/Results.hpp"

#include <QLocale>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

namespace brimtone {
namespace {

using Level = Confidence::Level;
// The sort keys of a track without readings use plus or minus infinity, so the track goes to one
// end of a numeric column.
constexpr double infinity = std::numeric_limits<double>::infinity();

// Identity does not come from path or size: two tracks on the same path and size still get
// distinct, non-null ids.
TEST(Track, StartsQueuedOutsideAnyBatchWithItsOwnIdentity) {
    Track first("/music/a.wav", 1000), second("/music/a.wav", 1000);
    EXPECT_TRUE(first.is<Track::Queued>());
    EXPECT_EQ(first.batchID(), -1);
    EXPECT_EQ(first.tempoFactor(), 1.0);
    EXPECT_EQ(first.fileSize(), 1000);
    EXPECT_FALSE(first.id().isNull());
    EXPECT_NE(first.id(), second.id());
}

// A setter given the current value emits nothing, but setState emits stateChanged even for a state
// equal to the current one.
TEST(Track, SettersNotifyOnlyOnChangeButStateAlways) {
    Track track("/music/a.wav", 1000);
    QSignalSpy url(&track, &Track::urlChanged), size(&track, &Track::fileSizeChanged),
        batch(&track, &Track::batchIDChanged), factor(&track, &Track::tempoFactorChanged),
        state(&track, &Track::stateChanged);

    track.setURL("/music/a.wav");
    track.setFileSize(1000);
    track.setBatchID(-1);
    track.setTempoFactor(1.0);
    track.setState(Track::Queued{});
    // The first round changes no value, so only the state signal fires, once.
    EXPECT_EQ(url.count() + size.count() + batch.count() + factor.count(), 0);
    EXPECT_EQ(state.count(), 1);

    track.setURL("/music/b.wav");
    track.setFileSize(2000);
    track.setBatchID(3);
    track.setTempoFactor(2.0);
    track.setState(Track::Queued{});
    EXPECT_EQ(url.count(), 1);
    EXPECT_EQ(size.count(), 1);
    EXPECT_EQ(batch.count(), 1);
    EXPECT_EQ(factor.count(), 1);
    EXPECT_EQ(state.count(), 2);
}

// With 64 detected and factor 2, result() reports 128 and names 64 as the half-time alternative.
// With factor 0.5, 140 becomes 70 and 140 is the double-time alternative. Factor 1 gives no
// alternative.
TEST(Track, ResultAppliesTheTempoFactor) {
    const struct {
        const char* name;
        double detected;
        double factor;
        double bpm;
        std::optional<double> alternative;
        std::optional<TempoRelation> relation;
    } rows[] = {
        {"doubled names the detected tempo as half time", 64, 2, 128, 64, TempoRelation::halfTime},
        {"halved names it as double time", 140, 0.5, 70, 140, TempoRelation::doubleTime},
        {"as detected keeps the reading whole", 120, 1, 120, std::nullopt, std::nullopt},
    };
    for (const auto& row : rows) {
        Track track("/music/a.wav", 1000);
        // The factor is set after the state, and the stored state keeps the measured tempo, so
        // result() applies the factor when it is called.
        track.setState(Track::Done{test::result(test::tempo(row.detected))});
        track.setTempoFactor(row.factor);
        const auto result = track.result();
        ASSERT_TRUE(result && result->tempo) << row.name;
        EXPECT_EQ(result->tempo->bpm, row.bpm) << row.name;
        EXPECT_EQ(result->tempo->alternative, row.alternative) << row.name;
        EXPECT_EQ(result->tempo->alternativeRelation, row.relation) << row.name;
        EXPECT_EQ(result->tempo->firstBeat, 0.25) << row.name;
        // The stored state keeps the reading as measured.
        EXPECT_EQ(std::get<Track::Done>(track.state()).result.tempo->bpm, row.detected) << row.name;
    }
}

// result() is absent before analysis and after a failure. With no tempo reading, factor 2 leaves
// the result equal to the helper's.
TEST(Track, ResultWithoutTempoOrUnfinishedIsUntouchedOrAbsent) {
    Track track("/music/a.wav", 1000);
    EXPECT_EQ(track.result(), std::nullopt);
    track.setTempoFactor(2);
    track.setState(Track::Done{test::result()});
    EXPECT_EQ(track.result(), test::result());
    track.setState(Track::Failed{Failure::from(DecodeError::damaged)});
    EXPECT_EQ(track.result(), std::nullopt);
}

// sortBPM gives 128, the detected 64 times factor 2. sortRange gives 5.5, rangeHigh -8.5 minus
// rangeLow -14. sortFormat joins the codec and the bit depth.
TEST(Track, SortKeysWithAndWithoutReadings) {
    Track done("/music/Intro Mix.flac", 1000);
    AnalysisResult measured = test::result(test::tempo(64), test::key(MusicalKey(0, Mode::major)));
    measured.loudnessProfile = LoudnessProfile{};
    measured.loudnessProfile->rangeLow = -14;
    measured.loudnessProfile->rangeHigh = -8.5;
    measured.format = SourceFormat{"FLAC", 24, false, true};
    done.setState(Track::Done{measured});
    done.setTempoFactor(2);

    EXPECT_EQ(done.sortName(), "Intro Mix");
    EXPECT_EQ(done.sortCamelot(), 8 * 2 + 1);  // 8B
    EXPECT_EQ(done.sortKeyName(), "C major");
    EXPECT_EQ(done.sortBPM(), 128);  // with the factor
    EXPECT_EQ(done.sortLoudness(), -9.5);
    EXPECT_EQ(done.sortRange(), 5.5);
    EXPECT_EQ(done.sortPeak(), -0.8);
    EXPECT_EQ(done.sortDuration(), 185.4);
    EXPECT_EQ(done.sortFormat(), "FLAC 24");

    // A failed track still takes its name from the path. Its text keys become "~" and Camelot and
    // BPM take their maximum values, so they go last ascending. Loudness, range and peak take
    // negative infinity and duration 0, so those go first.
    Track failed("/music/broken", 10);
    failed.setState(Track::Failed{Failure::from(DecodeError::damaged)});
    EXPECT_EQ(failed.sortName(), "broken");
    EXPECT_EQ(failed.sortCamelot(), std::numeric_limits<int>::max());
    EXPECT_EQ(failed.sortKeyName(), "~");
    EXPECT_EQ(failed.sortBPM(), infinity);
    EXPECT_EQ(failed.sortLoudness(), -infinity);
    EXPECT_EQ(failed.sortRange(), -infinity);
    EXPECT_EQ(failed.sortPeak(), -infinity);
    EXPECT_EQ(failed.sortDuration(), 0);
    EXPECT_EQ(failed.sortFormat(), "~");

    // A lossy source has no bit depth; a missing range bound leaves no range.
    measured.format = SourceFormat{"AAC", std::nullopt, false, false};
    measured.loudnessProfile->rangeLow.reset();
    done.setState(Track::Done{measured});
    // A missing bit depth is written as 0.
    EXPECT_EQ(done.sortFormat(), "AAC 0");
    // With one range bound missing there is no range, so the key falls to negative infinity.
    EXPECT_EQ(done.sortRange(), -infinity);
    // A key in the minor ring sorts before the major one of the same number.
    measured.key = test::key(MusicalKey(9, Mode::minor));
    done.setState(Track::Done{measured});
    // A minor is 8A, giving 8 times 2 = 16, one below C major's 17.
    EXPECT_EQ(done.sortCamelot(), 8 * 2);
}

// The size is written in the readings' digits, whatever the desktop's language.
TEST(Track, MetadataLine) {
    // 31,200,000 bytes show as 31.2 MB, in decimal megabytes.
    const QString size = QStringLiteral("31.2 MB");
    // Changes only rate, channels and format on the helper result, so every line ends in 3:05, the
    // helper's 185.4 seconds.
    const auto done = [](double rate, std::int64_t channels, std::optional<SourceFormat> format) {
        AnalysisResult result = test::result();
        result.sampleRate = rate;
        result.channelCount = channels;
        result.format = std::move(format);
        return Track::State{Track::Done{result}};
    };
    // The line starts with the codec name. It uses the upper-cased extension instead when there is
    // no format or the codec is Compressed, and Audio when there is no extension. 48000 reads as
    // 48 kHz and 44100 as 44.1 kHz. One and two channels read as Mono and Stereo, others as n ch.
    const struct {
        const char* name;
        const char* url;
        Track::State state;
        QString expected;
    } rows[] = {
        {"queued without extension", "/music/untitled", Track::Queued{}, "Audio \u00B7 " + size},
        {"failed names the extension", "/music/take.aiff", Track::Failed{Failure::from(DecodeError::damaged)},
         "AIFF \u00B7 " + size},
        {"48 kHz stereo float", "/music/a.wav", done(48000, 2, SourceFormat{"PCM", 24, true, true}),
         "PCM \u00B7 24-bit float \u00B7 48 kHz \u00B7 Stereo \u00B7 3:05 \u00B7 " + size},
        {"44.1 kHz mono lossy", "/music/a.mp3", done(44100, 1, SourceFormat{"MP3", std::nullopt, false, false}),
         "MP3 \u00B7 44.1 kHz \u00B7 Mono \u00B7 3:05 \u00B7 " + size},
        {"six channels of an unknown format", "/music/a.mka", done(96000, 6, std::nullopt),
         "MKA \u00B7 96 kHz \u00B7 6 ch \u00B7 3:05 \u00B7 " + size},
        // A codec the decoder cannot name leaves the file's type as the word,
        // as it was while the file waited.
        {"queued Ogg", "/music/a.ogg", Track::Queued{}, "OGG \u00B7 " + size},
        {"an unnamed codec", "/music/a.ogg", done(44100, 2, SourceFormat{"Compressed", std::nullopt, false, false}),
         "OGG \u00B7 44.1 kHz \u00B7 Stereo \u00B7 3:05 \u00B7 " + size},
        {"an unnamed codec without extension", "/music/take",
         done(48000, 1, SourceFormat{"Compressed", std::nullopt, false, false}),
         "Audio \u00B7 48 kHz \u00B7 Mono \u00B7 3:05 \u00B7 " + size},
    };
    // The default locale is restored afterwards so later tests are unaffected. German writes a
    // decimal comma, which the line must not use.
    const QLocale before;
    for (const QLocale& locale : {QLocale::c(), QLocale(QLocale::German, QLocale::Germany)}) {
        QLocale::setDefault(locale);
        for (const auto& row : rows) {
            Track track(row.url, 31'200'000);
            track.setState(row.state);
            EXPECT_EQ(track.metadataLine(), row.expected) << row.name << " in " << locale.name().toStdString();
        }
    }
    QLocale::setDefault(before);
}

// The summary joins Camelot, key name and tempo, with the factor applied and two decimals: 64
// times 2 gives 128.00 BPM. With neither reading, or before analysis, it is absent.
TEST(Track, ReadingsSummary) {
    const struct {
        const char* name;
        Track::State state;
        double factor;
        std::optional<QString> expected;
    } rows[] = {
        {"key and tempo", Track::Done{test::result(test::tempo(64), test::key(MusicalKey(0, Mode::major)))}, 2,
         "8B \u00B7 C major \u00B7 128.00 BPM"},
        {"key only", Track::Done{test::result(std::nullopt, test::key(MusicalKey(9, Mode::minor)))}, 1,
         "8A \u00B7 A minor"},
        {"tempo only", Track::Done{test::result(test::tempo(120.5))}, 1, "120.50 BPM"},
        {"neither", Track::Done{test::result()}, 1, std::nullopt},
        {"not analysed", Track::Queued{}, 1, std::nullopt},
    };
    for (const auto& row : rows) {
        Track track("/music/a.wav", 1000);
        track.setState(row.state);
        track.setTempoFactor(row.factor);
        EXPECT_EQ(track.readingsSummary(), row.expected) << row.name;
    }
}

// Reason and detail come from description and recoverySuggestion. Only protected content, no audio
// track and empty files are marked not worth reporting.
TEST(Failure, FromEachDecodeError) {
    const struct {
        DecodeError error;
        bool worthReporting;
    } rows[] = {
        {DecodeError::unreadable, true}, {DecodeError::notAudio, true},          {DecodeError::unsupported, true},
        {DecodeError::damaged, true},    {DecodeError::protectedContent, false}, {DecodeError::noAudioTrack, false},
        {DecodeError::empty, false},     {DecodeError::missing, true},
    };
    for (const auto& row : rows) {
        const Failure failure = Failure::from(row.error);
        EXPECT_EQ(failure.reason, description(row.error)) << rawValue(row.error);
        EXPECT_EQ(failure.detail, recoverySuggestion(row.error)) << rawValue(row.error);
        EXPECT_EQ(failure.worthReporting, row.worthReporting) << rawValue(row.error);
    }
}

// An exception without user text reads as unreadable, with its message as detail. When the second
// argument is nullopt, the detail becomes the third argument.
TEST(Failure, AnErrorWithoutUserTextsReadsAsUnreadableAndIsWorthReporting) {
    const Failure failure = Failure::from(std::runtime_error("the disk went away"));
    EXPECT_EQ(failure.reason, "Couldn\u2019t be read");
    EXPECT_EQ(failure.detail, "the disk went away");
    EXPECT_TRUE(failure.worthReporting);
    EXPECT_EQ(Failure::from(std::string("Too long"), std::nullopt, "generic"), (Failure{"Too long", "generic", true}));
}

}  // namespace
}  // namespace brimtone
