/*
 * Turns the update engine's phase into a small status card and draws it. UpdateCard::from maps
 * each phase kind to an icon, a title, an optional detail, an optional progress fraction, a notes
 * flag and an optional action. UpdateBar rebuilds that card from the updater on every phaseChanged
 * signal and pushes it into its labels, progress line and button. It animates its own arrival and
 * departure, fades in new content when the title or icon changes, and moves the button under the
 * text when the row is too narrow. Button clicks become updater calls: download, or save the
 * restart list and then restart.
 */
#include "Brimtone/Views/Updates/UpdateCard.hpp"

#include "Brimtone/BuildInfo.hpp"

#include "Brimtone/Design/AppIcon.hpp"
#include "Brimtone/Design/Controls.hpp"
#include "Brimtone/Design/Ink.hpp"
#include "Brimtone/Design/Painters.hpp"
#include "Brimtone/Design/Symbols.hpp"
#include "Brimtone/Design/Theme.hpp"
#include "Brimtone/Platform/SystemFormat.hpp"
#include "Brimtone/Updates/RestartList.hpp"
#include "Brimtone/Updates/Updater.hpp"
#include "Brimtone/Platform/QtText.hpp"

#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVariantAnimation>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace brimtone {

namespace {

using Kind = UpdatePhase::Kind;

constexpr double cardCornerRadius = 16.0;
// Side of the square icon cell: IconView fixes itself to it and centres the spinner and the
// symbols inside it.
constexpr int iconSide = 30;
constexpr int spinnerSize = 16;
constexpr int symbolSize = 20;
// In pixels, like the sidebar's rows above the card.
constexpr double titleSize = Typeface::TextSize::callout;
constexpr double detailSize = Typeface::TextSize::caption;
constexpr double buttonSize = 11;  // the small control size

// Formats a byte count for the download detail through the platform's file-size formatting.
QString bytes(std::uint64_t count) { return SystemFormat::fileBytes(qint64(count)); }

// True only when the phase carries a release whose notes list at least one change; this sets both
// the What's New link and the clickable card.
bool hasChanges(const UpdatePhase& phase) { return phase.release() && !phase.release()->notes.changes.empty(); }

}  // namespace

// Each phase kind yields a fixed shape. The version reads an empty string when the phase has no
// release.
std::optional<UpdateCard> UpdateCard::from(const UpdatePhase& phase, const QString& runningVersion) {
    const Icon app{Icon::Kind::app, {}, {}};
    const Icon spinner{Icon::Kind::spinner, {}, {}};
    const QString version = phase.release() ? phase.release()->version : QString();
    switch (phase.kind) {
    case Kind::idle: return std::nullopt;
    // A failure shows the engine's own title and detail under a caution symbol, with no button.
    case Kind::failed:
        return UpdateCard{{Icon::Kind::symbol, QStringLiteral("exclamationmark.triangle.fill"), Brand::caution()},
                          phase.title,
                          phase.detail,
                          std::nullopt,
                          false,
                          std::nullopt};
    // An information-only release offers Learn More instead of Update. The notes flag is set only
    // when the release lists changes.
    case Kind::available:
        return UpdateCard{app,
                          QStringLiteral("Brimtone ") + version,
                          QStringLiteral("A new version is available"),
                          std::nullopt,
                          hasChanges(phase),
                          phase.release()->isInformationOnly() ? Action::learnMore : Action::update};
    case Kind::downloading: {
        // A total of 0 means the size is not yet known. The detail then says Starting… and the
        // line sits at 0. With a known total, 5 MB of 20 MB gives 0.25.
        const bool known = phase.total > 0;
        return UpdateCard{
            app,
            QStringLiteral("Downloading ") + version,
            known ? bytes(phase.received) + QStringLiteral(" of ") + bytes(phase.total) : QStringLiteral("Starting…"),
            known ? double(phase.received) / double(phase.total) : 0.0,
            false,
            std::nullopt};
    }
    // Keeps the downloading title and only pins the line full. Because the title and icon stay the
    // same, refresh runs no content fade here.
    case Kind::preparing:
        return UpdateCard{
            app, QStringLiteral("Downloading ") + version, QStringLiteral("Almost ready…"), 1.0, false, std::nullopt};
    case Kind::ready:
        return UpdateCard{app,
                          QStringLiteral("Brimtone ") + version,
                          QStringLiteral("Ready to install"),
                          std::nullopt,
                          hasChanges(phase),
                          Action::restart};
    // The spinner icon is drawn by IconView's child Spinner, not painted.
    case Kind::installing:
        return UpdateCard{spinner,
                          QStringLiteral("Installing ") + version + QStringLiteral("…"),
                          QStringLiteral("Brimtone will reopen"),
                          std::nullopt,
                          false,
                          std::nullopt};
    // No detail, so the detail label is hidden.
    case Kind::checking:
        return UpdateCard{spinner,     QStringLiteral("Checking for updates…"), std::nullopt, std::nullopt, false,
                          std::nullopt};
    case Kind::upToDate:
        // The detail names the running build's version, which is passed in by the caller rather
        // than taken from the phase.
        return UpdateCard{{Icon::Kind::symbol, QStringLiteral("checkmark.circle.fill"), Brand::good()},
                          QStringLiteral("Brimtone is up to date"),
                          runningVersion + QStringLiteral(" is the newest version"),
                          std::nullopt,
                          false,
                          std::nullopt};
    }
    // Reached only for a kind value outside the listed enumerators.
    return std::nullopt;
}

