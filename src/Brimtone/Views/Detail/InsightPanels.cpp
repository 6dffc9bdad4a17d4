/*
 * Builds the three insight panels of the detail page (key and tempo, loudness, delivery) and the
 * container that shows them either side by side or one at a time behind a segmented control. Each
 * panel builds its widgets once in its constructor and then calls its own setResult(std::nullopt),
 * so it starts in the analysing look with skeleton placeholders active. Later setResult calls
 * mostly change texts, visibility and placeholder activity, but the mixes badges and the delivery
 * lines are deleted and rebuilt each time. InsightPanels passes one result to all three panels and
 * stores the narrow layout's chosen panel in settings as a raw string. Resize events re-fit the
 * width-sensitive rows and pick the layout.
 */
#include "Brimtone/Views/Detail/InsightPanels.hpp"

#include "Brimtone/Design/Controls.hpp"
#include "Brimtone/Design/Ink.hpp"
#include "Brimtone/Design/LoudnessPainters.hpp"
#include "Brimtone/Design/Popover.hpp"
#include "Brimtone/Design/Surfaces.hpp"
#include "Brimtone/Design/Symbols.hpp"
#include "Brimtone/Design/Theme.hpp"
#include "Brimtone/Model/Player.hpp"
#include "Brimtone/Model/Preferences.hpp"
#include "Brimtone/Platform/AppSettings.hpp"
#include "Brimtone/Platform/QtText.hpp"
#include "Brimtone/Views/Detail/DetailTexts.hpp"
#include "Brimtone/Views/Detail/GraphicWidgets.hpp"
#include "Brimtone/Views/Detail/ReadingLabel.hpp"
#include "BrimtoneAudio/KeyPhrase.hpp"
#include "BrimtoneCore/Key/KeyScale.hpp"
#include "BrimtoneCore/ResultFormatting.hpp"

#include <QButtonGroup>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QSettings>
#include <QToolButton>
#include <QVBoxLayout>

namespace brimtone {

namespace {

// Width at which resizeEvent switches layouts: at 720 px or more the three panels sit side by
// side, and at 719 px the segmented single panel is used.
constexpr int sideBySideWidth = 720;
// Key shown under the skeleton while analysing, so the placeholders take the size of real text; it
// is also the badges' initial code until setResult replaces it.
const MusicalKey standInKey(9, Mode::minor);
// Confidence given to the sure lines while analysing, so their word and count rows exist and the
// skeleton keeps the height of a finished reading.
const Confidence standInConfidence{Confidence::Level::high, 11, 11};

// A default-constructed colour is invalid, so leaving out the last argument falls back to
// Theme::primary(); any explicit valid colour is used as given.
QLabel* text(const QString& words, double pixels, QFont::Weight weight = QFont::Normal, QColor color = {}) {
    auto* label = new QLabel(words);
    label->setFont(Typeface::font(pixels, weight));
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color.isValid() ? color : Theme::primary());
    label->setPalette(p);
    return label;
}

// The layout is installed on owner with zero margins, so nested rows line up with their parent's
// edges.
QHBoxLayout* hbox(QWidget* owner, int spacing) {
    auto* layout = new QHBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// Same as hbox but vertical; the panels use it for their columns.
QVBoxLayout* vbox(QWidget* owner, int spacing) {
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// A 92×92 disc at 6% of the primary colour; setResult shows it in place of the Camelot wheel
// whenever there is no key reading.
class FaintCircle : public QWidget {
public:
    FaintCircle() { setFixedSize(92, 92); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::primary(0.06));
        painter.drawEllipse(rect());
    }
};

// Builds rich text for a key's note names: index 0 bold in the key brand colour, indices 2 and 4
// bold in the label's colour, and every other index in the secondary colour. With seven names,
// names 1, 3, 5 and 6 are dimmed. Each name is HTML-escaped before it is wrapped in markup.
QString noteNamesRich(const MusicalKey& key) {
    const auto names = KeyScale::noteNames(key);
    QStringList parts;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const QString name = toQString(names[i]).toHtmlEscaped();
        if (i == 0) parts << "<b style=\"color:" + Brand::key().name() + "\">" + name + "</b>";
        else if (i == 2 || i == 4) parts << "<b>" + name + "</b>";
        else parts << "<span style=\"color:" + Theme::secondary().name(QColor::HexArgb) + "\">" + name + "</span>";
    }
    // Rich text collapses ordinary runs of spaces, so two non-breaking spaces keep a visible gap
    // between names.
    return parts.join("&nbsp;&nbsp;");
}

}  // namespace

// The string stored in settings for each panel; the return after the switch covers enum values
// outside the three cases.
QString rawValue(Insight insight) {
    switch (insight) {
    case Insight::keyTempo: return QStringLiteral("keyTempo");
    case Insight::loudness: return QStringLiteral("loudness");
    case Insight::delivery: return QStringLiteral("delivery");
    }
    return QStringLiteral("keyTempo");
}

// Inverse of rawValue. Any unknown string, including a setting never written, falls back to
// keyTempo, so the narrow layout always has a panel to show.
Insight insightFromRaw(const QString& raw) {
    for (Insight i : {Insight::keyTempo, Insight::loudness, Insight::delivery})
        if (rawValue(i) == raw) return i;
    return Insight::keyTempo;
}

// ---- PanelTitle -----------------------------------------------------------------------

