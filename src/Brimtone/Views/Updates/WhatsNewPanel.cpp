/*
 * Shows a What's New record's release notes in a modal panel over the main window. WhatsNewOverlay
 * follows the updater's whatsNew record. For a new record it builds a WhatsNewPanel, centres it
 * over a dimmed backdrop, takes focus and springs it in. When the record clears, it returns focus
 * and springs the panel out before deleting it. The panel lists up to rowLimit changes in a scroll
 * area whose height the overlay sets from the window's room. Its footer depends on the record's
 * moment. Each button calls the updater, whose whatsNewChanged signal brings the overlay back to
 * follow.
 */
#include "Brimtone/Views/Updates/WhatsNewPanel.hpp"

#include "Brimtone/Design/AppIcon.hpp"
#include "Brimtone/Design/Controls.hpp"
#include "Brimtone/Design/Motion.hpp"
#include "Brimtone/Design/Painters.hpp"
#include "Brimtone/Design/Symbols.hpp"
#include "Brimtone/Design/Theme.hpp"
#include "Brimtone/Updates/RestartList.hpp"
#include "Brimtone/Updates/Updater.hpp"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QVariantAnimation>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace brimtone {

namespace {

constexpr int iconSide = 76;
constexpr int rowSpacing = 18;
// Fixed width of the Later and primary pair, which share it equally.
constexpr int pairWidth = 320;
constexpr int continueMinimumWidth = 180;
constexpr int symbolSide = 24;
// The symbol cell is wider than the symbol; the symbol is centred in it.
constexpr int symbolColumn = 34;
constexpr int sidePadding = 40;
constexpr int buttonHeight = 32;  // the large control size

// Type sizes: the design's points in this application's scale (see Theme::font).
constexpr double titleSize = 20;
constexpr double versionSize = 10;
constexpr double changeTitleSize = 11;
constexpr double changeTextSize = 10;
constexpr double noteSize = 9;

// Builds the label types used by the panel with a given font and text colour.
QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Feed text is shown as it is, never as markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

class SymbolView final : public QWidget {
public:
    SymbolView(QString symbol, QWidget* parent) : QWidget(parent), symbol_(std::move(symbol)) {
        // One pixel taller than the symbol, which paints 1 px down from the top.
        setFixedSize(symbolColumn, symbolSide + 1);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        Symbols::paint(painter, QRectF((symbolColumn - symbolSide) / 2.0, 1, symbolSide, symbolSide), symbol_,
                       Brand::accent());
    }

private:
    QString symbol_;
};

QWidget* changeRow(const ReleaseNotes::Change& change, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    layout->addWidget(new SymbolView(change.symbol, row), 0, Qt::AlignTop);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(3);
    // A titled change shows the title in primary and the text in secondary; an untitled change
    // shows its text in primary.
    if (change.title) {
        lines->addWidget(
            plainLabel(*change.title, Theme::font(changeTitleSize, QFont::DemiBold), Theme::primary(), row));
        lines->addWidget(plainLabel(change.text, Theme::font(changeTextSize), Theme::secondary(), row));
    } else {
        lines->addWidget(plainLabel(change.text, Theme::font(changeTextSize), Theme::primary(), row));
    }
    // Every item added above is a QLabel, so each one gets word wrap.
    for (int i = 0; i < lines->count(); ++i) static_cast<QLabel*>(lines->itemAt(i)->widget())->setWordWrap(true);
    layout->addLayout(lines, 1);
    // Screen readers get the title and text joined by a space, or the text alone.
    row->setAccessibleName(change.title ? *change.title + QStringLiteral(" ") + change.text : change.text);
    return row;
}

}  // namespace

QString WhatsNewPanel::restartNote(bool hasFiles, bool analyzing) {
    // Three notes: no files reopen; files reopen; files reopen but running analysis restarts.
    if (!hasFiles) return QStringLiteral("Brimtone closes, installs the update and opens again in a few seconds.");
    if (analyzing) {
        return QStringLiteral(
            "Brimtone reopens in a few seconds with your files. Analysis that’s still running starts over.");
    }
    return QStringLiteral("Brimtone reopens in a few seconds with your files.");
}

