#include "Brimtone/Views/Detail/HeadlineReadings.hpp"

#include "Brimtone/Design/Controls.hpp"
#include "Brimtone/Design/Ink.hpp"
#include "Brimtone/Design/Painters.hpp"
#include "Brimtone/Design/Surfaces.hpp"
#include "Brimtone/Design/Theme.hpp"
#include "Brimtone/Model/Player.hpp"
#include "Brimtone/Model/Track.hpp"
#include "Brimtone/Platform/Haptics.hpp"
#include "Brimtone/Platform/QtText.hpp"
#include "Brimtone/Views/Detail/DetailTexts.hpp"
#include "Brimtone/Views/Detail/GraphicWidgets.hpp"
#include "Brimtone/Views/Detail/ReadingLabel.hpp"
#include "BrimtoneCore/ResultFormatting.hpp"

#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace brimtone {

namespace {

// Widths of 660 px and up get one row of five tiles; narrower widths get two rows.
constexpr int oneRowWidth = 660;
constexpr double valuePixels = 28;
// The key shown under the shimmer while there is no result, and the badge's code before any track
// is set.
const MusicalKey standInKey(9, Mode::minor);

// A label whose colour is set through the palette's WindowText role, selectable by mouse so
// readings can be copied.
QLabel* smallText(const QString& text, const QColor& color, double pixels = Typeface::TextSize::caption,
                  QFont::Weight weight = QFont::Normal) {
    auto* label = new QLabel(text);
    label->setFont(Typeface::font(pixels, weight));
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

void setColor(QLabel* label, const QColor& color) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
}

// Children sit centred between two equal stretches. The first child is item 1 of the layout, which
// the true-peak pill's insertion relies on.
QWidget* row(std::initializer_list<QWidget*> children, int spacing) {
    auto* box = new QWidget;
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    layout->addStretch(1);
    for (QWidget* child : children) layout->addWidget(child, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    return box;
}

class Line : public QWidget {
public:
    explicit Line(bool vertical) : vertical_(vertical) {
        // A vertical line is 1 × 56 px between tiles; a horizontal one is 1 px high and drawn
        // inset 16 px at each end.
        if (vertical) setFixedSize(1, 56);
        else setFixedHeight(1);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(vertical_ ? rect() : rect().adjusted(16, 0, -16, 0), Theme::primary(0.12));
    }

private:
    bool vertical_;
};

class FactorChip : public QAbstractButton {
public:
    FactorChip(const QString& text, const QString& accessible, QWidget* parent) : QAbstractButton(parent) {
        setText(text);
        setAccessibleName(accessible);
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        takeFocusByTabOnly(this);
    }
    QSize sizeHint() const override {
        // Measured in the DemiBold weight of the checked chip, plus 16 px of width and 4 px of
        // height around the text.
        const QFontMetricsF m(Typeface::font(Typeface::TextSize::caption, QFont::DemiBold));
        return QSize(static_cast<int>(std::ceil(m.horizontalAdvance(text()))) + 16, static_cast<int>(m.height()) + 4);
    }

protected:
    // Only points inside the capsule count as clicks, not the rectangle's corners.
    bool hitButton(const QPoint& pos) const override { return capsule(QRectF(rect())).contains(QPointF(pos)); }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (isChecked()) painter.fillPath(capsule(QRectF(rect())), Brand::tempo());
        painter.setFont(Typeface::font(Typeface::TextSize::caption, isChecked() ? QFont::DemiBold : QFont::Normal));
        painter.setPen(isChecked() ? QColor(Qt::white) : Theme::secondary());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

}  // namespace

// ---- TempoFactorPicker ---------------------------------------------------------------

TempoFactorPicker::TempoFactorPicker(Player* player, QWidget* parent) : QWidget(parent), player_(player) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    setToolTip(
        QStringLiteral("Half time, as detected (1×) or double time: pick how you count this track. "
                       "The table, exports and filename tags use it."));
    setAccessibleName(QStringLiteral("Tempo interpretation"));
    // Each entry holds the factor, the chip's text and its accessible name.
    const std::array<std::tuple<double, const char*, const char*>, 3> options{
        {{0.5, "Half", "Half"}, {1.0, "1×", "As detected"}, {2.0, "Double", "Double"}}};
    for (auto [factor, label, accessible] : options) {
        auto* chip = new FactorChip(QString::fromUtf8(label), QString::fromUtf8(accessible), this);
        layout->addWidget(chip);
        chips_.emplace_back(factor, chip);
        // factor is copied into an init-capture because C++17 lambdas cannot capture a structured
        // binding directly.
        connect(chip, &QAbstractButton::clicked, this, [this, factor = factor] { choose(factor); });
    }
}

void TempoFactorPicker::setTrack(Track* track) {
    track_ = track;
    refresh();
}

QAbstractButton* TempoFactorPicker::chip(double factor) const {
    // Factors are compared exactly; 0.5, 1 and 2 are exact doubles, so lookups with those values
    // find their chip.
    for (auto [f, chip] : chips_)
        if (f == factor) return chip;
    return nullptr;
}

void TempoFactorPicker::choose(double factor) {
    // Clicking a checkable chip toggles it, so with no track, or an unchanged factor, refresh
    // still runs to set the checks back to the track's state.
    if (!track_ || track_->tempoFactor() == factor) {
        refresh();
        return;
    }
    track_->setTempoFactor(factor);
    Haptics::tick();
    // The beats are replaced only when the player holds this same track. They take the tempo of
    // the track's current result, or none.
    if (player_ && player_->trackID() == track_->id()) {
        const auto result = track_->result();
        player_->setBeats(result ? result->tempo : std::nullopt);
    }
    refresh();
}

void TempoFactorPicker::refresh() {
    // The chip whose factor equals the track's is checked; with no track, no chip is.
    for (auto [factor, chip] : chips_) chip->setChecked(track_ && track_->tempoFactor() == factor);
}

void TempoFactorPicker::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The picker draws only a faint capsule behind its chips.
    painter.fillPath(capsule(QRectF(rect())), Theme::primary(0.06));
}

