#pragma once
// The words and colours of the detail page, as pure functions of a result:
// the headline tiles, the confidence lines, the mixing neighbours, the key
// guide, the loudness readings and the failure and missing panels. The
// widgets only place what these return.

#include "BrimtoneCore/AnalysisResult.hpp"
#include "BrimtoneCore/Confidence.hpp"
#include "BrimtoneCore/Key/MusicalKey.hpp"

#include <QColor>
#include <QString>
#include <QUrl>

#include <array>
#include <filesystem>
#include <optional>

namespace brimtone::DetailTexts {

// ---- Confidence -------------------------------------------------------------
struct ConfidenceLook {
    QString word;    // "Sure", "Fairly sure", "Not sure"
    QString symbol;  // "checkmark.circle.fill", …
    QColor color;    // invalid: the secondary ink
};
ConfidenceLook confidenceLook(Confidence::Level level);
// "Brimtone is fairly sure of the key: 5 of 8 sections agree."
QString keyConfidenceHelp(const Confidence& confidence);
// "Brimtone is fairly sure of the tempo. It also reads the file in sections, …"
QString sureLineHelp(const QString& subject, const Confidence& confidence);
// "5 of 7 agree", "Too short to check": when the explanation does not fit.
QString sureLineShortCount(const Confidence& confidence);

// ---- Headline tiles -----------------------------------------------------------
enum class PeakWarning { none, hot, clipping };
PeakWarning peakWarning(double truePeak);
QColor peakColor(PeakWarning warning);  // invalid: the primary ink
// Empty while analysing (no result).
QString peakHelp(const std::optional<AnalysisResult>& result);
std::optional<std::pair<QString, QColor>> peakPill(PeakWarning warning);
QString loudnessValue(std::optional<double> loudness);            // "−14.2", "−∞", "+∞"
QString rangeText(const std::optional<AnalysisResult>& result);   // "Range 6.3 LU", "Range —"
QString plrText(const std::optional<AnalysisResult>& result);     // "PLR 12.9 dB", "PLR —"
QString tuningText(const std::optional<AnalysisResult>& result);  // "Tuning +1¢ · A = 440.3"
// The loudness match's gain in the match chip: "+2.5 dB", "−3.2 dB".
QString matchGainText(double gain);

// ---- Key and tempo insight ------------------------------------------------------
struct Neighbour {
    CamelotCode code;
    QString note;  // the key's short name, "Em"
    QString help;  // "9A, E minor: one step up the wheel"
};
// One step down, one step up, the relative; around 8A without a key.
std::array<Neighbour, 3> mixes(const std::optional<MusicalKey>& key);
QString closeSecondHelp(const MusicalKey& alternative);

// ---- Key guide ----------------------------------------------------------------
QString homeNoteSentence(const MusicalKey& key);
QString homeChordText(const MusicalKey& key);  // "Am: A C E"
QString camelotExplanation(const MusicalKey& key);
QString mixesExplanation(const MusicalKey& key);
QString closeSecondExplanation(const MusicalKey& alternative);
QString tuningExplanation(double tuningCents);
QString noteNamesJoined(const MusicalKey& key, const QString& separator);

// ---- Loudness insight ------------------------------------------------------------
QString correlationText(double correlation);  // "+0.85 healthy", "−0.20 out of phase"

// ---- Failure and missing panels -----------------------------------------------
// The mail to support about a file that plays elsewhere.
QUrl reportMail(const std::filesystem::path& file, const QString& reason);
QString reportMailBody(const std::filesystem::path& file, const QString& reason);
// "~/Music/Set" for a folder in the home folder, else the full path.
QString folderForPeople(const std::filesystem::path& file, const QString& home);
QString missingText(const std::filesystem::path& file, const QString& home);

}  // namespace brimtone::DetailTexts