PanelTitle::PanelTitle(const QString& title, QWidget* parent) : QWidget(parent) {
    // The fixed 20 px height keeps titles aligned across the side-by-side panels whether or not
    // they hold an accessory.
    setFixedHeight(20);
    auto* row = hbox(this, 8);
    row->addWidget(new CaptionLabel(title), 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addSpacing(4);
    // The accessory layout sits after the stretch, so widgets that callers add through
    // accessoryLayout() are pinned to the right edge; it is created without a parent and owned by
    // row once added.
    accessory_ = new QHBoxLayout;
    accessory_->setSpacing(0);
    row->addLayout(accessory_);
}

// ---- SureLine ------------------------------------------------------------------------------

SureLine::SureLine(const QString& subject, QWidget* value, QWidget* parent) : QWidget(parent), subject_(subject) {
    // Three stacked rows: the caller's value, a symbol-and-word row for the confidence level, and
    // a count line.
    auto* column = vbox(this, 1);
    value->setFixedHeight(18);
    column->addWidget(value);
    sure_ = new QWidget;
    auto* sureRow = hbox(sure_, 3);
    symbol_ = new QLabel;
    word_ = text(QString(), Typeface::TextSize::caption, QFont::Medium);
    sureRow->addWidget(symbol_);
    sureRow->addWidget(word_);
    sureRow->addStretch(1);
    column->addWidget(sure_);
    count_ = text(QString(), Typeface::TextSize::caption2, QFont::Normal, Theme::primary(0.3));
    // A minimum width of 1 stops the count text from holding the panel wide; fitCount swaps in the
    // short form instead.
    count_->setMinimumWidth(1);
    column->addWidget(count_);
}

// The confidence is stored before anything else because fitCount reads confidence_. Passing
// nullopt hides both lower rows and clears the tooltip, then returns early.
void SureLine::setConfidence(const std::optional<Confidence>& confidence) {
    confidence_ = confidence;
    sure_->setVisible(confidence.has_value());
    count_->setVisible(confidence.has_value());
    setToolTip(confidence ? DetailTexts::sureLineHelp(subject_, *confidence) : QString());
    if (!confidence) return;
    const auto look = DetailTexts::confidenceLook(confidence->level);
    // When the level's look has no colour of its own, the symbol and the word both fall back to
    // the secondary colour.
    const QColor color = look.color.isValid() ? look.color : Theme::secondary();
    symbol_->setPixmap(Symbols::pixmap(look.symbol, 11, color));
    word_->setText(look.word);
    QPalette p = word_->palette();
    p.setColor(QPalette::WindowText, color);
    word_->setPalette(p);
    fitCount();
}

// Both accessors report empty text without a confidence, even though the hidden labels still hold
// their last text.
QString SureLine::word() const { return confidence_ ? word_->text() : QString(); }
QString SureLine::countText() const { return confidence_ ? count_->text() : QString(); }

// Chooses between the full explanation and the short count by measuring the full text in the
// label's font against the widget's current width. Before the first layout the width may be small,
// so the short form can show until the next resize re-fits it.
void SureLine::fitCount() {
    if (!confidence_) return;
    const QString full = toQString(confidence_->explanation());
    const bool fits = QFontMetricsF(count_->font()).horizontalAdvance(full) <= width();
    count_->setText(fits ? full : DetailTexts::sureLineShortCount(*confidence_));
}

// The base handler runs first so width() already reports the new size when the count is re-fitted.
void SureLine::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitCount();
}

// ---- KeyGuide ---------------------------------------------------------------------------