QString UpdateCard::buttonTitle(Action action) {
    switch (action) {
    case Action::update: return QStringLiteral("Update");
    case Action::learnMore: return QStringLiteral("Learn More");
    case Action::restart: return QStringLiteral("Restart");
    }
    return {};
}

// Learn More gets an empty string, which leaves the button without a tooltip when refresh sets it.
QString UpdateCard::buttonHelp(Action action) {
    switch (action) {
    case Action::update: return QStringLiteral("Download the update");
    case Action::learnMore: return {};
    case Action::restart: return QStringLiteral("Install the update and reopen Brimtone with your files");
    }
    return {};
}

// --- the progress line ----------------------------------------------------------

ProgressLine::ProgressLine(QWidget* parent) : QWidget(parent) {
    // Stretches across the column but keeps the line's fixed height.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(int(height));
    setAccessibleName(QStringLiteral("Download"));
}

double ProgressLine::fillWidth(double width, double fraction) {
    // A 120-wide line at 0.5 fills 60. At 0.01 it would be 1.2, so it is raised to the 4-point
    // height and the capsule keeps its round ends. Fractions outside 0 to 1 are clamped first.
    return std::max(height, width * std::clamp(fraction, 0.0, 1.0));
}

void ProgressLine::setFraction(double fraction) {
    // An unchanged fraction returns early, so progress reports that don't move restart no
    // animation.
    if (fraction == fraction_) return;
    fraction_ = fraction;
    // The accessible value rounds down: 0.257 reads "25 percent".
    setAccessibleDescription(QString::number(int(std::clamp(fraction, 0.0, 1.0) * 100)) + QStringLiteral(" percent"));
    // The fill grows to the new fraction; at once under Reduce Motion.
    if (fill_) fill_->stop();
    // The spring starts from the fill now on screen, not from the last target. A step that arrives
    // mid-spring therefore carries on without a jump.
    const double from = shown_;
    fill_ = Motion::transition(this, Curve::springy(fillSpring.response, fillSpring.dampingFraction),
                               [this, from, fraction](double progress) {
                                   // The fraction is not clamped here; fillWidth clamps when
                                   // painting.
                                   shown_ = from + (fraction - from) * progress;
                                   update();
                               });
}

QSize ProgressLine::sizeHint() const { return {120, int(height)}; }

void ProgressLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The track spans the full width; the fill is drawn over it from the springing shown_ value.
    const QRectF track(0, 0, width(), height);
    painter.setBrush(Theme::primary(0.1));
    painter.drawPath(capsule(track));
    painter.setBrush(Brand::accent());
    painter.drawPath(capsule(QRectF(0, 0, fillWidth(width(), shown_), height)));
}