namespace {

void addShadow(QWidget* panel) {
    // A widget holds one graphics effect, so this shadow is replaced whenever a PresenceEffect is
    // set. The overlay adds it again once the entrance ends.
    auto* shadow = new QGraphicsDropShadowEffect(panel);
    shadow->setColor(QColor(0, 0, 0, int(0.22 * 255)));
    shadow->setBlurRadius(36);
    shadow->setOffset(0, 16);
    panel->setGraphicsEffect(shadow);
}

}  // namespace

WhatsNewPanel::WhatsNewPanel(WhatsNew record, Updater& updater, RestartList& files, QWidget* parent)
    : QWidget(parent), record_(std::move(record)), updater_(updater), files_(files) {
    setFixedWidth(panelWidth);
    // Strong focus lets the panel itself hold the keys, so Escape and Enter reach keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("What’s New in Brimtone ") + record_.version);
    addShadow(this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(sidePadding, 34, sidePadding, 26);
    column->setSpacing(0);

    auto* icon = new QLabel(this);
    icon->setPixmap(AppIcon::pixmap(iconSide, devicePixelRatioF()));
    icon->setFixedSize(iconSide, iconSide);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    column->addSpacing(14);
    QFont titleFont = Theme::font(titleSize, QFont::Bold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.4);
    auto* title = plainLabel(QStringLiteral("What’s New in Brimtone"), titleFont, Theme::primary(), this);
    title->setAlignment(Qt::AlignHCenter);
    title->setWordWrap(true);
    column->addWidget(title);
    column->addSpacing(4);
    auto* version =
        plainLabel(QStringLiteral("Version ") + record_.version, Theme::font(versionSize), Theme::secondary(), this);
    version->setAlignment(Qt::AlignHCenter);
    column->addWidget(version);

    const int changeCount = int(record_.notes.changes.size());
    if (changeCount > 0) {
        column->addSpacing(26);
        // Created without a parent; the scroll area takes it over through setWidget below.
        changes_ = new QWidget;
        auto* rows = new QVBoxLayout(changes_);
        rows->setContentsMargins(0, 0, 12, 0);
        rows->setSpacing(rowSpacing);
        // Laying out every row of a huge list would hold the window up for
        // minutes: the rows past the limit are only counted.
        const int shown = std::min(changeCount, rowLimit);
        for (int i = 0; i < shown; ++i) {
            const auto& change = record_.notes.changes[std::size_t(i)];
            QWidget* row = changeRow(change, changes_);
            rows->addWidget(row);
            // entrance steps follow on from the icon (0) and the heading (1), so rows use
            // change.id + 2.
            entrance(row, change.id + 2);
        }
        if (changeCount > shown) {
            // With 7 changes past the limit this reads "and 7 more".
            more_ =
                plainLabel(moreText(changeCount - shown), Theme::font(changeTextSize), Theme::secondary(), changes_);
            rows->addWidget(more_);
            entrance(more_, shown + 2);
        }
        scroll_ = new QScrollArea(this);
        scroll_->setWidget(changes_);
        scroll_->setWidgetResizable(true);
        scroll_->setFrameShape(QFrame::NoFrame);
        scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // Both backgrounds stay unfilled so the panel's glass shows through the list.
        scroll_->viewport()->setAutoFillBackground(false);
        changes_->setAutoFillBackground(false);

        column->addWidget(scroll_);
        // Starts with room for the whole list; the overlay's place later cuts it to the window.
        setChangesRoom(changesHeight());
    }

    column->addSpacing(28);
    auto* footer = new QWidget(this);
    auto* footerColumn = new QVBoxLayout(footer);
    footerColumn->setContentsMargins(0, 0, 0, 0);
    footerColumn->setSpacing(12);
    // After an update only Continue is offered. The other moments get Later plus a primary button
    // whose text refreshPrimary sets.
    if (record_.moment == WhatsNew::Moment::afterUpdate) {
        primary_ = new QPushButton(QStringLiteral("Continue"), footer);
        primary_->setMinimumWidth(continueMinimumWidth);
        primary_->setMinimumHeight(buttonHeight);
        glassProminentButtonStyle(primary_);
        footerColumn->addWidget(primary_, 0, Qt::AlignHCenter);
    } else {
        auto* pair = new QWidget(footer);
        pair->setFixedWidth(pairWidth);
        auto* pairRow = new QHBoxLayout(pair);
        pairRow->setContentsMargins(0, 0, 0, 0);
        pairRow->setSpacing(10);
        later_ = new QPushButton(QStringLiteral("Later"), pair);
        glassButtonStyle(later_);
        primary_ = new QPushButton(pair);
        glassProminentButtonStyle(primary_);
        later_->setMinimumHeight(buttonHeight);
        primary_->setMinimumHeight(buttonHeight);
        pairRow->addWidget(later_, 1);
        pairRow->addWidget(primary_, 1);
        footerColumn->addWidget(pair, 0, Qt::AlignHCenter);
        connect(later_, &QPushButton::clicked, this, &WhatsNewPanel::dismiss);
        if (record_.moment == WhatsNew::Moment::ready) {
            note_ = plainLabel({}, Theme::font(noteSize), Theme::secondary(), footer);
            note_->setAlignment(Qt::AlignHCenter);
            note_->setWordWrap(true);
            footerColumn->addWidget(note_);
            // The note tracks the restart list, since its wording depends on files and running
            // analysis.
            connect(&files_, &RestartList::changed, this, &WhatsNewPanel::refreshNote);
            refreshNote();
        }
        // For the available moment the primary text depends on the current release, which can
        // change with the phase.
        connect(&updater_, &Updater::phaseChanged, this, &WhatsNewPanel::refreshPrimary);
    }
    // Default button, though Enter and Return are also handled directly in keyPressEvent.
    primary_->setDefault(true);
    connect(primary_, &QPushButton::clicked, this, &WhatsNewPanel::activatePrimary);
    refreshPrimary();
    column->addWidget(footer);

    entrance(icon, 0);
    entrance(title, 1);
    entrance(version, 1);
    // The footer comes one step after the last row, or after the "more" label. Three changes give
    // step 5; with more_ it is rowLimit + 3, one past the label's rowLimit + 2.
    entrance(footer, more_ ? rowLimit + 3 : changeCount + 2);
}

QString WhatsNewPanel::moreText(int hidden) { return QStringLiteral("and %1 more").arg(hidden); }

void WhatsNewPanel::refreshPrimary() {
    switch (record_.moment) {
    // Continue keeps its text.
    case WhatsNew::Moment::afterUpdate: return;
    case WhatsNew::Moment::available: {
        const auto* release = updater_.phase().release();
        // With no release in the phase the button reads Update.
        primary_->setText(release && release->isInformationOnly() ? QStringLiteral("Learn More")
                                                                  : QStringLiteral("Update"));
        return;
    }
    case WhatsNew::Moment::ready: primary_->setText(QStringLiteral("Restart to Update")); return;
    }
}

void WhatsNewPanel::refreshNote() {
    if (note_) note_->setText(restartNote(files_.hasFiles(), files_.isAnalyzing()));
}

void WhatsNewPanel::activatePrimary() {
    switch (record_.moment) {
    // Continue only clears the record; the overlay then animates the panel away.
    case WhatsNew::Moment::afterUpdate: updater_.clearWhatsNew(); return;
    case WhatsNew::Moment::available:
        // The record is cleared before the download starts.
        updater_.clearWhatsNew();
        updater_.download();
        return;
    case WhatsNew::Moment::ready:
        // The list is written for one restore only when a restart follows;
        // restartToUpdate closes the panel itself.
        if (!updater_.canRestartToUpdate()) return updater_.clearWhatsNew();
        files_.saveForRestart();
        updater_.restartToUpdate();
        return;
    }
}

void WhatsNewPanel::dismiss() { updater_.clearWhatsNew(); }

int WhatsNewPanel::changesHeight() const {
    if (!changes_) return 0;
    // Wrapped rows are as tall as the panel's width makes them.
    const int width = panelWidth - 2 * sidePadding;
    QLayout* rows = changes_->layout();
    return rows->hasHeightForWidth() ? rows->totalHeightForWidth(width) : changes_->sizeHint().height();
}

void WhatsNewPanel::setChangesRoom(int height) {
    if (!scroll_) return;
    // A list that fits stands without a scroll bar: one shown on the way
    // would narrow the rows, wrap them taller and keep itself needed.
    const int needed = changesHeight();
    scroll_->setVerticalScrollBarPolicy(needed <= height ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    // Clamped between 0 and the list's own height. If the list needs 600 and 400 is offered, it
    // gets 400 with a scroll bar. If 700 is offered, it gets 600 without one. A negative room
    // gives 0.
    scroll_->setFixedHeight(std::max(0, std::min(height, needed)));
}

// Everything but the list: the panel's preferred height minus the scroll area's current height.
int WhatsNewPanel::chromeHeight() const { return sizeHint().height() - (scroll_ ? scroll_->height() : 0); }

void WhatsNewPanel::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    // Escape dismisses in every moment; Enter and Return press the primary button.
    case Qt::Key_Escape: return dismiss();
    case Qt::Key_Return:
    case Qt::Key_Enter: return activatePrimary();
    default: QWidget::keyPressEvent(event);
    }
}