// ---- HeadlineReadings ---------------------------------------------------------------------

Placeholder* HeadlineReadings::placeholder(QWidget* content, std::optional<double> width) {
    // Every placeholder made here is kept, so setTrack can switch them all on or off together.
    auto* ph = new Placeholder(content, width);
    placeholders_.push_back(ph);
    return ph;
}

HeadlineReadings::Tile HeadlineReadings::makeTile(const QString& title, QWidget* valueBox, QWidget* subBox) {
    // Only root is filled in; callers copy the value and unit labels over from the tile they
    // built. Value and sub rows get fixed heights of 36 and 20 px, so the tiles line up whatever
    // they show.
    Tile tile;
    tile.root = new QWidget(this);
    auto* column = new QVBoxLayout(tile.root);
    column->setContentsMargins(8, 0, 8, 0);
    column->setSpacing(4);
    column->addWidget(new CaptionLabel(title), 0, Qt::AlignHCenter);
    valueBox->setFixedHeight(36);
    subBox->setFixedHeight(20);
    column->addWidget(valueBox);
    column->addWidget(subBox);
    return tile;
}

namespace {

// While the file is analysed the band is one element, "Analysing", with its
// placeholders' stand-in texts out of reach; otherwise a group "Readings"
// whose tiles can be read one by one.
class BandAccessible : public QAccessibleWidget {
public:
    explicit BandAccessible(HeadlineReadings* band) : QAccessibleWidget(band, QAccessible::Grouping) {}
    HeadlineReadings* band() const { return static_cast<HeadlineReadings*>(widget()); }
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name)
            return band()->isAnalysing() ? QStringLiteral("Analysing") : QStringLiteral("Readings");
        return QAccessibleWidget::text(kind);
    }
    int childCount() const override { return band()->isAnalysing() ? 0 : QAccessibleWidget::childCount(); }
    QAccessibleInterface* child(int index) const override {
        return band()->isAnalysing() ? nullptr : QAccessibleWidget::child(index);
    }
};