KeyGuide::KeyGuide(Player* player, const KeyReading& reading, double tuningCents, std::optional<double> loudness,
                   QWidget* parent)
    : QWidget(parent) {
    // The popover content has a fixed width of 400 px, so the wrapped paragraphs below break at a
    // width that does not depend on the panel.
    const MusicalKey key = reading.key;
    setFixedWidth(400);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    // Turns on word wrapping for paragraph labels so long explanations wrap within the fixed
    // width.
    const auto wrap = [](QLabel* label) {
        label->setWordWrap(true);
        return label;
    };

    auto* title = new QWidget;
    auto* titleRow = hbox(title, 8);
    titleRow->addWidget(text(toQString(key.name()), Typeface::TextSize::title2, QFont::DemiBold));
    titleRow->addWidget(new CamelotBadgeLabel(key.camelot(), CamelotBadgeStyle{true, {}, Brand::key(), false}));
    titleRow->addStretch(1);
    column->addWidget(title);
    column->addWidget(
        wrap(text(DetailTexts::homeNoteSentence(key), Typeface::TextSize::callout, QFont::Normal, Theme::secondary())));
    auto* keyboard = new KeyKeyboardWidget(player);
    keyboard->setKey(key);
    keyboard->setFixedHeight(56);
    column->addWidget(keyboard);

    // Builds a two-column grid of captions and values; column 1 takes all spare width, and both
    // columns are top-aligned so multi-line values start level with their caption.
    const auto grid = [&](const std::vector<std::pair<QString, QWidget*>>& rows) {
        auto* box = new QWidget;
        auto* layout = new QGridLayout(box);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setHorizontalSpacing(16);
        layout->setVerticalSpacing(8);
        int r = 0;
        for (const auto& [label, value] : rows) {
            layout->addWidget(text(label, Typeface::TextSize::callout, QFont::Normal, Theme::secondary()), r, 0,
                              Qt::AlignLeft | Qt::AlignTop);
            layout->addWidget(value, r, 1, Qt::AlignTop);
            ++r;
        }
        layout->setColumnStretch(1, 1);
        return box;
    };
    auto* notes = text(noteNamesRich(key), Typeface::TextSize::callout);
    notes->setTextFormat(Qt::RichText);
    column->addWidget(
        grid({{QStringLiteral("Notes"), notes},
              {QStringLiteral("Home chord"), text(DetailTexts::homeChordText(key), Typeface::TextSize::callout)}}));

    auto* buttons = new QWidget;
    auto* buttonRow = hbox(buttons, 8);
    // One play button for each phrase the player can sound: home note, chord and scale.
    const std::array<std::pair<const char*, audio::KeyPhrase>, 3> phrases{{{"Home note", audio::KeyPhrase::homeNote},
                                                                           {"Chord", audio::KeyPhrase::chord},
                                                                           {"Scale", audio::KeyPhrase::scale}}};
    for (auto [name, phrase] : phrases) {
        auto* button = new QPushButton(Symbols::icon(QStringLiteral("play.fill"), Theme::primary()),
                                       escapeMnemonics(QString::fromUtf8(name)));
        glassButtonStyle(button);
        takeFocusByTabOnly(button);
        // The QPointer becomes null if the Player is destroyed, so a click after that does
        // nothing.
        QPointer<Player> guard(player);
        // The key, tuning and loudness are captured by value, so the button plays what this guide
        // was built from even after the panel's result changes.
        connect(button, &QPushButton::clicked, this, [guard, key, tuningCents, loudness, phrase = phrase] {
            if (guard) guard->playKey(key, tuningCents, loudness, phrase);
        });
        buttonRow->addWidget(button);
    }
    buttonRow->addStretch(1);
    column->addWidget(buttons);

    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);
    const auto para = [&](const QString& words) { return wrap(text(words, Typeface::TextSize::callout)); };
    // Camelot and mixes rows are always present; the close-second row appears only when the
    // reading has an alternative, and tuning always comes last.
    std::vector<std::pair<QString, QWidget*>> rows{
        {"Camelot " + toQString(key.camelot().description()), para(DetailTexts::camelotExplanation(key))},
        {QStringLiteral("Mixes well with"), para(DetailTexts::mixesExplanation(key))}};
    if (reading.alternative)
        rows.emplace_back(QStringLiteral("Close second"),
                          para(DetailTexts::closeSecondExplanation(*reading.alternative)));
    rows.emplace_back(QStringLiteral("Tuning"), para(DetailTexts::tuningExplanation(tuningCents)));
    column->addWidget(grid(rows));
}

// ---- KeyTempoInsight ------------------------------------------------------------------------

