#include "Brimtone/Views/Detail/DetailTexts.hpp"

#include "Brimtone/Design/Theme.hpp"
#include "Brimtone/Links.hpp"
#include "Brimtone/Platform/QtText.hpp"
#include "BrimtoneCore/Key/KeyScale.hpp"
#include "BrimtoneCore/ResultFormatting.hpp"

#include <QStringList>

#include <cmath>

namespace brimtone::DetailTexts {

namespace {
constexpr double hotCeilingDBTP = -1.0;
constexpr double concertPitchHz = 440.0;
const MusicalKey standInKey(9, Mode::minor);  // A minor, 8A

// "+0.5" and "−0.5": always a sign, the minus sign U+2212 for negatives.
QString withSign(QString number) {
    if (number.startsWith('-')) return QStringLiteral("−") + number.mid(1);
    return QStringLiteral("+") + number;
}

QString codeAndKey(const CamelotCode& code) {
    return toQString(code.description()) + " (" + toQString(code.key().name()) + ")";
}
}  // namespace

ConfidenceLook confidenceLook(Confidence::Level level) {
    switch (level) {
    case Confidence::Level::high:
        return {QStringLiteral("Sure"), QStringLiteral("checkmark.circle.fill"), Brand::good()};
    case Confidence::Level::medium:
        return {QStringLiteral("Fairly sure"), QStringLiteral("circle.lefthalf.filled"), Brand::caution()};
    case Confidence::Level::unsure: break;
    }
    return {QStringLiteral("Not sure"), QStringLiteral("questionmark.circle"), QColor()};
}

QString keyConfidenceHelp(const Confidence& confidence) {
    return "Brimtone is " + confidenceLook(confidence.level).word.toLower() +
           " of the key: " + toQString(confidence.explanation()).toLower() + ".";
}

QString sureLineHelp(const QString& subject, const Confidence& confidence) {
    QString help = "Brimtone is " + confidenceLook(confidence.level).word.toLower() + " of the " + subject +
                   ". It also reads the file in sections, one at a time: ";
    if (confidence.total < 1) return help + "this one is too short for that.";
    return help + QString::number(confidence.agreeing) + " of " + QString::number(confidence.total) +
           " found the same " + subject + ".";
}

QString sureLineShortCount(const Confidence& confidence) {
    if (confidence.total < 1) return QStringLiteral("Too short to check");
    return QString::number(confidence.agreeing) + " of " + QString::number(confidence.total) + " agree";
}

PeakWarning peakWarning(double truePeak) {
    if (truePeak > 0) return PeakWarning::clipping;
    if (truePeak > hotCeilingDBTP) return PeakWarning::hot;
    return PeakWarning::none;
}

QColor peakColor(PeakWarning warning) {
    switch (warning) {
    case PeakWarning::clipping: return Brand::alert();
    case PeakWarning::hot: return Brand::caution();
    case PeakWarning::none: break;
    }
    return {};
}

QString peakHelp(const std::optional<AnalysisResult>& result) {
    if (!result) return {};
    switch (peakWarning(result->truePeak)) {
    case PeakWarning::clipping: return QStringLiteral("Clips between samples: lossy encoding will distort this.");
    case PeakWarning::hot: return QStringLiteral("Above the −1 dBTP ceiling streaming services recommend.");
    case PeakWarning::none: break;
    }
    return QStringLiteral("Inter-sample peak from 4× oversampling (ITU-R BS.1770-4).");
}

std::optional<std::pair<QString, QColor>> peakPill(PeakWarning warning) {
    switch (warning) {
    case PeakWarning::clipping: return std::pair{QStringLiteral("Clips"), Brand::alert()};
    case PeakWarning::hot: return std::pair{QStringLiteral("Hot"), Brand::caution()};
    case PeakWarning::none: break;
    }
    return std::nullopt;
}

QString loudnessValue(std::optional<double> loudness) { return toQString(ResultFormatting::decibels(loudness)); }

QString rangeText(const std::optional<AnalysisResult>& result) {
    if (result && result->loudnessProfile && result->loudnessProfile->rangeLow && result->loudnessProfile->rangeHigh) {
        const double range = *result->loudnessProfile->rangeHigh - *result->loudnessProfile->rangeLow;
        if (std::isfinite(range)) return "Range " + toQString(ResultFormatting::fixed(range, 1)) + " LU";
    }
    return QStringLiteral("Range —");
}

QString plrText(const std::optional<AnalysisResult>& result) {
    const auto plr = result ? result->peakToLoudness() : std::nullopt;
    if (!plr) return QStringLiteral("PLR —");
    return "PLR " + toQString(ResultFormatting::withMinusSign(ResultFormatting::fixed(*plr, 1))) + " dB";
}

QString tuningText(const std::optional<AnalysisResult>& result) {
    if (!result || !(std::abs(result->tuningCents) >= 1)) return QStringLiteral("Tuning A = 440 Hz");
    return "Tuning " + toQString(ResultFormatting::cents(result->tuningCents)) +
           " · A = " + toQString(ResultFormatting::fixed(result->referencePitch(), 1));
}

QString matchGainText(double gain) { return withSign(toQString(ResultFormatting::fixed(gain, 1))) + " dB"; }

std::array<Neighbour, 3> mixes(const std::optional<MusicalKey>& key) {
    const CamelotCode base = key.value_or(standInKey).camelot();
    const bool minor = base.letter == CamelotCode::Letter::a;
    const CamelotCode down(base.number - 1, base.letter);
    const CamelotCode up(base.number + 1, base.letter);
    const CamelotCode other(base.number, minor ? CamelotCode::Letter::b : CamelotCode::Letter::a);
    const auto neighbour = [](const CamelotCode& code, const QString& reason) {
        return Neighbour{code, toQString(code.key().shortName()),
                         toQString(code.description()) + ", " + toQString(code.key().name()) + ": " + reason};
    };
    return {neighbour(down, QStringLiteral("one step down the wheel")),
            neighbour(up, QStringLiteral("one step up the wheel")),
            neighbour(other, minor ? QStringLiteral("the relative major: the same notes")
                                   : QStringLiteral("the relative minor: the same notes"))};
}

QString closeSecondHelp(const MusicalKey& alternative) {
    return "The next most likely key scored almost as high as " + toQString(alternative.name()) + ". Play Hear " +
           toQString(alternative.shortName()) + " over the track to tell them apart by ear.";
}

QString homeNoteSentence(const MusicalKey& key) {
    const QString home = toQString(KeyScale::noteNames(key)[0]);
    return home + " is the home note, where the music comes back to rest. " +
           (key.mode == Mode::minor ? "Minor keys sound darker, sadder or moodier than major ones."
                                    : "Major keys sound brighter, happier or more open than minor ones.");
}

QString homeChordText(const MusicalKey& key) {
    const auto names = KeyScale::noteNames(key);
    return toQString(key.shortName()) + ": " + toQString(names[0]) + " " + toQString(names[2]) + " " +
           toQString(names[4]);
}

QString camelotExplanation(const MusicalKey& key) {
    const CamelotCode code = key.camelot();
    const bool minor = code.letter == CamelotCode::Letter::a;
    return "The DJ code for " + toQString(key.name()) + ": " + QString::number(code.number) +
           " is its place on the wheel, " + (minor ? "A" : "B") + " means " + (minor ? "minor" : "major") + ".";
}

QString mixesExplanation(const MusicalKey& key) {
    const CamelotCode code = key.camelot();
    const bool minor = code.letter == CamelotCode::Letter::a;
    const CamelotCode relative(code.number, minor ? CamelotCode::Letter::b : CamelotCode::Letter::a);
    return codeAndKey(CamelotCode(code.number - 1, code.letter)) + " and " +
           codeAndKey(CamelotCode(code.number + 1, code.letter)) + ", one step around the wheel, and " +
           codeAndKey(relative) + ", the same notes in " + (minor ? "major" : "minor") + ".";
}

QString closeSecondExplanation(const MusicalKey& alternative) {
    return toQString(alternative.name()) + " (" + toQString(alternative.camelot().description()) +
           ") scored almost as high. Play the chord over the track: the one that fits is the key.";
}

QString tuningExplanation(double tuningCents) {
    if (!(std::abs(tuningCents) >= 1))
        return QStringLiteral("Standard, A = 440 Hz. The piano plays at the track's tuning.");
    return toQString(ResultFormatting::cents(tuningCents)) + " from standard (A = " +
           toQString(ResultFormatting::fixed(concertPitchHz * std::exp2(tuningCents / 1200), 1)) +
           " Hz). The piano plays at the track's tuning.";
}

QString noteNamesJoined(const MusicalKey& key, const QString& separator) {
    QStringList names;
    for (const auto& name : KeyScale::noteNames(key)) names << toQString(name);
    return names.join(separator);
}

QString correlationText(double correlation) {
    const QString number = withSign(toQString(ResultFormatting::fixed(correlation, 2)));
    QString word;
    if (correlation < 0) word = QStringLiteral("out of phase");
    else if (correlation < 0.3) word = QStringLiteral("very wide");
    else if (correlation > 0.97) word = QStringLiteral("near mono");
    else word = QStringLiteral("healthy");
    return number + " " + word;
}

QString reportMailBody(const std::filesystem::path& file, const QString& reason) {
    return "File: " + QString::fromStdString(file.filename().string()) + "\nBrimtone says: " + reason +
           "\n\nWhere it plays fine:\n";
}

QUrl reportMail(const std::filesystem::path& file, const QString& reason) {
    return Links::mail(QStringLiteral("A file Brimtone can’t read"), reportMailBody(file, reason));
}

QString folderForPeople(const std::filesystem::path& file, const QString& home) {
    QString folder = QString::fromStdString(file.parent_path().string());
    QString base = home;
    while (base.size() > 1 && base.endsWith('/')) base.chop(1);
    if (!base.isEmpty() && base != "/") {
        if (folder == base) return QStringLiteral("~");
        if (folder.startsWith(base + "/")) return "~" + folder.mid(base.size());
    }
    return folder;
}

QString missingText(const std::filesystem::path& file, const QString& home) {
    return "It was in " + folderForPeople(file, home) +
           ". It may have been moved or deleted, or it’s on a drive that isn’t connected.";
}

}  // namespace brimtone::DetailTexts
