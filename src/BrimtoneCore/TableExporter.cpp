/*
 * Builds the whole analysis table in memory as one string: the header row, then one row per file,
 * each line ending in CR LF. row turns an AnalyzedFile into 26 strings in header order, and a
 * missing reading gives an empty cell. appendRow passes every cell through escape for the chosen
 * format and joins the cells with commas or tabs. escape repairs bytes that are not UTF-8 first.
 * For CSV it then puts an apostrophe before text that looks like a formula but is not a number,
 * and finally quotes the cell where needed.
 */
#include "BrimtoneCore/TableExporter.hpp"

#include "BrimtoneCore/ResultFormatting.hpp"
#include "BrimtoneCore/UnicodeText.hpp"

#include <cctype>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace brimtone::TableExporter {

namespace {

using ResultFormatting::fixed;

// Follows every row, including the last one.
constexpr std::string_view lineEnd = "\r\n";
// Joins the sections within one cell; it holds no comma, so it causes no quoting on its own.
constexpr std::string_view itemSeparator = "; ";
constexpr std::string_view enDash = "\u2013";

// No value, minus infinity (silence) and not-a-number leave the cell empty; a
// level without bound is written as printf writes it, so it is not taken for silence.
std::string cellIfMeasured(std::optional<double> value, int decimals) {
    const bool measured = value && !std::isnan(*value) && !(std::isinf(*value) && *value < 0);
    return measured ? fixed(*value, decimals) : std::string();
}

// The en dash is not ASCII, so the table relies on the UTF-8 encoding the header promises.
std::string span(double start, double end) {
    std::string text = ResultFormatting::duration(start);
    text += enDash;
    text += ResultFormatting::duration(end);
    return text;
}

template <typename Section, typename Item>
std::string items(const std::vector<Section>& sections, Item item) {
    std::string text;
    for (const Section& section : sections) {
        if (!text.empty()) text += itemSeparator;
        text += item(section) + " " + span(section.start, section.end);
    }
    return text;
}

// Cells must stay in header() order. A brace list longer than columnCount does not compile, but a
// shorter one leaves the last cells empty, so a new column means editing header() and this list
// together.
std::array<std::string, columnCount> row(const AnalyzedFile& file, const std::optional<DeliverySpec>& spec) {
    const AnalysisResult& r = file.result;
    const auto& tempo = r.tempo;
    const auto& key = r.key;
    const auto& profile = r.loudnessProfile;
    const auto& signal = r.signal;
    std::optional<double> range;
    // Needs both ends of the profile: a low of -14 and a high of -8 give a range of 6.
    if (profile && profile->rangeLow && profile->rangeHigh) range = *profile->rangeHigh - *profile->rangeLow;
    std::optional<double> peakToLoudness;
    // The peak-to-loudness ratio is true peak minus integrated loudness: -1 dBTP at -9 LUFS gives
    // 8. It is left out when the true peak is not finite.
    if (r.loudness && std::isfinite(r.truePeak)) peakToLoudness = r.truePeak - *r.loudness;
    return {
        file.url.filename().native(),
        key ? key->key.name() : "",
        key ? key->key.camelot().description() : "",
        tempo ? fixed(tempo->bpm, 2) : "",
        key ? std::string(label(key->confidence.level)) : "",
        tempo ? std::string(label(tempo->confidence.level)) : "",
        fixed(r.tuningCents, 0),
        r.loudness ? fixed(*r.loudness, 1) : "",
        cellIfMeasured(r.truePeak, 1),
        ResultFormatting::duration(r.duration),
        tempo ? items(tempo->sections, [](const TempoSection& s) { return fixed(s.bpm, 2); }) : "",
        key ? items(key->sections, [](const KeySection& s) { return s.key.camelot().description(); }) : "",
        cellIfMeasured(range, 1),
        cellIfMeasured(profile ? profile->shortTermMax : std::nullopt, 1),
        cellIfMeasured(profile ? profile->momentaryMax : std::nullopt, 1),
        cellIfMeasured(peakToLoudness, 1),
        cellIfMeasured(signal ? std::optional(signal->samplePeak) : std::nullopt, 1),
        r.format ? r.format->codec + " " + r.format->resolution() : "",
        fixed(r.sampleRate, 0),
        std::to_string(r.channelCount),
        signal ? std::to_string(signal->clippedRuns) : "",
        cellIfMeasured(signal ? std::optional(signal->leadingSilence) : std::nullopt, 2),
        cellIfMeasured(signal ? std::optional(signal->trailingSilence) : std::nullopt, 2),
        cellIfMeasured(signal ? signal->correlation : std::nullopt, 2),
        spec ? DeliveryChecks::summary(spec->check(r)) : "",
        file.url.native(),
    };
}

// What the C library's strtod reads whole in the C locale, without overflow
// or underflow to zero: such a text is a number, not a formula.
bool isNumber(const std::string& text) {
    // The C locale is created once, so strtod_l reads '.' as the decimal point whatever the
    // process locale is.
    static const locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    // strtod skips leading white space, so without this check padded text could pass as a whole
    // number.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front()))) return false;
    char* end = nullptr;
    errno = 0;
    double value = ::strtod_l(text.c_str(), &end, cLocale);
    // Any text left unread makes it a non-number: "-1+2" stops at '+'.
    if (end != text.c_str() + text.size()) return false;
    // Overflow or underflow to zero is rejected, so "-1e999" counts as text and gets the
    // apostrophe.
    return !(errno == ERANGE && (std::isinf(value) || value == 0));
}

template <std::size_t N>
void appendRow(std::string& table, const std::array<std::string_view, N>& cells, Format format) {
    for (std::size_t index = 0; index < N; ++index) {
        // The header passes through escape as well, so it follows the same rules as the data.
        if (index > 0) table += format == Format::csv ? ',' : '\t';
        table += escape(cells[index], format);
    }
    table += lineEnd;
}

}  // namespace