// --- the card ---------------------------------------------------------------------

// One line where the card is wide enough, else wrapped onto the next: a
// failure's title and detail are read whole at the sidebar's width.
class ElidedLabel final : public QLabel {
public:
    // Word wrap lets a long title or detail take extra lines instead of widening the card.
    explicit ElidedLabel(QWidget* parent) : QLabel(parent) { setWordWrap(true); }
    void setFullText(const QString& text) {
        // The tooltip carries the same text as plain text, so a wrapped line can still be read
        // whole.
        setToolTip(plainToolTip(text));
        setText(text);
    }
    // Zero width and one line of height let the Ignored policy squeeze the label without forcing
    // the card wider.
    QSize minimumSizeHint() const override { return {0, fontMetrics().height()}; }
};

class IconView final : public QWidget {
public:
    // The spinner is a child centred in the cell, hidden until an icon of spinner kind arrives.
    explicit IconView(QWidget* parent) : QWidget(parent), spinner_(new Spinner(spinnerSize, this)) {
        setFixedSize(iconSide, iconSide);
        spinner_->move((iconSide - spinner_->sizeHint().width()) / 2, (iconSide - spinner_->sizeHint().height()) / 2);
        spinner_->hide();
    }
    void setIcon(const UpdateCard::Icon& icon) {
        icon_ = icon;
        spinner_->setVisible(icon.kind == UpdateCard::Icon::Kind::spinner);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // A spinner icon paints nothing here; the child Spinner draws it.
        if (icon_.kind == UpdateCard::Icon::Kind::symbol) {
            const double inset = (iconSide - symbolSize) / 2.0;
            Symbols::paint(painter, QRectF(inset, inset, symbolSize, symbolSize), icon_.symbol, icon_.color);
        } else if (icon_.kind == UpdateCard::Icon::Kind::app) {
            // The app pixmap is fetched at the device pixel ratio so it stays sharp on
            // high-density screens.
            painter.drawPixmap(QRect(0, 0, iconSide, iconSide), AppIcon::pixmap(iconSide, devicePixelRatioF()));
        }
    }

private:
    UpdateCard::Icon icon_;
    Spinner* spinner_;
};

UpdateBar::UpdateBar(Updater& updater, RestartList& files, QWidget* parent)
    : QWidget(parent), updater_(updater), files_(files) {
    // Qt then generates hover events and repaints the card as the pointer enters and leaves it.
    setAttribute(Qt::WA_Hover);
    // Grid layout: the icon goes in column 0 and the text in column 1. The button goes in column
    // 2, or in row 1 under the text when placeAction moves it.
    grid_ = new QGridLayout(this);
    grid_->setContentsMargins(12, 10, 12, 10);
    grid_->setHorizontalSpacing(10);
    grid_->setVerticalSpacing(8);

    icon_ = new IconView(this);
    grid_->addWidget(icon_, 0, 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout;
    column->setSpacing(3);
    title_ = new ElidedLabel(this);
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(Typeface::font(titleSize, QFont::DemiBold));
    // The Ignored horizontal policy lets the title shrink below its text width, so it wraps rather
    // than pushing the card wider.
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Minimum);
    progress_ = new ProgressLine(this);
    progress_->setContentsMargins(0, 2, 0, 2);
    notesLink_ = new QPushButton(QStringLiteral("What’s New"), this);
    notesLink_->setFlat(true);
    notesLink_->setCursor(Qt::PointingHandCursor);
    notesLink_->setFont(Typeface::font(detailSize));
    // Styled as a borderless accent-coloured text link rather than a button.
    notesLink_->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 0; text-align: left; }")
                                  .arg(Brand::accent().name()));
    detail_ = new ElidedLabel(this);
    detail_->setTextFormat(Qt::PlainText);
    detail_->setFont(Typeface::font(detailSize));
    detail_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Minimum);
    // Only the detail uses the secondary text colour; the title keeps the palette's default.
    QPalette secondary = detail_->palette();
    secondary.setColor(QPalette::WindowText, Theme::secondary());
    detail_->setPalette(secondary);
    // The stretches before and after centre the text column vertically beside the icon.
    column->addStretch(1);
    column->addWidget(title_);
    column->addWidget(progress_);
    column->addWidget(notesLink_, 0, Qt::AlignLeft);
    column->addWidget(detail_);
    column->addStretch(1);
    grid_->addLayout(column, 0, 1);
    grid_->setColumnStretch(1, 1);

    action_ = new QPushButton(this);
    action_->setFont(Typeface::font(buttonSize, QFont::Medium));
    grid_->addWidget(action_, 0, 2, Qt::AlignVCenter);

    // The link opens What's New directly. Clicks elsewhere on a card with notes are handled in
    // mouseReleaseEvent.
    connect(notesLink_, &QPushButton::clicked, &updater_, &Updater::showWhatsNew);
    connect(action_, &QPushButton::clicked, this, &UpdateBar::act);
    // Every phase change rebuilds the card.
    connect(&updater_, &Updater::phaseChanged, this, &UpdateBar::refresh);
    // Starts hidden with presented_ false. The first refresh's present(true) then runs the
    // entrance, while an idle engine leaves the bar hidden.
    hide();  // until there is a card
    refresh();
}