bool WhatsNewPanel::focusNextPrevChild(bool next) {
    // The card is modal: focus never passes to the window behind it, where
    // Escape would no longer reach the card and Space would press that window's buttons.
    QList<QWidget*> ring;
    // Walks the focus chain once round from the panel, keeping descendants that are visible,
    // enabled and take Tab focus.
    for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain())
        if (isAncestorOf(w) && w->isVisibleTo(this) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
            ring.append(w);
    // With nothing focusable inside, it reports that no move happened.
    if (ring.isEmpty()) return false;
    const qsizetype at = ring.indexOf(focusWidget());
    const qsizetype count = ring.size();
    // Wraps round the ring: with three widgets, Tab from index 2 goes to 0 and Backtab from 0 goes
    // to (0 + 2) % 3 = 2. With focus outside the ring it starts at the first or last widget.
    const qsizetype to = at < 0 ? (next ? 0 : count - 1) : (at + (next ? 1 : count - 1)) % count;
    ring[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void WhatsNewPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintGlassSurface(painter, roundedRect(QRectF(rect()), cornerRadius));
}

// --- the overlay -------------------------------------------------------------------

namespace {

// Paints the panel scaled about its centre, lowered and faded while it comes
// and goes. It stands in for the panel's shadow while it moves.
class PresenceEffect final : public QGraphicsEffect {
public:
    using QGraphicsEffect::QGraphicsEffect;
    // Each call stores the look and asks for a repaint of the effect.
    void setLook(double scale, double rise, double opacity) {
        scale_ = scale;
        rise_ = rise;
        opacity_ = opacity;
        update();
    }
    // The bounds grow down by the rise so the lowered pixmap is not clipped.
    QRectF boundingRectFor(const QRectF& rect) const override { return rect.adjusted(0, 0, 0, presenceRise); }

    static constexpr double presenceRise = 14;

protected:
    // Draws the panel's pixmap scaled about its own centre, moved down by rise_ and faded by
    // opacity_.
    void draw(QPainter* painter) override {
        QPoint offset;
        const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset);
        const QRectF area(offset, pixmap.deviceIndependentSize());
        painter->save();
        painter->setOpacity(std::clamp(opacity_, 0.0, 1.0));
        painter->translate(area.center() + QPointF(0, rise_));
        painter->scale(scale_, scale_);
        painter->translate(-area.center());
        painter->drawPixmap(offset, pixmap);
        painter->restore();
    }

private:
    double scale_ = 1;
    double rise_ = 0;
    double opacity_ = 1;
};

}  // namespace