const std::array<std::string_view, columnCount>& header() {
    static const std::array<std::string_view, columnCount> titles = {
        "File",
        "Key",
        "Camelot",
        "BPM",
        "Key confidence",
        "Tempo confidence",
        "Tuning (cents)",
        "Loudness (LUFS)",
        "True peak (dBTP)",
        "Length",
        "Tempo changes",
        "Key changes",
        "Loudness range (LU)",
        "Short-term max (LUFS)",
        "Momentary max (LUFS)",
        "PLR (dB)",
        "Sample peak (dBFS)",
        "Format",
        "Sample rate (Hz)",
        "Channels",
        "Clipping",
        "Silence at start (s)",
        "Silence at end (s)",
        "Stereo correlation",
        "Delivery",
        "Path",
    };
    return titles;
}

std::string escape(std::string_view cell, Format format) {
    std::string text = UnicodeText::wellFormed(cell);
    if (format == Format::tsv) {
        // A carriage return would split the row as surely as a line feed.
        for (char& c : text)
            if (c == '\t' || c == '\n' || c == '\r') c = ' ';
        return text;
    }
    // For example, "-12.5" parses whole and stays as it is, while "-Intro" becomes "'-Intro" and
    // "=SUM(A1)" becomes "'=SUM(A1)".
    constexpr std::string_view formulaStarts = "=+-@";
    if (!text.empty() && formulaStarts.find(text.front()) != std::string_view::npos && !isNumber(text))
        text.insert(text.begin(), '\'');
    // Quotes are doubled inside a quoted cell: a"b is written as "a""b".
    if (text.find_first_of(",\"\n\r") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string exportTable(const std::vector<AnalyzedFile>& files, Format format,
                        const std::optional<DeliverySpec>& spec) {
    std::string table;
    appendRow(table, header(), format);
    for (const AnalyzedFile& file : files) {
        auto cells = row(file, spec);
        // The views borrow the strings in cells, which live until this loop pass ends, after
        // appendRow has copied them.
        std::array<std::string_view, columnCount> views;
        for (std::size_t index = 0; index < columnCount; ++index) views[index] = cells[index];
        appendRow(table, views, format);
    }
    return table;
}

}  // namespace brimtone::TableExporter