QLabel* UpdateBar::titleLabel() const { return title_; }

void UpdateBar::refresh() {
    // Copied before replacement so the old and new title and icon can be compared.
    const std::optional<UpdateCard> before = card_;
    card_ = UpdateCard::from(updater_.phase(), BuildInfo::current().shortVersion());
    // A new phase (another title or icon), not a step of the same one.
    const bool changedOnShow =
        presented_ && before && card_ && (before->title != card_->title || before->icon != card_->icon);
    // Runs before the early return so an idle phase animates the card away.
    present(card_.has_value());
    if (!card_) return;
    if (changedOnShow) fadeInContent();
    icon_->setIcon(card_->icon);
    title_->setFullText(card_->title);
    progress_->setVisible(card_->progress.has_value());
    // A card without progress resets the target to 0, so the next download's line springs up from
    // empty.
    progress_->setFraction(card_->progress.value_or(0));
    // The link and the detail never show together; a card with notes hides its detail.
    notesLink_->setVisible(card_->notes);
    detail_->setVisible(!card_->notes && card_->detail);
    detail_->setFullText(card_->detail.value_or(QString()));
    action_->setVisible(card_->action.has_value());
    if (card_->action) {
        action_->setText(UpdateCard::buttonTitle(*card_->action));
        action_->setToolTip(UpdateCard::buttonHelp(*card_->action));
        // Learn More gets the plain glass style; Update and Restart get the prominent one.
        if (*card_->action == UpdateCard::Action::learnMore) {
            glassButtonStyle(action_);
        } else {
            glassProminentButtonStyle(action_);
        }
    }
    // The hand cursor marks the same condition that makes mouseReleaseEvent open What's New.
    setCursor(card_->notes ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Placement depends on the new title's width, so it is checked after the text is set.
    placeAction();
    update();
}

void UpdateBar::placeAction() {
    // The title and the detail are read whole where the button leaves room
    // for them; otherwise the button moves under the text.
    bool below = false;
    if (card_ && card_->action) {
        const QMargins margins = grid_->contentsMargins();
        // Measures the unwrapped widths. One extra pixel guards against rounding, and the detail
        // counts only when it is shown.
        int text = title_->fontMetrics().horizontalAdvance(card_->title) + 1;
        if (card_->detail && !card_->notes)
            text = std::max(text, detail_->fontMetrics().horizontalAdvance(*card_->detail) + 1);
        // The full single-row width is margins, icon, spacing, text, a 4 px gap, spacing, button
        // and margin. For example, 12+30+10+151+4+10+60+12 = 289, so a card narrower than 289
        // moves the button below.
        const int row = margins.left() + iconSide + grid_->horizontalSpacing() + text + 4 + grid_->horizontalSpacing() +
                        action_->sizeHint().width() + margins.right();
        below = row > width();
    }
    // Returns early when the placement is unchanged, so resizing doesn't rebuild the grid each
    // time.
    if (below == actionBelow_) return;
    actionBelow_ = below;
    grid_->removeWidget(action_);
    // Below puts the button in row 1 under the text column, right-aligned.
    if (below) grid_->addWidget(action_, 1, 1, Qt::AlignRight);
    else grid_->addWidget(action_, 0, 2, Qt::AlignVCenter);
}

void UpdateBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A width change can cross the point where the button fits beside the text.
    placeAction();
}