KeyTempoInsight::KeyTempoInsight(Player* player, QWidget* parent) : QWidget(parent), player_(player) {
    // The panel is a column of rows: title with the guide button, wheel beside the key and tempo
    // lines, keyboard with notes, close second, and mixes.
    auto* column = vbox(this, 8);
    auto* title = new PanelTitle(QStringLiteral("Key & tempo"));
    guide_ = new QToolButton;
    guide_->setAutoRaise(true);
    guide_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    guide_->setIcon(Symbols::icon(QStringLiteral("info.circle"), Theme::primary()));
    guide_->setFont(Typeface::font(Typeface::TextSize::caption));
    title->accessoryLayout()->addWidget(guide_);
    // The guide button opens the key guide popover; setResult hides the button when there is no
    // key reading, so it cannot open an empty guide.
    connect(guide_, &QToolButton::clicked, this, [this] { openGuide(); });
    column->addWidget(title);

    // Wheel and the two confidence lines.
    auto* wheelRow = new QWidget;
    auto* wheelLayout = hbox(wheelRow, 16);
    wheel_ = new CamelotWheelWidget;
    faintCircle_ = new FaintCircle;
    wheelLayout->addWidget(wheel_, 0, Qt::AlignVCenter);
    wheelLayout->addWidget(faintCircle_, 0, Qt::AlignVCenter);
    auto* keyValue = new QWidget;
    auto* keyValueRow = hbox(keyValue, 6);
    keyName_ = text(QString(), Typeface::TextSize::callout, QFont::DemiBold);
    keyBadge_ = new CamelotBadgeLabel(standInKey.camelot(), CamelotBadgeStyle{false, {}, Brand::key(), false});
    noKey_ = text(QStringLiteral("No clear key"), Typeface::TextSize::callout, QFont::DemiBold, Theme::secondary());
    keyValueRow->addWidget(keyName_);
    keyValueRow->addWidget(keyBadge_);
    keyValueRow->addWidget(noKey_);
    keyValueRow->addStretch(1);
    auto* bpmValue = new QWidget;
    auto* bpmRow = hbox(bpmValue, 0);
    bpm_ = new ReadingLabel(Typeface::font(Typeface::TextSize::callout, QFont::DemiBold), 1.0, Qt::AlignLeft);
    noTempo_ =
        text(QStringLiteral("No steady pulse"), Typeface::TextSize::callout, QFont::DemiBold, Theme::secondary());
    bpmRow->addWidget(bpm_, 1);
    bpmRow->addWidget(noTempo_);
    bpmRow->addStretch(1);
    keyLine_ = new SureLine(QStringLiteral("key"), keyValue);
    tempoLine_ = new SureLine(QStringLiteral("tempo"), bpmValue);
    auto* lines = new QWidget;
    auto* linesLayout = vbox(lines, 8);
    linesLayout->addWidget(keyLine_);
    linesLayout->addWidget(tempoLine_);
    // A single placeholder covers both sure lines, so while analysing they show as one skeleton
    // block.
    lines_ = new Placeholder(lines);
    wheelLayout->addWidget(lines_, 1, Qt::AlignVCenter);
    column->addWidget(wheelRow);

    // Keyboard and the notes.
    auto* keyboardBox = new QWidget;
    auto* keyboardLayout = vbox(keyboardBox, 4);
    keyboard_ = new KeyKeyboardWidget(player);
    keyboard_->setFixedHeight(30);
    keyboardLayout->addWidget(keyboard_);
    auto* notesRow = new QWidget;
    auto* notesLayout = hbox(notesRow, 6);
    notesLayout->addWidget(
        text(QStringLiteral("Notes"), Typeface::TextSize::caption, QFont::Normal, Theme::secondary()));
    notes_ = text(QString(), Typeface::TextSize::caption);
    notes_->setTextFormat(Qt::RichText);
    notesLayout->addWidget(notes_);
    notesLayout->addStretch(1);
    keyboardLayout->addWidget(notesRow);
    keyboardRow_ = new Placeholder(keyboardBox);
    column->addWidget(keyboardRow_);

    // Close second.
    closeSecond_ = new QWidget;
    auto* closeLayout = hbox(closeSecond_, 6);
    closeLayout->addWidget(
        text(QStringLiteral("Close second"), Typeface::TextSize::caption, QFont::Normal, Theme::secondary()));
    closeSecondName_ = text(QString(), Typeface::TextSize::caption);
    closeSecondBadge_ =
        new CamelotBadgeLabel(standInKey.camelot(), CamelotBadgeStyle{false, {}, Theme::secondary(), false});
    closeLayout->addWidget(closeSecondName_);
    closeLayout->addWidget(closeSecondBadge_);
    closeLayout->addStretch(1);
    column->addWidget(closeSecond_);

    // Mixes.
    auto* mixesRow = new QWidget;
    mixesRow->setMinimumWidth(1);  // the row stacks rather than hold the panel wide
    auto* mixesLayout = hbox(mixesRow, 6);
    mixesLayout_ = mixesLayout;
    mixesLabel_ =
        text(QStringLiteral("Mixes well with"), Typeface::TextSize::caption, QFont::Normal, Theme::secondary());
    mixesLayout->addWidget(mixesLabel_, 0, Qt::AlignLeft | Qt::AlignVCenter);
    auto* badges = new QWidget;
    mixesBadges_ = hbox(badges, 4);
    // The badges box sits inside a placeholder so it shows as a skeleton while analysing; its
    // children are rebuilt on every setResult.
    mixes_ = new Placeholder(badges);
    mixesLayout->addWidget(mixes_, 0, Qt::AlignLeft | Qt::AlignVCenter);
    mixesLayout->addStretch(1);
    mixesRow->setToolTip(
        QStringLiteral("Keys that sit well next to this one without clashing: for the next track in a DJ set, "
                       "or a sample or loop to add."));
    column->addWidget(mixesRow);
    column->addStretch(1);
    // Puts the panel in the analysing state before any result arrives.
    setResult(std::nullopt);
}

