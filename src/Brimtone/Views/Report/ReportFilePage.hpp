#pragma once
// The report's page of one file: its name, the overview waveform with the key
// and tempo timelines, the headline strip (key, tempo, length), the key and
// tempo changes, the loudness readings with their graphics and the delivery
// checks. The page is laid out first (every height measured), then painted,
// so it never runs past the frame it is given: change lists too long for the
// room left end with "+k more".

#include "Brimtone/Design/Ink.hpp"
#include "Brimtone/Design/LoudnessPainters.hpp"
#include "Brimtone/Design/WaveformPainter.hpp"
#include "BrimtoneCore/AnalysisResult.hpp"
#include "BrimtoneCore/DeliverySpec.hpp"

#include <QFont>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <array>
#include <limits>
#include <optional>
#include <vector>

class QPainter;

namespace brimtone {

struct ReportFile {
    QString name;          // the file's name without its extension
    QString fileName;      // with its extension
    QString metadataLine;  // format, rate, channels, size
    AnalysisResult result;
};

namespace ReportFilePage {

// The section caption of a printed page: small semibold capitals, tracked.
QFont captionFont();

// "High confidence, 7 of 8 agree"; "Unsure confidence" when nothing was compared.
QString confidencePhrase(const Confidence& confidence);

struct Headline {
    QString title;
    QString value;
    QString note;
    friend bool operator==(const Headline&, const Headline&) = default;
};
// Key, Tempo and Length, in that order.
std::array<Headline, 3> headlines(const AnalysisResult& result);

struct LoudnessValue {
    QString title;
    QString value;
    bool warn = false;
    friend bool operator==(const LoudnessValue&, const LoudnessValue&) = default;
};
// Integrated, Loudness range, Short-term max, Momentary max, True peak,
// Sample peak, PLR, Stereo correlation: the grid's cells row by row.
std::array<LoudnessValue, 8> loudnessValues(const AnalysisResult& result);

// One line per section: "0:00–1:32   8A · A minor", "0:00–1:32   128.00 BPM";
// at most `room` lines: a longer list keeps `room − 1` and ends "+k more".
QStringList keyChanges(const AnalysisResult& result, int room = std::numeric_limits<int>::max());
QStringList tempoChanges(const AnalysisResult& result, int room = std::numeric_limits<int>::max());

// ---- Layout ----------------------------------------------------------------

// A colour of the ink (resolved when painted on light or dark) or a fixed one.
struct Colour {
    TextTone tone = TextTone::primary;
    QColor color;  // when valid, instead of the tone
};

struct TextItem {
    QRectF rect;
    QString text;
    QFont font;
    Colour color;
    int flags = 0;
};

struct CheckRow {
    QRectF symbol;
    QString symbolName;
    Colour symbolColor;
    TextItem title;
    std::optional<TextItem> requirement;
    TextItem value;
    QRectF rule;
};

struct Layout {
    QRectF area;
    std::vector<TextItem> texts;  // every plain text of the page
    QRectF waveform;
    std::optional<TimelineLayout> keyTimeline;
    std::optional<TimelineLayout> tempoTimeline;
    QRectF strip;
    QRectF rule;
    RulerLayout ruler;
    std::optional<CurveLayout> curve;
    StreamingTableLayout streaming;
    QPointF verdictAt;
    VerdictLook verdict;
    std::vector<CheckRow> checks;
    double bottom = 0;    // the lowest edge of anything drawn
    int changeLines = 0;  // lines shown in the longer change list
};

Layout layout(const ReportFile& file, const DeliverySpec& spec, const QRectF& area);
void paint(QPainter& painter, const Layout& layout, const Waveform& waveform, const Ink& ink);

// The overview waveform's bars: 2.8 pt apart, 1.6 pt wide, at least 1.2 pt high.
std::vector<QRectF> waveformBars(const QRectF& rect, const Waveform& waveform);

// Lines of `text` wrapped to `width`, at most `maxLines`; the last one shown
// is cut with an ellipsis when the text goes on.
QStringList wrapped(const QString& text, const QFont& font, double width, int maxLines);

}  // namespace ReportFilePage
}  // namespace brimtone
