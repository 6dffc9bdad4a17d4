/*
 * Turns tracks and analysis results into the strings the main window shows: counts, row subtitles,
 * column ids and titles, cell texts, the true peak colour, the CSV bytes and dropped paths.
 * readings is the shared way to a track's numbers: it gives the stored result, or a trimmed copy
 * with the scaled tempo kept in the caller's optional, and subtitle and cellText read through that
 * pointer. formatCellTexts builds results for each codec, depth and rate and runs them through
 * cellText, so the widths measured match what Format cells print.
 */
#include "Brimtone/Views/Main/WindowTexts.hpp"

#include "Brimtone/Design/Theme.hpp"
#include "Brimtone/Model/Track.hpp"
#include "Brimtone/Platform/QtText.hpp"
#include "Brimtone/Platform/ServiceEntry.hpp"
#include "BrimtoneCore/AnalysisResult.hpp"
#include "BrimtoneCore/DeliverySpec.hpp"
#include "BrimtoneCore/ResultFormatting.hpp"
#include "BrimtoneCore/TableExporter.hpp"

#include <QFileInfo>

#include <cmath>
#include <cstdio>

namespace brimtone::WindowTexts {

namespace {

// Formats one double with a printf format; snprintf cuts output longer than the 64-byte buffer.
QString printed(const char* format, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return QString::fromLatin1(buffer);
}

// Put between the parts of a subtitle and of a Format cell.
const QString middleDot = QStringLiteral(" \u00B7 ");
}  // namespace

QString countText(bool searching, std::size_t shown, std::size_t listed) {
    if (searching) return QStringLiteral("%1 of %2").arg(shown).arg(listed);
    // The "s" is dropped only for exactly one, so an empty list reads "0 files".
    return QStringLiteral("%1 file%2").arg(listed).arg(listed == 1 ? QString() : QStringLiteral("s"));
}

// stem drops only the last extension: "mix.final.wav" gives "mix.final".
QString displayName(const Track& track) { return oneLine(QString::fromStdString(track.url().stem().string())); }

QString locateTooltip(const Track& track) {
    return QStringLiteral("Find \u201C%1\u201D where it is now")
        .arg(QString::fromStdString(track.url().filename().string()));
}

QString subtitle(const Track& track, KeyNotation notation) {
    const auto& state = track.state();
    // The states without readings answer with their fixed words before readings is asked.
    if (std::holds_alternative<Track::Queued>(state)) return QStringLiteral("Waiting\u2026");
    if (std::holds_alternative<Track::Analyzing>(state)) return QStringLiteral("Analysing\u2026");
    if (std::holds_alternative<Track::Missing>(state)) return QStringLiteral("Missing");
    if (const auto* failed = std::get_if<Track::Failed>(&state)) return toQString(failed->failure.reason);
    std::optional<AnalysisResult> scaled;
    const AnalysisResult* result = readings(track, scaled);
    if (!result) return {};
    // A finished file with neither key nor tempo.
    if (!result->key && !result->tempo) return QStringLiteral("No tonal or rhythmic content");
    QStringList parts;
    // Under Camelot notation the key stays out of the subtitle: key and 128 BPM give "128 BPM",
    // and a key with no tempo gives an empty subtitle.
    if (result->key && notation != KeyNotation::camelot) parts << toQString(result->key->key.name());
    if (result->tempo) parts << toQString(ResultFormatting::bpm(result->tempo->bpm)) + QStringLiteral(" BPM");
    return parts.join(middleDot);
}

QString summaryTitle(int selected) {
    // 0 gives "No File Selected", 3 gives "3 Files Selected".
    return selected == 0 ? QStringLiteral("No File Selected") : QStringLiteral("%1 Files Selected").arg(selected);
}

QString summaryDescription(int selected) {
    return selected == 0 ? QStringLiteral("Pick a file in the sidebar to see its readings.")
                         : QStringLiteral("Switch to the table to compare them side by side.");
}

QString kHz(double rate) { return QString::fromStdString(DeliverySpec::kilohertz(rate)); }

QString columnId(ResultColumn column) {
    // Each enumerator has its own id; a value outside the enum falls through to the empty string
    // below.
    switch (column) {
    case ResultColumn::name: return QStringLiteral("name");
    case ResultColumn::camelot: return QStringLiteral("camelot");
    case ResultColumn::key: return QStringLiteral("key");
    case ResultColumn::bpm: return QStringLiteral("bpm");
    case ResultColumn::loudness: return QStringLiteral("loudness");
    case ResultColumn::range: return QStringLiteral("range");
    case ResultColumn::truePeak: return QStringLiteral("truePeak");
    case ResultColumn::length: return QStringLiteral("length");
    case ResultColumn::format: return QStringLiteral("format");
    case ResultColumn::delivery: return QStringLiteral("delivery");
    case ResultColumn::plr: return QStringLiteral("plr");
    case ResultColumn::tuning: return QStringLiteral("tuning");
    }
    return {};
}

QString columnTitle(ResultColumn column) {
    switch (column) {
    case ResultColumn::name: return QStringLiteral("Name");
    case ResultColumn::camelot: return QStringLiteral("Camelot");
    case ResultColumn::key: return QStringLiteral("Key");
    case ResultColumn::bpm: return QStringLiteral("BPM");
    case ResultColumn::loudness: return QStringLiteral("Loudness");
    case ResultColumn::range: return QStringLiteral("Range");
    case ResultColumn::truePeak: return QStringLiteral("True Peak");
    case ResultColumn::length: return QStringLiteral("Length");
    case ResultColumn::format: return QStringLiteral("Format");
    case ResultColumn::delivery: return QStringLiteral("Delivery");
    case ResultColumn::plr: return QStringLiteral("PLR");
    case ResultColumn::tuning: return QStringLiteral("Tuning");
    }
    return {};
}

bool shownByDefault(ResultColumn column) {
    // Range, PLR and Tuning start hidden; the other nine columns show.
    return column != ResultColumn::range && column != ResultColumn::plr && column != ResultColumn::tuning;
}

bool rightAligned(ResultColumn column) {
    // The numeric columns line up on the right.
    switch (column) {
    case ResultColumn::bpm:
    case ResultColumn::loudness:
    case ResultColumn::range:
    case ResultColumn::truePeak:
    case ResultColumn::length:
    case ResultColumn::plr:
    case ResultColumn::tuning: return true;
    default: return false;
    }
}

std::vector<QString> formatCellTexts() {
    // Each codec with the highest rate it is stored at: the lossy ones have
    // their own ceilings, the rest go as high as the decoders deliver.
    std::vector<std::pair<SourceFormat, double>> formats;
    const std::optional<std::uint32_t> noContainer;
    const auto lossy = [&](std::uint32_t id, double highest) {
        // Only the codec id is set; depth and bits stay 0 and there is no container.
        formats.emplace_back(SourceFormat::describe({id, 0, 0}, noContainer), highest);
    };
    constexpr double highestRate = 384000;
    lossy(fourCC("aac "), 96000);
    lossy(fourCC(".mp3"), 48000);
    lossy(fourCC("ac-3"), 48000);
    lossy(fourCC("opus"), 48000);
    lossy(0, highestRate);  // a codec the decoders do not name
    // Depth values 0 through 4 for each of the two codecs, all up to the highest rate.
    for (const std::uint32_t codec : {fourCC("alac"), fourCC("flac")})
        for (std::uint32_t depth = 0; depth <= 4; ++depth)
            formats.emplace_back(SourceFormat::describe({codec, depth, 0}, noContainer), highestRate);
    // Each of the six widths in each of the four container choices, the last being none.
    for (const std::optional<std::uint32_t> container :
         {std::optional(fourCC("AIFF")), std::optional(fourCC("WAVE")), std::optional(fourCC("caff")), noContainer})
        for (const std::uint32_t bits : {8u, 16u, 20u, 24u, 32u, 64u})
            formats.emplace_back(SourceFormat::describe({fourCC("lpcm"), 0, bits}, container), highestRate);
    std::vector<QString> texts;
    for (const auto& [format, highest] : formats)
        for (const double rate : {8000.0, 11025.0, 16000.0, 22050.0, 24000.0, 32000.0, 44100.0, 48000.0, 88200.0,
                                  96000.0, 176400.0, 192000.0, 352800.0, 384000.0}) {
            // The rates ascend, so the first one above the ceiling ends the codec's run: AAC keeps
            // the ten rates up to 96000, MP3, AC-3 and Opus the eight up to 48000.
            if (rate > highest) break;
            AnalysisResult result;
            result.sampleRate = rate;
            result.format = format;
            // Only the sample rate and format are set, the fields the Format case reads.
            texts.push_back(cellText(ResultColumn::format, &result, DeliverySpec::streamingMaster));
        }
    return texts;
}

const AnalysisResult* readings(const Track& track, std::optional<AnalysisResult>& scaled) {
    const auto* done = std::get_if<Track::Done>(&track.state());
    if (!done) return nullptr;
    const AnalysisResult& stored = done->result;
    // No copy when the factor is 1 or there is no tempo: the pointer goes into the track's own
    // result.
    if (track.tempoFactor() == 1 || !stored.tempo) return &stored;
    // Made for every cell painted: the waveform and the loudness line, which
    // no cell shows and which grow with the file, stay behind.
    AnalysisResult& copy = scaled.emplace();
    copy.duration = stored.duration;
    copy.sampleRate = stored.sampleRate;
    copy.channelCount = stored.channelCount;
    copy.key = stored.key;
    copy.tuningCents = stored.tuningCents;
    copy.loudness = stored.loudness;
    copy.truePeak = stored.truePeak;
    if (const auto& profile = stored.loudnessProfile)
        copy.loudnessProfile = LoudnessProfile{profile->integrated,   profile->rangeLow,     profile->rangeHigh,
                                               profile->momentaryMax, profile->shortTermMax, {}};
    copy.signal = stored.signal;
    copy.format = stored.format;
    copy.analysisTime = stored.analysisTime;
    // The tempo is the one reading that differs from the stored result.
    copy.tempo = Track::scaledTempo(*stored.tempo, track.tempoFactor());
    return &copy;
}

QString cellText(ResultColumn column, const AnalysisResult* result, const DeliverySpec& spec) {
    if (!result) return {};
    const AnalysisResult& r = *result;
    switch (column) {
    // The Name column takes no text from the result.
    case ResultColumn::name: return {};
    case ResultColumn::camelot: return r.key ? toQString(r.key->key.camelot().description()) : QString();
    case ResultColumn::key: return r.key ? toQString(r.key->key.name()) : QString();
    case ResultColumn::bpm: {
        if (!r.tempo) return {};
        // A tempo with a span shows its rounded ends, "120–124", in place of one BPM.
        if (const auto span = r.tempo->span())
            return QStringLiteral("%1\u2013%2")
                .arg(ResultFormatting::roundedHalfAway(span->first))
                .arg(ResultFormatting::roundedHalfAway(span->second));
        return toQString(ResultFormatting::bpm(r.tempo->bpm));
    }
    case ResultColumn::loudness: return toQString(ResultFormatting::decibels(r.loudness)) + QStringLiteral(" LUFS");
    case ResultColumn::range: {
        // Needs both ends of the range: high −8.2 and low −14.5 give "6.3 LU".
        if (!r.loudnessProfile || !r.loudnessProfile->rangeLow || !r.loudnessProfile->rangeHigh) return {};
        return printed("%.1f LU", *r.loudnessProfile->rangeHigh - *r.loudnessProfile->rangeLow);
    }
    case ResultColumn::truePeak:
        return toQString(ResultFormatting::signedDecibels(r.truePeak)) + QStringLiteral(" dBTP");
    case ResultColumn::length: return toQString(ResultFormatting::duration(r.duration));
    case ResultColumn::format: {
        QStringList parts;
        if (r.format) {
            parts << toQString(r.format->codec);
            if (r.format->bitDepth) parts << QString::number(*r.format->bitDepth);
        }
        parts << kHz(r.sampleRate);
        return parts.join(middleDot);
    }
    case ResultColumn::delivery: {
        // Counts the spec's failed checks: 0 gives "Passes", 1 gives "1 issue", 3 gives "3
        // issues".
        const auto failing = DeliveryChecks::failures(spec.check(r)).size();
        if (failing == 0) return QStringLiteral("Passes");
        return QStringLiteral("%1 %2").arg(failing).arg(failing == 1 ? QStringLiteral("issue")
                                                                     : QStringLiteral("issues"));
    }
    case ResultColumn::plr: {
        // The peak-to-loudness ratio needs a loudness and a finite true peak: −1.0 dBTP over −9.0
        // LUFS gives "8.0 dB".
        if (!r.loudness || !std::isfinite(r.truePeak)) return {};
        return printed("%.1f dB", r.truePeak - *r.loudness);
    }
    case ResultColumn::tuning: return toQString(ResultFormatting::cents(r.tuningCents));
    }
    return {};
}

std::optional<QColor> truePeakColor(double truePeak) {
    // Both bounds are strict: 0.0 is caution, and −1.0 gets no colour.
    if (truePeak > 0.0) return Brand::alert();
    if (truePeak > -1.0) return Brand::caution();
    return std::nullopt;
}

QByteArray resultsDocument(const std::vector<AnalyzedFile>& files, const std::optional<DeliverySpec>& spec) {
    // The exporter's CSV bytes go into the array unchanged.
    const std::string table = TableExporter::exportTable(files, TableExporter::Format::csv, spec);
    return QByteArray(table.data(), qsizetype(table.size()));
}

std::filesystem::path withCSVSuffix(const std::filesystem::path& file) {
    // A path without a file name, such as one ending in a separator, or one with any extension
    // ("out1.txt") is returned as given.
    if (!file.has_filename() || file.has_extension()) return file;
    std::filesystem::path named = file;
    return named += ".csv";
}

std::vector<std::filesystem::path> localFiles(const QList<QUrl>& urls) {
    std::vector<std::filesystem::path> files;
    for (const QUrl& url : urls) {
        // Web links are skipped, and so are local URLs whose cleaned path comes back empty.
        if (!url.isLocalFile()) continue;
        // The bytes of the name, so that a name that is not UTF-8 still finds its file.
        const QByteArray path = ServiceEntry::cleanedPathBytes(url);
        if (path.isEmpty()) continue;
        files.emplace_back(path.toStdString());
    }
    return files;
}

}  // namespace brimtone::WindowTexts