// Qt tries its installed factories in turn. Returning null for any other class leaves that object
// to the other factories and the defaults.
QAccessibleInterface* bandAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String(HeadlineReadings::staticMetaObject.className()) && object && object->isWidgetType())
        return new BandAccessible(static_cast<HeadlineReadings*>(object));
    return nullptr;
}

}  // namespace

HeadlineReadings::HeadlineReadings(Player* player, QWidget* parent) : QWidget(parent) {
    // The factory is installed once per process, when the first band is built.
    static const bool accessible = [] {
        QAccessible::installFactory(bandAccessible);
        return true;
    }();
    (void)accessible;
    const QFont value = Typeface::font(valuePixels, QFont::DemiBold);
    // Builds a value box: a ReadingLabel and a unit label on one baseline, centred by stretches.
    // Both labels are stored into the tile passed in.
    const auto valueWithUnit = [&](Tile& tile, const QString& unit, double minimum) {
        tile.value = new ReadingLabel(value, minimum);
        tile.value->setSelectable(true);
        tile.unit = smallText(unit, Theme::secondary(), Typeface::TextSize::callout, QFont::Medium);
        auto* box = new QWidget;
        auto* layout = new QHBoxLayout(box);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(4);
        layout->addStretch(1);
        layout->addWidget(tile.value, 0, Qt::AlignBaseline);
        // An empty unit stays in the box, hidden, so the box owns it.
        layout->addWidget(tile.unit, 0, Qt::AlignBaseline);
        if (unit.isEmpty()) tile.unit->hide();
        layout->addStretch(1);
        return box;
    };

    // Key
    badge_ = new CamelotBadgeLabel(standInKey.camelot(), CamelotBadgeStyle{false, {}, Brand::key(), false});
    confidence_ = smallText(QString(), Theme::secondary(), Typeface::TextSize::caption, QFont::DemiBold);
    keySubRow_ = row({badge_, confidence_}, 6);
    keySubText_ = smallText(QStringLiteral("No tonal centre"), Theme::secondary());
    auto* keySub = new QWidget;
    auto* keySubLayout = new QHBoxLayout(keySub);
    keySubLayout->setContentsMargins(0, 0, 0, 0);
    // keySubRow_ sits in an 88 px placeholder. keySubText_ beside it replaces that placeholder
    // when a result has no key.
    keySubLayout->addWidget(placeholder(keySubRow_, 88));
    keySubLayout->addWidget(keySubText_, 0, Qt::AlignHCenter);
    Tile keyTile;
    QWidget* keyValue = valueWithUnit(keyTile, QString(), 0.6);
    // makeTile returns a tile with only its root set, so the value label built into keyTile is
    // copied over.
    key_ = makeTile(QStringLiteral("Key"), placeholder(keyValue, 112), keySub);
    key_.value = keyTile.value;

    // Tempo
    picker_ = new TempoFactorPicker(player);
    tempoSubText_ = smallText(QStringLiteral("No steady pulse"), Theme::secondary());
    auto* tempoSub = new QWidget;
    auto* tempoSubLayout = new QHBoxLayout(tempoSub);
    tempoSubLayout->setContentsMargins(0, 0, 0, 0);
    // The picker sits in a row inside a placeholder; setTrack reaches that placeholder as the
    // picker's parent's parent.
    tempoSubLayout->addWidget(placeholder(row({picker_}, 0), 120));
    tempoSubLayout->addWidget(tempoSubText_, 0, Qt::AlignHCenter);
    Tile tempoTile;
    QWidget* tempoValue = valueWithUnit(tempoTile, QStringLiteral("BPM"), 0.7);
    tempo_ = makeTile(QStringLiteral("Tempo"), placeholder(tempoValue, 120), tempoSub);
    tempo_.value = tempoTile.value;
    tempo_.unit = tempoTile.unit;

    // Loudness
    range_ = smallText(QString(), Theme::secondary());
    range_->setAlignment(Qt::AlignCenter);
    range_->setToolTip(
        QStringLiteral("Loudness range, EBU Tech 3342: how far apart the loud and quiet passages are. "
                       "Under 5 LU is dense; over 10 LU is dynamic."));
    Tile loudnessTile;
    QWidget* loudnessValue = valueWithUnit(loudnessTile, QStringLiteral("LUFS"), 0.7);
    loudnessValue->setToolTip(
        QStringLiteral("Integrated loudness, ITU-R BS.1770-4: what streaming services normalise to."));
    loudness_ = makeTile(QStringLiteral("Loudness"), placeholder(loudnessValue, 112), placeholder(range_, 80));
    loudness_.value = loudnessTile.value;

    // True peak
    plr_ = smallText(QString(), Theme::secondary());
    plr_->setToolTip(
        QStringLiteral("Peak-to-loudness ratio: true peak minus integrated loudness. Low values mean heavy limiting."));
    peakSubRow_ = row({plr_}, 6);
    Tile peakTile;
    QWidget* peakValue = valueWithUnit(peakTile, QStringLiteral("dBTP"), 0.7);
    peak_ = makeTile(QStringLiteral("True peak"), placeholder(peakValue, 112), placeholder(peakSubRow_, 80));
    peak_.value = peakTile.value;

    // Length
    tuning_ = new ReadingLabel(Typeface::font(Typeface::TextSize::caption), 1.0);
    tuning_->setColor(Theme::secondary());
    tuning_->setSelectable(true);
    tuning_->setToolTip(
        QStringLiteral("Tuning, measured from the audio, so pitch-shifted material still resolves to the right key."));
    Tile lengthTile;
    QWidget* lengthValue = valueWithUnit(lengthTile, QString(), 1.0);
    length_ = makeTile(QStringLiteral("Length"), placeholder(lengthValue, 72), placeholder(tuning_, 72));
    length_.value = lengthTile.value;

    // There are four vertical dividers, one between each pair of tiles in one row; the horizontal
    // line separates two rows.
    for (int i = 0; i < 4; ++i) dividers_.push_back(new Line(true));
    rowDivider_ = new Line(false);

    ruler_ = new LoudnessRulerWidget;
    setMinimumWidth(1);  // the width offered chooses one row or two
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 16, 0, 16);
    column->setSpacing(8);
    auto* tiles = new QWidget;
    grid_ = new QGridLayout(tiles);
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setHorizontalSpacing(0);
    grid_->setVerticalSpacing(8);
    column->addWidget(tiles);
    // The line between two rows is laid out only then; the tiles own it from the start.
    rowDivider_->setParent(tiles);
    auto* rulerBox = new QWidget;
    auto* rulerLayout = new QHBoxLayout(rulerBox);
    // The ruler is inset 24 pt; its widget keeps room for its end labels inside that.
    const int overhang = LoudnessRulerWidget::labelOverhang;
    // Margins of 24 − 15 = 9 px, plus the ruler's own 15 px of label room, set the ruler 24 px in.
    // Block margins of 15 px keep the shimmer to the ruler's span.
    rulerLayout->setContentsMargins(24 - overhang, 0, 24 - overhang, 0);
    rulerPlaceholder_ = placeholder(ruler_, std::nullopt);
    rulerPlaceholder_->setBlockMargins(QMargins(overhang, 0, overhang, 0));
    rulerLayout->addWidget(rulerPlaceholder_);
    column->addWidget(rulerBox);
    arrange(true);
    setTrack(nullptr, std::nullopt);
}