void KeyTempoInsight::setResult(const std::optional<AnalysisResult>& result) {
    result_ = result;
    const bool analysing = !result;
    const std::optional<KeyReading> reading = result ? result->key : std::nullopt;
    const std::optional<TempoReading> tempo = result ? result->tempo : std::nullopt;
    const MusicalKey key = reading ? reading->key : standInKey;

    guide_->setVisible(reading.has_value());
    if (reading) {
        guide_->setText("About " + toQString(key.name()));
        guide_->setToolTip("What " + toQString(key.name()) + " means, its notes, and the keys it mixes with");
    }
    wheel_->setVisible(reading.has_value());
    faintCircle_->setVisible(!reading);
    if (reading) wheel_->setSelected(key.camelot());

    // showKey is true while analysing or with a reading, so "No clear key" appears only for a
    // finished result that has no key.
    const bool showKey = analysing || reading;
    keyName_->setText(toQString(key.name()));
    keyName_->setVisible(showKey);
    keyBadge_->setCode(key.camelot());
    keyBadge_->setVisible(showKey);
    noKey_->setVisible(!showKey);
    keyLine_->setConfidence(reading ? std::optional(reading->confidence)
                                    : (analysing ? std::optional(standInConfidence) : std::nullopt));
    const bool showTempo = analysing || tempo;
    // With a tempo the label gets the formatted text and the numeric BPM; without one the fixed
    // "000.00 BPM" text gives the skeleton a realistic width.
    if (tempo) bpm_->setReading(toQString(ResultFormatting::bpm(tempo->bpm)) + " BPM", tempo->bpm);
    else bpm_->setText(QStringLiteral("000.00 BPM"));
    bpm_->setVisible(showTempo);
    noTempo_->setVisible(!showTempo);
    tempoLine_->setConfidence(tempo ? std::optional(tempo->confidence)
                                    : (analysing ? std::optional(standInConfidence) : std::nullopt));
    // The lines are skeletons only while analysing; once a result arrives the real texts show.
    lines_->setActive(analysing);

    keyboardRow_->setVisible(showKey);
    keyboardRow_->setActive(analysing);
    keyboard_->setKey(key);
    notes_->setText(noteNamesRich(key));
    notes_->setAccessibleName(DetailTexts::noteNamesJoined(key, QStringLiteral(", ")));
    notes_->setToolTip("The notes of " + toQString(key.name()) +
                       ". Keys in the key are bright, the home chord's notes blue, the home note strongest.");

    // The close second shows only when there is a reading and that reading has an alternative key.
    const bool closeSecond = reading && reading->alternative;
    closeSecond_->setVisible(closeSecond);
    if (closeSecond) {
        closeSecondName_->setText(toQString(reading->alternative->name()));
        closeSecondBadge_->setCode(reading->alternative->camelot());
        closeSecond_->setToolTip(DetailTexts::closeSecondHelp(*reading->alternative));
    }

    // Empties the badge row: takeAt(0) returns null once no items remain, and both the widget and
    // its layout item are deleted.
    while (QLayoutItem* item = mixesBadges_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    mixesCodes_.clear();
    for (const auto& neighbour : DetailTexts::mixes(reading ? std::optional(key) : std::nullopt)) {
        auto* badge =
            new CamelotBadgeLabel(neighbour.code, CamelotBadgeStyle{false, neighbour.note, Brand::key(), false});
        badge->setToolTip(neighbour.help);
        mixesBadges_->addWidget(badge);
        badge->show();  // now, not on the next turn of the event loop: fitMixes measures it below
        mixesCodes_ << toQString(neighbour.code.description());
    }
    // Resting opacity is 0.3 only for a finished result with no key; while analysing, and when a
    // key exists, it is 1.0.
    mixes_->setRestingOpacity(!analysing && !reading ? 0.3 : 1.0);
    mixes_->setActive(analysing);
    // Runs after every badge has been shown, because fitMixes reads the badges' size hints.
    fitMixes();
}

// isVisibleTo(this) checks visibility relative to this panel, so these accessors report the
// intended text even while the panel itself is hidden, as in the narrow layout.
QString KeyTempoInsight::keyText() const { return noKey_->isVisibleTo(this) ? noKey_->text() : keyName_->text(); }
QString KeyTempoInsight::bpmText() const { return noTempo_->isVisibleTo(this) ? noTempo_->text() : bpm_->text(); }
QStringList KeyTempoInsight::mixesCodes() const { return mixesCodes_; }
bool KeyTempoInsight::hasCloseSecond() const { return closeSecond_->isVisibleTo(this); }
bool KeyTempoInsight::hasKeyboard() const { return keyboardRow_->isVisibleTo(this); }
bool KeyTempoInsight::hasWheel() const { return wheel_->isVisibleTo(this); }

// Returns nullptr when there is no result or no key reading. Any open popover is closed before a
// new guide opens, and showsGuide_ turns false when the popover reports that it was dismissed.
KeyGuide* KeyTempoInsight::openGuide() {
    if (!result_ || !result_->key) return nullptr;
    if (popover_) popover_->close();
    auto* guide = new KeyGuide(player_, *result_->key, result_->tuningCents, result_->loudness);
    popover_ = new Popover(guide, this);
    connect(popover_, &Popover::dismissed, this, [this] { showsGuide_ = false; });
    showsGuide_ = true;
    popover_->openAt(guide_);
    return guide;
}

void KeyTempoInsight::setRolls(bool rolls) { bpm_->setRolls(rolls); }

// The mixes row counts as stacked when fitMixes last set the layout top to bottom.
bool KeyTempoInsight::mixesStacked() const { return mixesLayout_->direction() == QBoxLayout::TopToBottom; }

// The 6 px added matches the side-by-side spacing. For example, with a 100 px label and 150 px of
// badges, needed is 256: at a width of 256 or more they sit side by side with 6 px spacing, and at
// 250 they stack with 4 px spacing.
void KeyTempoInsight::fitMixes() {
    // The label beside its badges when both fit the width, else above them.
    const int needed = mixesLabel_->sizeHint().width() + 6 + mixes_->sizeHint().width();
    const bool beside = needed <= width();
    mixesLayout_->setDirection(beside ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    mixesLayout_->setSpacing(beside ? 6 : 4);
}

// The base handler runs first so width() is current when the mixes row is re-fitted.
void KeyTempoInsight::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitMixes();
}

// ---- LoudnessInsight ---------------------------------------------------------------------

LoudnessInsight::LoudnessInsight(QWidget* parent) : QWidget(parent) {
    // The panel is a column: title, a 2×2 grid of readings, the short-term curve or an empty bar,
    // and the streaming volume-change grid.
    auto* column = vbox(this, 8);
    column->addWidget(new PanelTitle(QStringLiteral("Loudness")));
    auto* block = new QWidget;
    auto* grid = new QGridLayout(block);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(8);
    // The index of each reading in this list is its index in values_, and setResult writes to
    // values_[0] to values_[3] in this order.
    const std::array<std::pair<const char*, const char*>, 4> readings{
        {{"Short-term max", "The loudest 3 seconds (EBU short-term loudness)."},
         {"Momentary max", "The loudest 400 ms (EBU momentary loudness)."},
         {"Sample peak", "The highest sample, without oversampling."},
         {"Stereo",
          "Correlation between left and right: +1 is mono, around 0 is very wide, below 0 cancels when summed to mono."}}};
    for (std::size_t i = 0; i < readings.size(); ++i) {
        auto* cell = new QWidget;
        auto* cellColumn = vbox(cell, 1);
        cellColumn->addWidget(
            text(QString::fromUtf8(readings[i].first), Typeface::TextSize::caption, QFont::Normal, Theme::secondary()));
        auto* value = text(QStringLiteral("—"), Typeface::TextSize::callout, QFont::DemiBold);
        value->setMinimumWidth(1);
        // Combined with the minimum width set above, this lets a long value wrap instead of
        // widening the panel.
        value->setWordWrap(true);  // "+1.00 near mono" takes two lines in a narrow panel rather than losing its word
        cellColumn->addWidget(value);
        cell->setToolTip(QString::fromUtf8(readings[i].second));
        values_.push_back(value);
        // Two cells per row: i / 2 picks the row and i % 2 the column, so i = 3 lands in row 1,
        // column 1.
        grid->addWidget(cell, static_cast<int>(i / 2), static_cast<int>(i % 2));
    }
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    readingsBlock_ = new Placeholder(block);
    column->addWidget(readingsBlock_);

    // Only one of the curve and the 28 px empty bar is visible at a time; setResult swaps them.
    curve_ = new ShortTermCurveWidget;
    emptyCurve_ = new QWidget;
    emptyCurve_->setFixedHeight(28);
    emptyCurve_->setAttribute(Qt::WA_StyledBackground);
    emptyCurve_->setStyleSheet(QStringLiteral("background: rgba(242,242,244,8); border-radius: 6px;"));
    column->addWidget(curve_);
    column->addWidget(emptyCurve_);

    auto* streaming = new QWidget;
    auto* streamingColumn = vbox(streaming, 4);
    streamingColumn->addWidget(text(QStringLiteral("Volume change on streaming"), Typeface::TextSize::caption,
                                    QFont::Normal, Theme::secondary()));
    auto* cells = new QGridLayout;
    cells->setHorizontalSpacing(8);
    cells->setVerticalSpacing(2);
    // cells_ is filled in the same order as streamingPlatforms(), and setResult indexes cells_ by
    // the platform index, so the two must keep the same order and count.
    const auto& platforms = streamingPlatforms();
    for (std::size_t i = 0; i < platforms.size(); ++i) {
        auto* cell = new QWidget;
        auto* cellRow = hbox(cell, 4);
        auto* name = text(compactPlatformName(platforms[i].name), 10, QFont::Normal, Theme::secondary());
        auto* change = text(QStringLiteral("—"), 10, QFont::DemiBold);
        cellRow->addWidget(name);
        cellRow->addStretch(1);
        cellRow->addSpacing(2);
        cellRow->addWidget(change);
        cells_.emplace_back(name, change);
        cells->addWidget(cell, static_cast<int>(i / 2), static_cast<int>(i % 2));
    }
    streamingColumn->addLayout(cells);
    streaming->setToolTip(
        QStringLiteral("What each service's loudness normalisation does at its published reference level for "
                       "normal playback: turned down by this much, or this far under the reference."));
    grid_ = new Placeholder(streaming);
    column->addWidget(grid_);
    column->addStretch(1);
    setResult(std::nullopt);
}

void LoudnessInsight::setResult(const std::optional<AnalysisResult>& result) {
    // profile is nullopt while analysing and for results without a loudness profile, and every
    // reading built from it then shows a dash.
    const auto profile = result ? result->loudnessProfile : std::nullopt;
    // Formats an optional loudness as LUFS text, or a dash when there is no value.
    const auto lufs = [](std::optional<double> v) {
        return v ? toQString(ResultFormatting::decibels(v)) + " LUFS" : QStringLiteral("—");
    };
    values_[0]->setText(lufs(profile ? profile->shortTermMax : std::nullopt));
    values_[1]->setText(lufs(profile ? profile->momentaryMax : std::nullopt));
    // Sample peak needs a signal reading; stereo needs both a signal reading and its correlation,
    // and either otherwise shows a dash.
    values_[2]->setText(result && result->signal
                            ? toQString(ResultFormatting::signedDecibels(result->signal->samplePeak)) + " dBFS"
                            : QStringLiteral("—"));
    values_[3]->setText(result && result->signal && result->signal->correlation
                            ? DetailTexts::correlationText(*result->signal->correlation)
                            : QStringLiteral("—"));
    // The readings block is a skeleton only while there is no result.
    readingsBlock_->setActive(!result);

    // The curve needs at least four short-term values; with fewer, or with no profile, the empty
    // bar takes its place.
    const bool curve = profile && profile->shortTerm.size() >= 4;
    curve_->setVisible(curve);
    emptyCurve_->setVisible(!curve);
    // curve being true implies profile, and profile exists only when result does, so dereferencing
    // result here does not happen without a result.
    if (curve) curve_->setValues(profile->shortTerm, result->loudness);

    const auto& platforms = streamingPlatforms();
    for (std::size_t i = 0; i < platforms.size(); ++i) {
        // While analysing the loudness passed is nullopt; the text and tone for that case come
        // from streamingChangeCompact.
        const auto change = streamingChangeCompact(result ? result->loudness : std::nullopt, platforms[i].reference);
        QLabel* label = cells_[i].second;
        label->setText(change.text);
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, toneColor(change.tone, Ink::dark()));
        label->setPalette(p);
    }
    grid_->setActive(!result);
}

