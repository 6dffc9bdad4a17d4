/*
 * Track is a QObject holding one file's location, size, analysis state, batch number and tempo
 * factor; each setter except setState emits its signal only on a real change. result and bpm give
 * the analysis with the tempo factor applied, and metadataLine and readingsSummary build the
 * display lines from it. The sort keys feed TableSort, assert that they run on the object's own
 * thread, and map a missing reading to an extreme value so that it lands at one end of the order.
 */
#include "Brimtone/Model/Track.hpp"

#include "Brimtone/Platform/SystemFormat.hpp"

#include "BrimtoneCore/ResultFormatting.hpp"

#include <QStringList>
#include <QThread>

#include <cmath>

#include <limits>

namespace brimtone {

namespace {
// Items of a one-line summary are joined by a middle dot between blanks.
const QString itemSeparator = QStringLiteral(" \u00B7 ");

// What a text key of a track without the reading sorts as: after every name.
const QString sortsLast = QStringLiteral("~");
}  // namespace

// Each track gets a fresh random id, so two tracks for the same file still differ.
Track::Track(std::filesystem::path url, qint64 fileSize, QObject* parent)
    : QObject(parent), id_(QUuid::createUuid()), url_(std::move(url)), fileSize_(fileSize) {}

void Track::setURL(const std::filesystem::path& url) {
    if (url == url_) return;
    url_ = url;
    emit urlChanged();
}

void Track::setFileSize(qint64 size) {
    if (size == fileSize_) return;
    fileSize_ = size;
    emit fileSizeChanged();
}

void Track::setState(State state) {
    // Unlike the other setters, there is no equality check: every call emits stateChanged.
    state_ = std::move(state);
    emit stateChanged();
}

void Track::setBatchID(int batch) {
    if (batch == batchID_) return;
    batchID_ = batch;
    emit batchIDChanged();
}

void Track::setTempoFactor(double factor) {
    if (factor == tempoFactor_) return;
    tempoFactor_ = factor;
    emit tempoFactorChanged();
}

std::optional<AnalysisResult> Track::result() const {
    const auto* done = std::get_if<Done>(&state_);
    if (!done) return std::nullopt;
    AnalysisResult result = done->result;
    // With factor 1 or no tempo reading, the stored result is returned as an unchanged copy.
    if (tempoFactor_ == 1 || !result.tempo) return result;
    result.tempo = scaledTempo(*result.tempo, tempoFactor_);
    return result;
}

TempoReading Track::scaledTempo(const TempoReading& tempo, double factor) {
    if (factor == 1) return tempo;
    TempoReading scaled = tempo.scaled(factor);
    // The unscaled BPM becomes the alternative reading: with factor 2 on a 64 BPM reading it is
    // 64, marked halfTime; a factor below 1 marks it doubleTime.
    scaled.alternative = tempo.bpm;
    scaled.alternativeRelation = factor > 1 ? TempoRelation::halfTime : TempoRelation::doubleTime;
    return scaled;
}

// Points into state_, so it is valid only until the next setState.
const AnalysisResult* Track::stored() const {
    const auto* done = std::get_if<Done>(&state_);
    return done ? &done->result : nullptr;
}

std::optional<double> Track::bpm() const {
    const AnalysisResult* result = stored();
    if (!result || !result->tempo) return std::nullopt;
    return result->tempo->scaledBPM(tempoFactor_);
}

const KeyReading* Track::keyReading() const {
    const AnalysisResult* result = stored();
    return result && result->key ? &*result->key : nullptr;
}

QString Track::metadataLine() const {
    const auto result = this->result();
    const SourceFormat* format = result && result->format ? &*result->format : nullptr;
    QStringList items;
    // The codec once the decoder names it; until then, and where it cannot,
    // the file's type names the format, so the word does not change from one
    // to another while the file is analysed.
    if (format && format->namesCodec()) {
        items << QString::fromStdString(format->codec);
    } else {
        // extension() keeps the dot: ".flac" shows as "FLAC", while no extension or a bare "."
        // (size 1) shows "Audio".
        const auto extension = url_.extension().string();
        items << (extension.size() > 1 ? QString::fromStdString(extension.substr(1)).toUpper()
                                       : QStringLiteral("Audio"));
    }
    if (format && format->bitDepth) items << QString::fromStdString(format->resolution());
    if (result) {
        const double rate = result->sampleRate;
        // One decimal only when the rate is not a whole number of kHz: 44100 shows "44.1 kHz", and
        // 48000 shows "48 kHz".
        items << QString::number(rate / 1000, 'f', std::fmod(rate, 1000) == 0 ? 0 : 1) + QStringLiteral(" kHz");
        switch (result->channelCount) {
        case 1: items << QStringLiteral("Mono"); break;
        case 2: items << QStringLiteral("Stereo"); break;
        default: items << QString::number(result->channelCount) + QStringLiteral(" ch");
        }
        items << QString::fromStdString(ResultFormatting::duration(result->duration));
    }
    // In the readings' own digits, whatever the desktop's language: one rule for the whole line.
    items << SystemFormat::fileBytes(fileSize_, QLocale::c());
    return items.join(itemSeparator);
}

std::optional<QString> Track::readingsSummary() const {
    const auto result = this->result();
    // No result means no summary; the tempo shown below is the factor-scaled one, since it comes
    // from result().
    if (!result) return std::nullopt;
    QStringList items;
    if (result->key) {
        const MusicalKey& key = result->key->key;
        items << QString::fromStdString(key.camelot().description()) + itemSeparator +
                     QString::fromStdString(key.name());
    }
    if (result->tempo)
        items << QString::fromStdString(ResultFormatting::bpm(result->tempo->bpm)) + QStringLiteral(" BPM");
    // A finished result with neither key nor tempo also gives no summary.
    if (items.isEmpty()) return std::nullopt;
    return items.join(itemSeparator);
}

// Q_ASSERT checks only in debug builds.
void Track::assertOwnThread() const { Q_ASSERT(QThread::currentThread() == thread()); }

QString Track::sortName() const {
    assertOwnThread();
    return QString::fromStdString(url_.stem().string());
}

int Track::sortCamelot() const {
    assertOwnThread();
    const KeyReading* key = keyReading();
    // No key gives int's maximum, so such tracks sort after every Camelot code when ascending.
    if (!key) return std::numeric_limits<int>::max();
    const CamelotCode code = key->key.camelot();
    // Two values per number, A before B: 8A is 16 and 8B is 17, so 1B (3) comes before 2A (4).
    return code.number * 2 + (code.letter == CamelotCode::Letter::b ? 1 : 0);
}

QString Track::sortKeyName() const {
    assertOwnThread();
    const KeyReading* key = keyReading();
    if (!key) return sortsLast;
    return QString::fromStdString(key->key.name());
}

double Track::sortBPM() const {
    assertOwnThread();
    // Missing tempo gives infinity, which sorts last when ascending.
    return bpm().value_or(std::numeric_limits<double>::infinity());
}

// The keys below read the result as stored: the tempo factor changes none of them.
double Track::sortLoudness() const {
    assertOwnThread();
    const AnalysisResult* result = stored();
    // Missing loudness, range or peak gives negative infinity, which sorts first when ascending; a
    // missing duration sorts as 0.
    if (!result || !result->loudness) return -std::numeric_limits<double>::infinity();
    return *result->loudness;
}

double Track::sortRange() const {
    assertOwnThread();
    const AnalysisResult* result = stored();
    if (!result || !result->loudnessProfile || !result->loudnessProfile->rangeHigh ||
        !result->loudnessProfile->rangeLow)
        return -std::numeric_limits<double>::infinity();
    // The spread of the loudness profile: high minus low, needing both ends.
    return *result->loudnessProfile->rangeHigh - *result->loudnessProfile->rangeLow;
}

double Track::sortPeak() const {
    assertOwnThread();
    const AnalysisResult* result = stored();
    return result ? result->truePeak : -std::numeric_limits<double>::infinity();
}

double Track::sortDuration() const {
    assertOwnThread();
    const AnalysisResult* result = stored();
    return result ? result->duration : 0;
}

QString Track::sortFormat() const {
    assertOwnThread();
    const AnalysisResult* result = stored();
    if (!result || !result->format) return sortsLast;
    // The codec and the bit depth, with 0 when the depth is unknown, as in "FLAC 24"; the
    // numeric-mode collator then places "FLAC 16" before "FLAC 24".
    return QString::fromStdString(result->format->codec) + QLatin1Char(' ') +
           QString::number(result->format->bitDepth.value_or(0));
}

}  // namespace brimtone