void HeadlineReadings::arrange(bool oneRow) {
    // arranged_ forces the first call through; later calls return unless the number of rows
    // changes.
    if (arranged_ && oneRow == oneRow_) return;
    arranged_ = true;
    oneRow_ = oneRow;
    while (grid_->count() > 0) delete grid_->takeAt(0);
    // All nine columns (five tiles and four dividers) lose their stretch, since two-row mode uses
    // column 0 only.
    for (int c = 0; c < 9; ++c) grid_->setColumnStretch(c, 0);
    const auto place = [&](QWidget* w, int r, int c, Qt::Alignment align = {}) {
        grid_->addWidget(w, r, c, align);
        // show() is needed because the other arrangement may have hidden rowDivider_ or the fourth
        // divider.
        w->show();
    };
    if (oneRow) {
        const std::array<QWidget*, 5> tiles{key_.root, tempo_.root, loudness_.root, peak_.root, length_.root};
        for (int i = 0; i < 5; ++i) {
            // Tiles take the even columns with stretch 1, so they share the width; dividers take
            // the odd columns between them.
            place(tiles[static_cast<std::size_t>(i)], 0, i * 2, Qt::AlignTop);
            grid_->setColumnStretch(i * 2, 1);
            if (i < 4) place(dividers_[static_cast<std::size_t>(i)], 0, i * 2 + 1, Qt::AlignTop);
        }
        rowDivider_->hide();
    } else {
        // Key, Tempo, Length; a line; Loudness, True peak — each row's tiles equally wide.
        auto* top = new QHBoxLayout;
        auto* bottom = new QHBoxLayout;
        top->setSpacing(0);
        bottom->setSpacing(0);
        top->addWidget(key_.root, 1, Qt::AlignTop);
        top->addWidget(dividers_[0], 0, Qt::AlignTop);
        top->addWidget(tempo_.root, 1, Qt::AlignTop);
        top->addWidget(dividers_[1], 0, Qt::AlignTop);
        top->addWidget(length_.root, 1, Qt::AlignTop);
        bottom->addWidget(loudness_.root, 1, Qt::AlignTop);
        bottom->addWidget(dividers_[2], 0, Qt::AlignTop);
        bottom->addWidget(peak_.root, 1, Qt::AlignTop);
        dividers_[3]->hide();
        grid_->addLayout(top, 0, 0);
        place(rowDivider_, 1, 0);
        grid_->addLayout(bottom, 2, 0);
        grid_->setColumnStretch(0, 1);
    }
}

