/*
 * Draws and wires the welcome page's drop area, the overlay shown while files are dragged over a
 * list that has files, and the selection summary page. DropTarget keeps two flags, targeted and
 * hovering. follow() springs its scale and fan spread towards values those flags choose, and a
 * 30-per-second timer shifts the dash phase so the border marches while targeted. dropTargetLayout
 * gives the painter and the widget's fixed height the same geometry. paintFileFan is shared by the
 * drop area and the overlay. SelectionSummary rereads the library's selection count whenever the
 * selection or the tracks change.
 */
#include "Brimtone/Views/Main/DetailPages.hpp"

#include "Brimtone/Commands/CommandTable.hpp"
#include "Brimtone/Design/Controls.hpp"
#include "Brimtone/Design/Motion.hpp"
#include "Brimtone/Design/Painters.hpp"
#include "Brimtone/Design/Symbols.hpp"
#include "Brimtone/Design/Theme.hpp"
#include "Brimtone/Model/AppModel.hpp"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <cmath>

namespace brimtone {

namespace {
// The palette's window colour makes each tile opaque over the dashed area and gives the overlay's
// veil its base.
QColor windowColor() { return QApplication::palette().window().color(); }

// The label is made without a parent, so the layout it is added to takes ownership. The colour
// goes through a style sheet in HexArgb form so that a colour's alpha is kept.
QLabel* centredLabel(const QString& text, const QFont& font, const QColor& color) {
    auto* label = new QLabel(text);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1").arg(color.name(QColor::HexArgb)));
    return label;
}

// The tile is 64 by 80 and centred on the origin after translate and rotate, so the rotation
// pivots at the tile's centre. It is painted in layers: a shadow shifted down 5 (prominent) or 3,
// an opaque window fill, a faint primary tint, a hairline border inset half a unit, and a folded
// top-right corner 14 across. save and restore keep these transforms away from the next tile.
void paintTile(QPainter& painter, QPointF centre, double angle, const QString& symbol, bool prominent) {
    painter.save();
    painter.translate(centre);
    painter.rotate(angle);
    const QRectF tile(-32, -40, 64, 80);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, prominent ? 46 : 26));
    painter.drawRoundedRect(tile.translated(0, prominent ? 5 : 3), 13, 13);
    painter.setBrush(windowColor());
    painter.drawRoundedRect(tile, 13, 13);
    painter.setBrush(Theme::primary(0.045));
    painter.drawRoundedRect(tile, 13, 13);
    painter.setPen(QPen(Theme::primary(0.1), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(tile.adjusted(0.5, 0.5, -0.5, -0.5), 13, 13);
    QPainterPath fold;
    fold.moveTo(tile.right() - 15, tile.top() + 1);
    fold.lineTo(tile.right() - 1, tile.top() + 15);
    fold.lineTo(tile.right() - 15, tile.top() + 15);
    fold.closeSubpath();
    painter.fillPath(fold, Theme::primary(0.08));
    const double size = prominent ? 24 : 19;
    // The side tiles lean outwards, so their symbol moves 9 towards the outer edge: -9 for the
    // left tile (negative angle), +9 for the right.
    const double shift = prominent ? 0 : (angle < 0 ? -9 : 9);
    Symbols::paint(painter, QRectF(shift - size / 2, -size / 2, size, size), symbol,
                   prominent ? Brand::accent() : Theme::secondary());
    painter.restore();
}
}  // namespace

// `e` is the spread. At e = 0 the side tiles sit 44 either side and 7 below the centre, tilted 10
// degrees. At e = 1 they sit 62 out and 2 below, tilted 16, and the centre tile rises 10. The
// centre tile is drawn last so it covers the other two.
void paintFileFan(QPainter& painter, QPointF centre, double e) {
    paintTile(painter, centre + QPointF(-44 - 18 * e, 7 - 5 * e), -10 - 6 * e, QStringLiteral("music.note"), false);
    paintTile(painter, centre + QPointF(44 + 18 * e, 7 - 5 * e), 10 + 6 * e, QStringLiteral("folder.fill"), false);
    paintTile(painter, centre + QPointF(0, -10 * e), 0, QStringLiteral("waveform"), true);
}

// Worked for width 480: fan (2, 46, 476, 96) ending at 142, title 164 to 190, hint 194 to 214,
// formats 220 to 238. The area is 280 high (2 to 282) and the height is 284. Hint and formats are
// placed from the title's top, not its bottom, and no vertical value depends on `width`.
DropTargetLayout dropTargetLayout(double width) {
    constexpr double inset = 2;     // room for the scale when targeted
    constexpr double padding = 44;  // above the fan and below the format line
    DropTargetLayout layout;
    const double top = inset + padding;
    layout.fan = QRectF(inset, top, width - 2 * inset, 96);
    layout.title = QRectF(inset, layout.fan.bottom() + 22, width - 2 * inset, 26);
    layout.hint = QRectF(inset, layout.title.top() + 30, width - 2 * inset, 20);
    layout.formats = QRectF(inset, layout.title.top() + 56, width - 2 * inset, 18);
    layout.area = QRectF(inset, inset, width - 2 * inset, layout.formats.bottom() + padding - inset);
    layout.height = layout.area.bottom() + inset;
    return layout;
}

DropTarget::DropTarget(AppModel& model, QWidget* parent) : QWidget(parent), model_(model), march_(new QTimer(this)) {
    setObjectName(QStringLiteral("dropTarget"));
    setCursor(Qt::PointingHandCursor);
    setMaximumWidth(480);
    // The height does not depend on width, so fixing it from 480 fits the widget at any width
    // between its minimum and 480.
    setFixedHeight(int(std::ceil(dropTargetLayout(480).height)));
    setAccessibleName(QStringLiteral("Drop audio files or a folder, or choose files"));
    // The integer division gives 33 ms, about 30 frames a second.
    march_->setInterval(1000 / 30);
    connect(march_, &QTimer::timeout, this, [this] {
        // Each tick takes 14 / 27 off, so the dash offset travels one full 14-unit cycle (7 dash,
        // 7 gap) in 0.9 s. fmod keeps the phase within one cycle.
        phase_ = std::fmod(phase_ - 14.0 / (0.9 * 30), 14.0);
        update();
    });
}

QSize DropTarget::sizeHint() const { return {480, int(std::ceil(dropTargetLayout(480).height))}; }

QString DropTarget::title() const {
    return targeted_ ? QStringLiteral("Release to analyse") : QStringLiteral("Drop audio files or a folder");
}

// Repeating the same state returns early, so the phase and the springs are not restarted. The
// phase returns to 0 so the dashes start aligned. Under reduced motion the timer is never started.
void DropTarget::setTargeted(bool targeted) {
    if (targeted_ == targeted) return;
    targeted_ = targeted;
    phase_ = 0;
    if (targeted && !Motion::reduceMotion()) march_->start();
    else march_->stop();
    follow(true);
}

// The spread target is 1 when targeted, 0.45 when hovering and 0 otherwise, and always 0 under
// reduced motion. The scale target is 1.02 only when targeted with motion allowed. Each spring
// starts from the value drawn now, captured before the old animation stops, so an interrupted
// change carries on from where it was.
void DropTarget::follow(bool targetedChanged) {
    const bool still = Motion::reduceMotion();
    const double spread = still ? 0 : targeted_ ? 1 : hovering_ ? 0.45 : 0;
    const double scale = targeted_ && !still ? 1.02 : 1.0;
    // The QPointer is null once the earlier animation has been deleted, so only a live one is
    // stopped.
    if (look_) look_->stop();
    const double scaleFrom = scale_;
    look_ = Motion::animate(this, targetedChanged ? Curve::springy(0.45, 0.7) : Curve::springy(0.3, 1.0), 0,
                            [this, scaleFrom, scale](double p) {
                                scale_ = scaleFrom + (scale - scaleFrom) * p;
                                update();
                            });
    // The fan keeps its own spring whatever brought the change.
    if (fan_) fan_->stop();
    const double spreadFrom = spread_;
    fan_ = Motion::animate(this, Curve::springy(0.5, 0.65), 0, [this, spreadFrom, spread](double p) {
        spread_ = spreadFrom + (spread - spreadFrom) * p;
        update();
    });
}

void DropTarget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Translating to the centre, scaling and translating back grows the area evenly about its
    // middle, into the 2-unit inset.
    painter.translate(rect().center());
    painter.scale(scale_, scale_);
    painter.translate(-rect().center());
    const DropTargetLayout layout = dropTargetLayout(width());
    const QRectF area = layout.area;
    const QColor fill =
        targeted_ ? Theme::withOpacity(Brand::accent(), 0.08) : Theme::primary(hovering_ ? 0.035 : 0.02);
    const QColor border = targeted_ ? Brand::accent() : Theme::primary(hovering_ ? 0.28 : 0.16);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(area, 26, 26);
    QPen pen(border, targeted_ ? 2 : 1.5, Qt::CustomDashLine, Qt::RoundCap, Qt::MiterJoin);
    // Qt measures dash patterns in pen widths, so dividing by the width gives 7-pixel dashes and
    // gaps at both 2 and 1.5. The offset is divided the same way, which keeps phase_ in pixels.
    pen.setDashPattern({7 / pen.widthF(), 7 / pen.widthF()});
    pen.setDashOffset(phase_ / pen.widthF());
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(area.adjusted(1, 1, -1, -1), 25, 25);
    // Under reduced motion the fan is drawn closed even if spread_ was left elsewhere.
    paintFileFan(painter, layout.fan.center(), Motion::reduceMotion() ? 0 : spread_);
    painter.setPen(Theme::primary());
    painter.setFont(Theme::font(17, QFont::DemiBold));
    painter.drawText(layout.title, Qt::AlignCenter, title());
    if (!targeted_) {
        // "or", then "choose files" in the tint, then the key, 4 apart and
        // centred as one row; hidden, the row keeps its place.
        const QFont hint = Theme::font(13);
        painter.setFont(hint);
        const QFontMetricsF metrics(hint);
        const std::pair<QString, QColor> parts[] = {
            {QStringLiteral("or"), Theme::secondary()},
            {QStringLiteral("choose files"), Brand::accent()},
            {QStringLiteral("\u00B7  ") + shortcutText(CommandId::addFiles), Theme::primary(0.3)},
        };
        // Each part adds its advance plus 4, and the trailing 4 comes off when centring. With
        // advances 14, 80 and 40, the width is 146, the row is 142 wide, and x starts 71 left of
        // the hint's centre.
        double width = 0;
        for (const auto& [words, colour] : parts) width += metrics.horizontalAdvance(words) + 4;
        double x = layout.hint.center().x() - (width - 4) / 2;
        for (const auto& [words, colour] : parts) {
            painter.setPen(colour);
            // One extra unit of width keeps rounding from clipping the last glyph of each part.
            painter.drawText(QRectF(x, layout.hint.top(), metrics.horizontalAdvance(words) + 1, layout.hint.height()),
                             Qt::AlignLeft | Qt::AlignVCenter, words);
            x += metrics.horizontalAdvance(words) + 4;
        }
    }
    QFont small = Theme::font(10, QFont::DemiBold);
    small.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    painter.setFont(small);
    painter.setPen(Theme::primary(0.3));
    painter.drawText(
        layout.formats, Qt::AlignCenter,
        QStringLiteral("WAV  \u00B7  AIFF  \u00B7  MP3  \u00B7  M4A  \u00B7  FLAC  \u00B7  CAF  \u00B7  VIDEO"));
}