QStringList LoudnessInsight::readings() const {
    QStringList texts;
    for (QLabel* value : values_) texts << value->text();
    return texts;
}

QStringList LoudnessInsight::streamingTexts() const {
    QStringList texts;
    // Each entry is the platform's short name and its change, joined by a space.
    for (auto [name, change] : cells_) texts << name->text() + " " + change->text();
    return texts;
}

bool LoudnessInsight::showsCurve() const { return curve_->isVisibleTo(this); }

// ---- DeliveryInsight --------------------------------------------------------------------------

DeliveryInsight::DeliveryInsight(const DetailActions& actions, QWidget* parent) : QWidget(parent), actions_(actions) {
    // The panel is a column: title with the verdict, the rebuilt check lines, and the "Checked
    // against" spec line with its edit link.
    auto* column = vbox(this, 8);
    auto* title = new PanelTitle(QStringLiteral("Delivery"));
    verdict_ = new VerdictWidget;
    title->accessoryLayout()->addWidget(verdict_);
    column->addWidget(title);
    auto* lines = new QWidget;
    lines_ = vbox(lines, 0);
    column->addWidget(lines);
    auto* spec = new QWidget;
    spec->setMinimumWidth(1);  // the line drops its prefix rather than hold the panel wide
    auto* specRow = hbox(spec, 3);
    prefix_ = text(QStringLiteral("Checked against"), Typeface::TextSize::caption, QFont::Normal, Theme::secondary());
    link_ = text(QString(), Typeface::TextSize::caption);
    link_->setTextFormat(Qt::RichText);
    // The settings tab is stored before the action runs, so the settings it opens can start on the
    // delivery tab; nothing else happens if no action was supplied.
    connect(link_, &QLabel::linkActivated, this, [this] {
        settingsStore().setValue(QStringLiteral("settingsTab"), QStringLiteral("delivery"));
        if (actions_.openDeliverySettings) actions_.openDeliverySettings();
    });
    specRow->addWidget(prefix_);
    specRow->addWidget(link_);
    specRow->addStretch(1);
    spec->setToolTip(QStringLiteral("Every file is checked against this spec. Change it in Settings → Delivery."));
    column->addWidget(spec);
    column->addStretch(1);
    // The checks run again only when the delivery spec preference changes; other preference keys
    // are ignored.
    connect(&PreferenceChanges::shared(), &PreferenceChanges::changed, this, [this](const QString& key) {
        if (key == QLatin1String(Preferences::deliverySpecKey)) refresh();
    });
    setResult(std::nullopt);
}