void HeadlineReadings::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A width of 659 px gives two rows; 660 gives one.
    arrange(width() >= oneRowWidth);
}

void HeadlineReadings::setTrack(Track* track, const std::optional<AnalysisResult>& result) {
    track_ = track;
    result_ = result;
    const bool analysing = !result;
    for (Placeholder* ph : placeholders_) ph->setActive(analysing);
    setAccessibleName(analysing ? QStringLiteral("Analysing") : QStringLiteral("Readings"));

    // Key
    const bool noKey = result && !result->key;
    const MusicalKey key = result && result->key ? result->key->key : standInKey;
    key_.value->setText(noKey ? QStringLiteral("—") : toQString(key.name()));
    key_.value->setColor(noKey ? Theme::primary(0.3) : Theme::primary());
    // keySubRow_'s parent is its placeholder; hiding that placeholder gives its place to the "No
    // tonal centre" text.
    keySubRow_->parentWidget()->setVisible(!noKey);
    keySubText_->setVisible(noKey);
    badge_->setCode(key.camelot());
    if (result && result->key) {
        const auto look = DetailTexts::confidenceLook(result->key->confidence.level);
        confidence_->setText(look.word);
        setColor(confidence_, look.color.isValid() ? look.color : Theme::secondary());
        keySubRow_->setToolTip(DetailTexts::keyConfidenceHelp(result->key->confidence));
    } else {
        confidence_->setText(QStringLiteral("Fairly sure"));
        setColor(confidence_, Theme::secondary());
        keySubRow_->setToolTip(QString());
    }

    // Tempo
    const bool noTempo = result && !result->tempo;
    const std::optional<double> bpm = result && result->tempo ? std::optional(result->tempo->bpm) : std::nullopt;
    if (noTempo) tempo_.value->setText(QStringLiteral("—"));
    else if (!result) tempo_.value->setText(QStringLiteral("000.00"));
    else tempo_.value->setReading(toQString(ResultFormatting::bpm(*bpm)), bpm);
    tempo_.value->setColor(noTempo ? Theme::primary(0.3) : Theme::primary());
    tempo_.unit->setVisible(!noTempo);
    picker_->setTrack(track);
    picker_->parentWidget()->parentWidget()->setVisible(!noTempo);
    tempoSubText_->setVisible(noTempo);

    // Loudness
    const auto finite = [](std::optional<double> v) { return v && std::isfinite(*v) ? v : std::nullopt; };
    if (result) loudness_.value->setReading(DetailTexts::loudnessValue(result->loudness), finite(result->loudness));
    else loudness_.value->setText(QStringLiteral("−0.0"));
    range_->setText(DetailTexts::rangeText(result));

    // True peak
    const auto warning = result ? DetailTexts::peakWarning(result->truePeak) : DetailTexts::PeakWarning::none;
    if (result)
        peak_.value->setReading(toQString(ResultFormatting::signedDecibels(result->truePeak)),
                                finite(result->truePeak));
    else peak_.value->setText(QStringLiteral("−0.0"));
    const QColor warningColor = DetailTexts::peakColor(warning);
    peak_.value->setColor(warningColor.isValid() ? warningColor : Theme::primary());
    peak_.value->parentWidget()->setToolTip(DetailTexts::peakHelp(result));
    // The pill is rebuilt on every call. The old one is deleted, which takes it out of the layout;
    // a new one goes in at item 1, after the leading stretch and before the ratio text.
    delete pill_;
    pill_ = nullptr;
    if (const auto pill = DetailTexts::peakPill(warning)) {
        pill_ = new PillLabel(pill->first, pill->second);
        static_cast<QHBoxLayout*>(peakSubRow_->layout())->insertWidget(1, pill_, 0, Qt::AlignVCenter);
    }
    plr_->setText(DetailTexts::plrText(result));

    // Length
    if (result) length_.value->setReading(toQString(ResultFormatting::duration(result->duration)), result->duration);
    else length_.value->setText(QStringLiteral("0:00"));
    tuning_->setReading(DetailTexts::tuningText(result), result ? std::optional(result->tuningCents) : std::nullopt);

    // The ruler moves to the new levels, or clears while analysing.
    ruler_->setReadings(result ? std::optional(RulerReadings::of(*result)) : std::nullopt);
}