// A click counts only when released inside, as with a button. It raises the model's importing
// flag, and MainContent answers that flag by opening the file chooser.
void DropTarget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) model_.setImporting(true);
}

// Entering and leaving use the hover spring, since the targeted flag has not changed.
void DropTarget::enterEvent(QEnterEvent*) {
    hovering_ = true;
    follow(false);
}

void DropTarget::leaveEvent(QEvent*) {
    hovering_ = false;
    follow(false);
}

// Stretches above and below centre the heading, the drop area and the privacy line as one block,
// with 30 between them.
EmptyState::EmptyState(AppModel& model, QWidget* parent) : QWidget(parent), target_(new DropTarget(model)) {
    setObjectName(QStringLiteral("emptyState"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 40, 40, 40);
    layout->setSpacing(30);
    layout->addStretch();
    auto* title = centredLabel(QStringLiteral("Know your track."), Theme::font(34, QFont::Bold), Theme::primary());
    auto* description = centredLabel(
        QStringLiteral("Key, tempo, loudness and delivery checks in a moment, analysed entirely on this computer."),
        Theme::font(17), Theme::secondary());
    auto* head = new QVBoxLayout;
    head->setSpacing(8);
    head->addWidget(title);
    head->addWidget(description);
    layout->addLayout(head);
    layout->addWidget(target_, 0, Qt::AlignHCenter);
    // With the drop area's maximum of 480, its width stays between 360 and 480.
    target_->setMinimumWidth(360);
    // The lock, then the words, centred as one line.
    const QColor quiet = Theme::primary(0.35);
    auto* privacy = new QHBoxLayout;
    privacy->setSpacing(5);
    auto* lock = new QLabel;
    lock->setObjectName(QStringLiteral("privacyLock"));
    lock->setPixmap(Symbols::pixmap(QStringLiteral("lock.fill"), 11, quiet, devicePixelRatioF()));
    auto* words = centredLabel(QStringLiteral("Everything stays on this computer"), Theme::font(11), quiet);
    words->setObjectName(QStringLiteral("privacy"));
    // Word wrap is turned off so the words stay on one line beside the lock.
    words->setWordWrap(false);
    privacy->addStretch();
    privacy->addWidget(lock);
    privacy->addWidget(words);
    privacy->addStretch();
    layout->addLayout(privacy);
    layout->addStretch();
}

// It takes no mouse events and accepts no drops, so drags and clicks reach the widget beneath,
// which handles them.
DropOverlay::DropOverlay(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("dropOverlay"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAcceptDrops(false);
}

// The opacity is driven step by step by a fade outside this class, and each step repaints.
void DropOverlay::setOpacity(double opacity) {
    opacity_ = opacity;
    update();
}

void DropOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity_);
    painter.fillRect(rect(), Theme::withOpacity(windowColor(), 0.72));
    // The fan in a frame 96 high, 18 above the title, 36 of padding above and below.
    constexpr double padding = 36, fanHeight = 96, spacing = 18, titleHeight = 26;
    // 36 + 96 + 18 + 26 + 36 = 212, so the card is 340 by 212 and centred. The fan's centre is 84
    // below the card's top and the title starts 150 below it.
    const double height = padding + fanHeight + spacing + titleHeight + padding;
    const QRectF card(rect().center().x() - 170, rect().center().y() - height / 2, 340, height);
    paintGlassSurface(painter, roundedRect(card, 28));
    paintFileFan(painter, QPointF(card.center().x(), card.top() + padding + fanHeight / 2), 1);
    painter.setPen(Theme::primary());
    painter.setFont(Theme::font(17, QFont::DemiBold));
    painter.drawText(QRectF(card.left(), card.top() + padding + fanHeight + spacing, card.width(), titleHeight),
                     Qt::AlignCenter, QStringLiteral("Add to Brimtone"));
    QPen pen(Brand::accent(), 2, Qt::CustomDashLine, Qt::RoundCap, Qt::MiterJoin);
    // With a 2-wide pen, 3.5 pen widths give 7-pixel dashes and gaps, matching the drop area's
    // border.
    pen.setDashPattern({3.5, 3.5});
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The border is inset 13 on every side of the whole widget, outside the card.
    painter.drawRoundedRect(QRectF(rect()).adjusted(13, 13, -13, -13), 22, 22);
}