WhatsNewOverlay::WhatsNewOverlay(Updater& updater, RestartList& files, QWidget* parent)
    : QWidget(parent), updater_(updater), files_(files) {
    // Mouse events the overlay receives don't propagate to the window underneath.
    setAttribute(Qt::WA_NoMousePropagation);
    // Watches the parent so the overlay can resize and recentre with it.
    parent->installEventFilter(this);
    connect(&updater_, &Updater::whatsNewChanged, this, &WhatsNewOverlay::follow);
    // Kept so the destructor can cut this handler before the panel's children are destroyed.
    focusWatch_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { holdFocus(now); });
    // Picks up a record that is already present when the overlay is built.
    follow();
}

// The panel hands its focus on as it is destroyed with the overlay's other
// children, after this object has stopped being an overlay.
WhatsNewOverlay::~WhatsNewOverlay() { disconnect(focusWatch_); }

void WhatsNewOverlay::holdFocus(QWidget* now) {
    // Focus already in the panel or its children is left alone.
    if (!panel_ || !now || now == panel_ || panel_->isAncestorOf(now)) return;
    if (now->window() != window()) return;  // another window (a dialog, a menu) is not behind the card
    // Any other widget in the same window that gains focus hands it straight back to the panel.
    panel_->setFocus(Qt::OtherFocusReason);
}