// Uses the settings passed in through the actions when there are any, otherwise the application
// store; the spec and the link's tab choice both go through here.
QSettings& DeliveryInsight::settingsStore() const {
    return actions_.settings ? *actions_.settings : *AppSettings::store();
}

void DeliveryInsight::setResult(const std::optional<AnalysisResult>& result) {
    result_ = result;
    refresh();
}

// The spec is read from settings on each call, so a preference change and a new result both lead
// to a fresh check and a full rebuild of the lines.
void DeliveryInsight::refresh() {
    const DeliverySpec spec = Preferences::deliverySpec(settingsStore());
    checks_ = result_ ? spec.check(*result_) : std::vector<DeliveryCheck>{};
    // Deletes every previous line, whether skeleton or check, before new ones are added.
    while (QLayoutItem* item = lines_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (!result_) {
        // Without a result, seven skeleton rows are shown, each a real one-line label, so the
        // skeleton has the height of a filled list.
        for (int i = 0; i < 7; ++i) {
            auto* row = text(QStringLiteral("Sample rate"), Typeface::TextSize::callout);
            row->setContentsMargins(0, 2, 0, 2);
            auto* ph = new Placeholder(row);
            ph->setActive(true);
            lines_->addWidget(ph);
        }
    } else {
        // Pass shows a green check and fail a red cross; any other status keeps the info symbol in
        // the secondary colour.
        for (const DeliveryCheck& check : checks_) {
            auto* line = new QWidget;
            auto* row = hbox(line, 8);
            line->setContentsMargins(0, 2, 0, 2);
            QString symbol = QStringLiteral("info.circle");
            QColor color = Theme::secondary();
            if (check.status == DeliveryCheck::Status::pass) {
                symbol = QStringLiteral("checkmark.circle.fill");
                color = Brand::good();
            } else if (check.status == DeliveryCheck::Status::fail) {
                symbol = QStringLiteral("xmark.circle.fill");
                color = Brand::alert();
            }
            auto* icon = new QLabel;
            icon->setFixedWidth(14);
            icon->setPixmap(Symbols::pixmap(symbol, 12, color));
            row->addWidget(icon);
            auto* title = text(toQString(check.title), Typeface::TextSize::callout);
            title->setMinimumWidth(1);
            row->addWidget(title, 1);
            row->addSpacing(4);
            row->addWidget(text(toQString(check.value), Typeface::TextSize::callout, QFont::DemiBold,
                                check.status == DeliveryCheck::Status::fail ? Brand::alert() : Theme::primary()));
            // Checks that carry a requirement show it in the tooltip; the others state that the
            // spec does not judge them.
            line->setToolTip(check.requirement ? "Spec: " + toQString(*check.requirement)
                                               : QStringLiteral("Shown, not judged by this spec."));
            line->setAccessibleName(toQString(check.title) + ", " + toQString(check.value));
            // The object name is set to the check's id, so each line can be found by that id.
            line->setObjectName(toQString(check.id));
            lines_->addWidget(line);
        }
    }
    verdict_->setVisible(result_.has_value());
    if (result_) verdict_->setLook(verdictLook(checks_));
    // The spec name is HTML-escaped for the rich-text link, while the plainText property keeps the
    // unescaped text for measuring and for specLinkText.
    const QString name = toQString(spec.name).toHtmlEscaped() + " · Edit…";
    link_->setText("<a href=\"delivery\" style=\"color:" + Brand::accent().name() + "; text-decoration:none\">" + name +
                   "</a>");
    link_->setProperty("plainText", toQString(spec.name) + " · Edit…");
    fitSpecLine();
}

// The 3 px added matches specRow's spacing. With a zero or negative width, before the first
// layout, the prefix stays visible. For example, a 90 px prefix and a 150 px link need 243 px, so
// at a width of 240 the prefix hides.
void DeliveryInsight::fitSpecLine() {
    // The prefix gives way first; the link itself never truncates.
    const double needed = QFontMetricsF(prefix_->font()).horizontalAdvance(prefix_->text()) + 3 +
                          QFontMetricsF(link_->font()).horizontalAdvance(link_->property("plainText").toString());
    prefix_->setVisible(width() <= 0 || needed <= width());
}

void DeliveryInsight::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitSpecLine();
}