// The labels start empty, and refresh() at the end of the constructor fills them.
SelectionSummary::SelectionSummary(AppModel& model, QWidget* parent)
    : QWidget(parent),
      model_(model),
      title_(centredLabel({}, Theme::font(20, QFont::Bold), Theme::primary())),
      description_(centredLabel({}, Theme::font(13), Theme::secondary())),
      showTable_(new QPushButton(QStringLiteral("Show Table"))) {
    setObjectName(QStringLiteral("selectionSummary"));
    auto* layout = new QVBoxLayout(this);
    layout->addStretch();
    auto* symbol = new QLabel;
    symbol->setPixmap(Symbols::pixmap(QStringLiteral("waveform"), 44, Theme::secondary(), devicePixelRatioF()));
    symbol->setAlignment(Qt::AlignCenter);
    layout->addWidget(symbol);
    layout->addWidget(title_);
    layout->addWidget(description_);
    glassButtonStyle(showTable_);
    layout->addWidget(showTable_, 0, Qt::AlignHCenter);
    layout->addStretch();
    connect(showTable_, &QPushButton::clicked, this, [this] { model_.setMode(ViewMode::table); });
    connect(&model.library(), &Library::selectionChanged, this, &SelectionSummary::refresh);
    connect(&model.library(), &Library::tracksChanged, this, &SelectionSummary::refresh);
    refresh();
}

QString SelectionSummary::title() const { return title_->text(); }
QString SelectionSummary::description() const { return description_->text(); }

// n counts the selected tracks, and both texts are chosen from it. The Show Table button appears
// only from two selected tracks up.
void SelectionSummary::refresh() {
    const int n = int(model_.library().selection().size());
    title_->setText(WindowTexts::summaryTitle(n));
    description_->setText(WindowTexts::summaryDescription(n));
    showTable_->setVisible(n >= 2);
}

}  // namespace brimtone