void WhatsNewOverlay::follow() {
    const auto& record = updater_.whatsNew();
    // The same record already on show leaves everything as it is.
    if (panel_ && record && panel_->record() == *record) return;
    if (presence_) presence_->stop();
    // panel_ is cleared first, so a departing panel's gone() can tell whether a newer one has
    // arrived.
    WhatsNewPanel* leaving = std::exchange(panel_, nullptr);
    // With no record, a shown panel animates out; otherwise the overlay just ensures it is hidden
    // with no backdrop.
    if (!record) {
        if (leaving) {
            leave(leaving);
        } else {
            backdrop_ = 0;
            hide();
        }
        return;
    }
    if (leaving) {
        // A replaced panel goes at once, without a leaving animation.
        leaving->hide();
        leaving->deleteLater();
    }
    // A panel replacing another keeps what held the keys before the first.
    if (QWidget* before = window()->focusWidget(); before && before != this && !isAncestorOf(before))
        focusBefore_ = before;
    // The overlay is shown and raised above its siblings, and place sizes both widgets before
    // focus moves and the entrance runs.
    panel_ = new WhatsNewPanel(*record, updater_, files_, this);
    show();
    panel_->show();
    raise();
    place();
    panel_->setFocus();
    enter();
}

void WhatsNewOverlay::enter() {
    auto* effect = new PresenceEffect(panel_);
    panel_->setGraphicsEffect(effect);
    // Starts from the current dimness, so a panel replacing one mid-departure continues from
    // there.
    const double from = backdrop_;
    presence_ = Motion::transition(this, Curve::springy(presenceSpring.response, presenceSpring.dampingFraction),
                                   [this, effect, from](double progress) {
                                       backdrop_ = from + (1 - from) * std::clamp(progress, 0.0, 1.0);
                                       // Scale goes from 0.9 to 1, drop from 14 to 0 and opacity
                                       // from 0 to 1; half way that is 0.95, 7 and 0.5.
                                       effect->setLook(0.9 + 0.1 * progress,
                                                       (1 - progress) * PresenceEffect::presenceRise, progress);
                                       update();
                                   });
    if (presence_) {
        QWidget* panel = panel_;
        // Connected with the panel as context, so the shadow is never added to a panel already
        // deleted.
        connect(presence_, &QVariantAnimation::finished, panel, [panel] { addShadow(panel); });
    } else {
        // Without an animation the backdrop and shadow take their final state at once.
        backdrop_ = 1;
        addShadow(panel_);
        update();
    }
}