QString DeliveryInsight::specLinkText() const { return link_->property("plainText").toString(); }

// While there is no result this is the number of skeleton rows, which refresh sets to seven; with
// a result it is 0.
int DeliveryInsight::skeletonRows() const { return result_ ? 0 : lines_->count(); }

// ---- InsightPanels -------------------------------------------------------------------------

InsightPanels::InsightPanels(Player* player, const DetailActions& actions, QWidget* parent)
    : QWidget(parent),
      actions_(actions),
      keyTempo_(new KeyTempoInsight(player)),
      loudness_(new LoudnessInsight),
      delivery_(new DeliveryInsight(actions)),
      narrow_(new PanelFrame(this)),
      segments_(new QWidget),
      segmentGroup_(new QButtonGroup(this)) {
    // The width offered decides the layout, so the wide layout's own minimum
    // must not hold the page wider than its window.
    setMinimumWidth(1);
    // All three wide frames and the narrow frame sit in one row, and arrange shows either the wide
    // frames or the narrow one, never both.
    auto* row = hbox(this, 8);
    for (auto& panel : wide_) {
        panel = new PanelFrame(this);
        panel->contentLayout()->setContentsMargins(16, 16, 16, 16);
        row->addWidget(panel, 1);
    }
    row->addWidget(narrow_, 1);
    narrow_->contentLayout()->setContentsMargins(16, 16, 16, 16);
    narrow_->contentLayout()->setSpacing(16);
    auto* segmentRow = hbox(segments_, 0);
    segmentGroup_->setExclusive(true);
    int id = 0;
    QList<QAbstractButton*> segments;
    // Button ids 0, 1 and 2 follow this order and are cast straight to Insight in choose and
    // arrange, so the order must match the enum's values.
    for (const char* title : {"Key & Tempo", "Loudness", "Delivery"}) {
        auto* button = new QPushButton(escapeMnemonics(QString::fromUtf8(title)));
        button->setFont(Typeface::font(Typeface::TextSize::callout));
        takeFocusByTabOnly(button);
        segmentGroup_->addButton(button, id++);
        segmentRow->addWidget(button);
        segments << button;
    }
    segmentedStyle(segments);
    segments_->setAccessibleName(QStringLiteral("Show"));
    narrow_->contentLayout()->addWidget(segments_);
    narrowContent_ = new QVBoxLayout;
    narrow_->contentLayout()->addLayout(narrowContent_);
    connect(segmentGroup_, &QButtonGroup::idClicked, this, [this](int which) { choose(static_cast<Insight>(which)); });
    // Starts in the side-by-side layout; the first resize event calls arrange again with the real
    // width.
    arrange(true);
}

QSettings& InsightPanels::settings() const { return actions_.settings ? *actions_.settings : *AppSettings::store(); }

// Read from settings on each call, so the chosen panel persists between sessions.
Insight InsightPanels::shown() const {
    return insightFromRaw(settings().value(QLatin1String(detailInsightKey)).toString());
}

// arranged_ is cleared so arrange rebuilds even when the layout mode has not changed, which is how
// a new segment choice reaches the narrow layout.
void InsightPanels::choose(Insight insight) {
    settings().setValue(QLatin1String(detailInsightKey), rawValue(insight));
    arranged_ = false;
    arrange(sideBySide_);
}

void InsightPanels::setResult(const std::optional<AnalysisResult>& result) {
    keyTempo_->setResult(result);
    loudness_->setResult(result);
    delivery_->setResult(result);
}

// Returns early when this mode is already in place. Adding a content widget to another layout
// moves it there, so the three panels move between the wide frames and the narrow frame's content
// layout instead of being copied.
void InsightPanels::arrange(bool sideBySide) {
    if (arranged_ && sideBySide == sideBySide_) return;
    arranged_ = true;
    sideBySide_ = sideBySide;
    const std::array<QWidget*, 3> contents{keyTempo_, loudness_, delivery_};
    for (std::size_t i = 0; i < 3; ++i) {
        wide_[i]->setVisible(sideBySide);
        if (sideBySide) {
            wide_[i]->contentLayout()->addWidget(contents[i]);
            contents[i]->show();
        }
    }
    narrow_->setVisible(!sideBySide);
    if (!sideBySide) {
        // The stored panel decides which segment is checked and which content is visible; the
        // other two stay in the layout but hidden.
        const auto current = static_cast<std::size_t>(shown());
        segmentGroup_->button(static_cast<int>(current))->setChecked(true);
        for (std::size_t i = 0; i < 3; ++i) {
            narrowContent_->addWidget(contents[i]);
            contents[i]->setVisible(i == current);
        }
    }
}

void InsightPanels::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Every resize re-checks the width, but arrange does nothing unless the mode changes.
    arrange(width() >= sideBySideWidth);
}

}  // namespace brimtone
