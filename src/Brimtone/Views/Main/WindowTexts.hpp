#pragma once
// The words and numbers the main window shows, as pure functions of the
// models, so the sidebar, the table, the summary and their tests share them.

#include "Brimtone/Model/Preferences.hpp"
#include "BrimtoneCore/AnalyzedFile.hpp"
#include "BrimtoneCore/DeliverySpec.hpp"

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QString>
#include <QUrl>

#include <filesystem>
#include <optional>
#include <vector>

namespace brimtone {

class Track;
struct AnalysisResult;

namespace WindowTexts {

// "3 of 12" while a search text is set (blanks count), else "1 file", "2 files".
QString countText(bool searching, std::size_t shown, std::size_t listed);

// The row subtitle under a file's name: "Waiting…", "Analysing…", "Missing",
// the failure's reason, or the key and tempo of a finished file.
QString subtitle(const Track& track, KeyNotation notation);
// The file's name without its extension.
QString displayName(const Track& track);
// "Find “song.wav” where it is now"
QString locateTooltip(const Track& track);

// The selection summary's title and description for `selected` files.
QString summaryTitle(int selected);
QString summaryDescription(int selected);

// Sample rate in kilohertz: "48 kHz", "44.1 kHz", "11.0 kHz".
QString kHz(double rate);

// The results table's columns, in their declared order.
enum class ResultColumn { name, camelot, key, bpm, loudness, range, truePeak, length, format, delivery, plr, tuning };
inline constexpr int resultColumnCount = 12;
QString columnId(ResultColumn column);  // "name", "truePeak", …
QString columnTitle(ResultColumn column);
bool shownByDefault(ResultColumn column);
bool rightAligned(ResultColumn column);

// One cell's text for a result (none: the file has no readings yet).
QString cellText(ResultColumn column, const AnalysisResult* result, const DeliverySpec& spec);
inline QString cellText(ResultColumn column, const std::optional<AnalysisResult>& result, const DeliverySpec& spec) {
    return cellText(column, result ? &*result : nullptr, spec);
}
// Every text the Format column can show, each codec the decoders name at
// each bit depth they give and each common sample rate: what its width is
// measured against.
std::vector<QString> formatCellTexts();
// A track's readings as `Track::result` gives them, without a copy unless a
// tempo factor applies (then `scaled` holds it). None without readings.
const AnalysisResult* readings(const Track& track, std::optional<AnalysisResult>& scaled);
// The true peak's colour rule: above 0 alert, above −1 caution, else none (primary).
std::optional<QColor> truePeakColor(double truePeak);

// The CSV results document: the table of the files, UTF-8 without a byte-order mark.
QByteArray resultsDocument(const std::vector<AnalyzedFile>& files, const std::optional<DeliverySpec>& spec);
// The name the CSV is saved under: ".csv" added when the name typed has no
// extension ("out1" → "out1.csv"); any other name as typed.
std::filesystem::path withCSVSuffix(const std::filesystem::path& file);

// Dropped or pasted URLs kept as local files; web links and anything without
// a local path are left out.
std::vector<std::filesystem::path> localFiles(const QList<QUrl>& urls);

}  // namespace WindowTexts
}  // namespace brimtone