void WhatsNewOverlay::leave(WhatsNewPanel* panel) {
    // The panel goes on showing while it leaves, but takes no more input:
    // the keys go back to the window at once, so Space plays straight away.
    returnFocus(panel);
    // Disabled, it takes no input while it keeps painting on the way out.
    panel->setEnabled(false);
    auto* effect = new PresenceEffect(panel);
    panel->setGraphicsEffect(effect);
    const double from = backdrop_;
    presence_ = Motion::transition(this, Curve::springy(presenceSpring.response, presenceSpring.dampingFraction),
                                   [this, effect, from](double progress) {
                                       const double p = std::clamp(progress, 0.0, 1.0);
                                       // The backdrop fades from wherever it stood to 0.
                                       backdrop_ = from * (1 - p);
                                       // Shrinks slightly, from 1 to 0.96, while fading; unlike
                                       // the entrance it does not drop.
                                       effect->setLook(1 - 0.04 * progress, 0, 1 - p);
                                       update();
                                   });
    // Later, not now: the panel may be leaving from inside one of its own slots
    // (its button cleared the record), which goes on using it after this returns.
    const auto gone = [this, panel] {
        panel->hide();
        panel->deleteLater();
        // The overlay hides only if no newer panel arrived during the departure.
        if (!panel_) {
            backdrop_ = 0;
            hide();
        }
    };
    if (presence_) {
        connect(presence_, &QVariantAnimation::finished, this, gone);
        // Stopped for a newer record: the newer panel replaces this one at once.
        connect(presence_, &QObject::destroyed, panel, [panel] { panel->deleteLater(); });
    } else {
        gone();
    }
}

void WhatsNewOverlay::returnFocus(WhatsNewPanel* panel) {
    const QWidget* focus = window()->focusWidget();
    // Focus is moved only when it is in the leaving panel, so a user's later choice elsewhere is
    // kept.
    if (focus != panel && !panel->isAncestorOf(focus)) return;
    QWidget* before = focusBefore_;
    focusBefore_ = nullptr;
    // Restores the widget that held focus before the first panel if it is still usable in this
    // window; otherwise focusReleased lets a listener choose.
    if (before && before->window() == window() && before->isVisible() && before->isEnabled())
        before->setFocus(Qt::OtherFocusReason);
    else emit focusReleased();
}

void WhatsNewOverlay::place() {
    if (!parentWidget()) return;
    // The overlay covers its parent completely.
    setGeometry(parentWidget()->rect());
    if (!panel_) return;
    const int room = height() - 2 * margin;
    // The list gets the room left after the panel's other parts.
    panel_->setChangesRoom(room - panel_->chromeHeight());
    panel_->adjustSize();
    // The panel keeps its fixed width and is capped at the room: a panel wanting 750 in a 600 room
    // is 600 tall and centred.
    const QSize size(WhatsNewPanel::panelWidth, std::min(panel_->sizeHint().height(), room));
    panel_->setGeometry(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
}

bool WhatsNewOverlay::eventFilter(QObject* watched, QEvent* event) {
    // Resizes of the parent re-place the overlay; the event still goes on to the parent.
    if (watched == parentWidget() && event->type() == QEvent::Resize) place();
    return QWidget::eventFilter(watched, event);
}

void WhatsNewOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // At full backdrop the black fill has alpha int(0.32 × 255) = 81.
    painter.fillRect(rect(), QColor(0, 0, 0, int(0.32 * 255 * std::clamp(backdrop_, 0.0, 1.0))));
}

// The dimmed area neither closes the panel nor lets a click through.
void WhatsNewOverlay::mousePressEvent(QMouseEvent* event) { event->accept(); }
// Accepting each event keeps it from reaching widgets behind the overlay.
void WhatsNewOverlay::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }
void WhatsNewOverlay::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }
void WhatsNewOverlay::wheelEvent(QWheelEvent* event) { event->accept(); }

}  // namespace brimtone