void UpdateBar::fadeInContent() {
    // A new phase's words and icon fade in where the old ones stood; a
    // download's progress steps do not, their line springs on its own.
    for (QWidget* part :
         {static_cast<QWidget*>(title_), static_cast<QWidget*>(detail_), static_cast<QWidget*>(icon_)}) {
        // The next phase may come while this one still fades in: its effect
        // replaces (and deletes) this one, whose animation runs on to its end
        // and must then touch neither effect.
        QPointer<QGraphicsOpacityEffect> fade = new QGraphicsOpacityEffect(part);
        fade->setOpacity(0);
        part->setGraphicsEffect(fade);
        QVariantAnimation* animation = Motion::transition(
            part, Curve::springy(contentSpring.response, contentSpring.dampingFraction), [fade](double progress) {
                // The callback can outlive the effect it fades, so it checks the QPointer first.
                if (fade) fade->setOpacity(std::clamp(progress, 0.0, 1.0));
            });
        if (animation)
            connect(animation, &QVariantAnimation::finished, part, [part, fade] {
                if (fade) part->setGraphicsEffect(nullptr);
            });
        else part->setGraphicsEffect(nullptr);
    }
}

void UpdateBar::present(bool shown) {
    // Repeated calls with the same state do nothing, so only real show and hide changes animate.
    if (shown == presented_) return;
    presented_ = shown;
    // Stops any arrival or departure still running before starting the opposite one.
    if (presence_) presence_->stop();
    // Shown before animating in; on leaving, hiding waits for settle.
    if (shown) show();
    auto* effect = new EntranceEffect(this);
    setGraphicsEffect(effect);
    const bool slides = !Motion::reduceMotion();
    presence_ = Motion::transition(this, Curve::springy(presenceSpring.response, presenceSpring.dampingFraction),
                                   [this, effect, shown, slides](double progress) {
                                       // p runs from 0 to 1 on arrival and from 1 to 0 on leaving.
                                       const double p = shown ? progress : 1 - progress;
                                       // Opacity follows p, and the card is lowered by (1 - p)
                                       // times its height. At half way on a 60-tall card it sits
                                       // 30 px down. Under Reduce Motion it only fades.
                                       effect->setLook({std::clamp(p, 0.0, 1.0), slides ? (1 - p) * height() : 0.0});
                                   });
    // Removes the effect once the motion ends and hides the widget only if it was leaving.
    const auto settle = [this, shown] {
        setGraphicsEffect(nullptr);
        if (!shown) hide();
    };
    // With no animation returned, the card reaches its end state at once.
    if (presence_) connect(presence_, &QVariantAnimation::finished, this, settle);
    else settle();
}

void UpdateBar::act() {
    if (!card_ || !card_->action) return;
    // Update and Learn More both go to updater_.download(); only Restart takes the path below.
    if (*card_->action != UpdateCard::Action::restart) return updater_.download();
    // The list is written for one restore only when the engine will restart.
    if (!updater_.canRestartToUpdate()) return;
    // The file list is saved before the restart call.
    files_.saveForRestart();
    updater_.restartToUpdate();
}

void UpdateBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The card's glass background is a 16-radius rounded rectangle over the whole widget.
    paintGlassSurface(painter, roundedRect(QRectF(rect()), cardCornerRadius));
}

void UpdateBar::mouseReleaseEvent(QMouseEvent* event) {
    // Only a left-button release still inside the card opens What's New, so dragging off first
    // cancels. Clicks on the link and the action button are taken by those buttons.
    if (event->button() == Qt::LeftButton && card_ && card_->notes && rect().contains(event->position().toPoint()))
        updater_.showWhatsNew();
    QWidget::mouseReleaseEvent(event);
}

}  // namespace brimtone