void HeadlineReadings::setRolls(bool rolls) {
    // The rolls setting goes to all five value labels and to the tuning line.
    for (const Tile* tile : {&key_, &tempo_, &loudness_, &peak_, &length_}) tile->value->setRolls(rolls);
    tuning_->setRolls(rolls);
}

QString HeadlineReadings::keyValue() const { return key_.value->text(); }
QString HeadlineReadings::confidenceWord() const { return confidence_->text(); }
QString HeadlineReadings::keyHelp() const { return keySubRow_->toolTip(); }
QString HeadlineReadings::tempoValue() const { return tempo_.value->text(); }
QString HeadlineReadings::loudnessValue() const { return loudness_.value->text(); }
QString HeadlineReadings::rangeText() const { return range_->text(); }
QString HeadlineReadings::peakValue() const { return peak_.value->text(); }
QColor HeadlineReadings::peakColor() const { return peak_.value->color(); }
QString HeadlineReadings::peakHelp() const { return peak_.value->parentWidget()->toolTip(); }
QString HeadlineReadings::pillText() const {
    // The pill's word is derived again from the stored result rather than read from the pill.
    return pill_ ? DetailTexts::peakPill(DetailTexts::peakWarning(result_->truePeak))->first : QString();
}
QString HeadlineReadings::plrText() const { return plr_->text(); }
QString HeadlineReadings::lengthValue() const { return length_.value->text(); }
QString HeadlineReadings::tuningText() const { return tuning_->text(); }
QString HeadlineReadings::keySubText() const {
    // isVisibleTo(this) reports the label's own state within the band, even when the band itself
    // is not on screen.
    return keySubText_->isVisibleTo(this) ? keySubText_->text() : QString();
}
QString HeadlineReadings::tempoSubText() const {
    return tempoSubText_->isVisibleTo(this) ? tempoSubText_->text() : QString();
}

}  // namespace brimtone
