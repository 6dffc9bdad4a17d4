/*
 * Shows and hides the two capsules at the foot of the detail column. NoticeCapsule moves each one:
 * arrive and leave call travel, which runs a spring from one progress value to another, and
 * setLook turns each step into the capsule's opacity and its rise, signalling riseChanged so the
 * window can place it. NoticeBanner follows the library's notice and its file, starting a
 * scheduled wait that clears the notice. CrashPrompt follows the crash watcher's pending report;
 * its send button opens feedback with that report and dismisses it.
 */
#include "Brimtone/Views/Main/Notices.hpp"

#include "Brimtone/Design/Controls.hpp"
#include "Brimtone/Design/Motion.hpp"
#include "Brimtone/Design/Painters.hpp"
#include "Brimtone/Design/Symbols.hpp"
#include "Brimtone/Design/Theme.hpp"
#include "Brimtone/Diagnostics/CrashWatch.hpp"
#include "Brimtone/Model/AppModel.hpp"
#include "Brimtone/Model/Library.hpp"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVariantAnimation>

#include <algorithm>

namespace brimtone {

namespace {
// A flat button with no border, in the accent colour, drawn like a link; escapeMnemonics is
// applied to the title before it is shown.
QPushButton* linkButton(const QString& title) {
    auto* button = new QPushButton(escapeMnemonics(title));
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; color: %1; }").arg(Brand::accent().name()));
    return button;
}

// The two capsules share these margins, spacing and font; only the right margin differs (16 for
// the banner, 12 for the crash prompt, whose last item is the close button).
QHBoxLayout* capsuleLayout(QWidget* widget, int right) {
    auto* layout = new QHBoxLayout(widget);
    // The left margin is fixed at 16, and the caller passes the right one.
    layout->setContentsMargins(16, 10, right, 10);
    layout->setSpacing(8);
    widget->setFont(Theme::font(13));
    return layout;
}
}  // namespace

// Starts hidden, so the first arrive takes the path for a hidden capsule and rises in from the
// foot.
NoticeCapsule::NoticeCapsule(QWidget* parent) : QWidget(parent) {
    hide();  // until there is something to say
}

void NoticeCapsule::arrive() {
    // A capsule already on screen and not leaving needs nothing; one that is leaving turns back.
    if (!isHidden() && !leaving_) return;
    // One that is leaving starts back from the rise it has reached, and a hidden one starts from
    // 0.
    const double from = isHidden() ? 0.0 : rise_;
    leaving_ = false;
    // leaving_ is cleared first. This sets the rise to 0 (to 1 under Reduce Motion) and signals
    // it, so the window places the capsule before show paints it.
    if (isHidden()) setLook(0.0, !Motion::reduceMotion());  // placed below the foot before it shows
    show();
    travel(from, 1.0);
}

// Does nothing if the capsule is hidden or already leaving; a second leave would restart the fall
// from where it is.
void NoticeCapsule::leave() {
    if (isHidden() || leaving_) return;
    leaving_ = true;
    travel(rise_, 0.0);
}

// Moves the progress from `from` to `to`. Progress drives the opacity and, unless Reduce Motion is
// on, the rise. When the progress reaches 0 the capsule is hidden.
void NoticeCapsule::travel(double from, double to) {
    // The previous motion is stopped first, so two springs never write the look at once; the new
    // one continues from `from`.
    if (motion_) motion_->stop();  // a stopped motion is deleted without applying its end
    const bool moves = !Motion::reduceMotion();
    // Nothing to watch in a window not on screen: it is where it goes at once.
    QWidget* column = parentWidget();
    // When the column isn't visible, the end state is applied at once and no effect or animation
    // is made.
    const bool seen = column && column->isVisible();
    // The end step applies the final look and removes the opacity effect. If the target is 0, it
    // also hides the capsule and resets the rise to 1 without signalling; the next arrive sets it
    // to 0 again.
    const auto arrived = [this, to, moves] {
        setLook(to, moves);
        // setGraphicsEffect(nullptr) deletes the effect, and the QPointer fade_ becomes null, so
        // the next travel makes a new one.
        if (fade_) setGraphicsEffect(nullptr);  // deletes it
        if (to == 0.0) {
            leaving_ = false;
            hide();
            // This sets rise_ directly, not through setLook, so riseChanged is not emitted for a
            // capsule that is already hidden.
            rise_ = 1.0;
        }
    };
    if (!seen) return arrived();
    // A capsule turning back keeps its existing effect at its current opacity; only a new effect
    // starts at `from`.
    if (!fade_) {
        fade_ = new QGraphicsOpacityEffect(this);
        fade_->setOpacity(from);
        setGraphicsEffect(fade_);
    }
    // The spring runs with no delay; its callback gets a progress value, and 1 or more ends the
    // trip.
    motion_ = Motion::animate(this, Curve::springy(response, 1.0), 0, [this, from, to, moves, arrived](double p) {
        if (p >= 1.0) return arrived();
        // Progress is clamped to 0..1, so opacity and rise stay in range. Example: from 0.4 to 0.0
        // at p 0.5 gives a look of 0.2.
        setLook(from + (to - from) * std::clamp(p, 0.0, 1.0), moves);
    });
}

void NoticeCapsule::setLook(double progress, bool moves) {
    if (fade_) fade_->setOpacity(progress);
    // Under Reduce Motion the rise is held at 1, so the capsule stays in place and only fades.
    const double rise = moves ? progress : 1.0;
    // riseChanged is emitted only when the rise really changes, so fades under Reduce Motion don't
    // make the window place the capsule again.
    if (rise == rise_) return;
    rise_ = rise;
    emit riseChanged();
}

// Wrapping is switched off first, so sizeHint gives the one-line width. Example: a hint of 520 px
// with 400 px of room wraps to 400 px wide and the height that the layout needs at 400.
void NoticeCapsule::fitWithin(int room) {
    // One resize at most: the window places the capsules again on each of them.
    if (wrapping_) wrapping_->setWordWrap(false);
    QSize size = sizeHint();
    if (wrapping_ && layout() && size.width() > room) {
        wrapping_->setWordWrap(true);
        size = QSize(room, layout()->totalHeightForWidth(room));
    }
    resize(size);
}

void NoticeCapsule::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the antialiased glass outline inside the widget's rect instead of
    // cut off at its edge.
    paintGlassSurface(painter, capsule(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5)));
}

// Builds the symbol, text and reveal row. It then subscribes to both library signals and refreshes
// once, so a notice already set shows at once.
NoticeBanner::NoticeBanner(Library& library, Scheduler& scheduler, Reveal reveal, QWidget* parent)
    : NoticeCapsule(parent),
      library_(library),
      scheduler_(scheduler),
      revealFile_(std::move(reveal)),
      symbol_(new QLabel),
      text_(new QLabel),
      reveal_(linkButton(QStringLiteral("Show in Folder"))) {
    setObjectName(QStringLiteral("noticeBanner"));
    auto* layout = capsuleLayout(this, 16);
    // Plain text, so file names and system messages are shown as typed and never read as markup.
    text_->setTextFormat(Qt::PlainText);  // notices name files and quote the system's messages
    setWrappingText(text_);
    layout->addWidget(symbol_);
    layout->addWidget(text_);
    layout->addWidget(reveal_);
    // The reveal button does nothing unless there is still a notice file and a reveal callback.
    connect(reveal_, &QPushButton::clicked, this, [this] {
        if (library_.noticeFile() && revealFile_) revealFile_(*library_.noticeFile());
    });
    // The text and the file each change on their own, so either signal builds the whole banner
    // again.
    connect(&library_, &Library::noticeChanged, this, &NoticeBanner::refresh);
    connect(&library_, &Library::noticeFileChanged, this, &NoticeBanner::refresh);
    refresh();
}

NoticeBanner::~NoticeBanner() = default;

// This is an empty string as soon as the notice is cleared, even while the capsule is still
// sinking with the old words on it.
QString NoticeBanner::text() const { return library_.notice().value_or(QString()); }

void NoticeBanner::refresh() {
    const auto& notice = library_.notice();
    // With no notice, the wait and its key are dropped, so the next notice starts a fresh wait
    // even if it repeats the last one.
    if (!notice) {
        wait_.reset();
        waitingFor_.reset();
        leave();  // with the last text on it
        return;
    }
    // A notice with a file shows a checkmark and the reveal button; one without a file shows an
    // info symbol and no button.
    const bool hasFile = library_.noticeFile().has_value();
    symbol_->setPixmap(Symbols::pixmap(hasFile ? QStringLiteral("checkmark.circle") : QStringLiteral("info.circle"), 15,
                                       Theme::primary(), devicePixelRatioF()));
    text_->setText(*notice);
    reveal_->setVisible(hasFile);
    // The same notice set again keeps its running wait; a new one starts its own.
    const std::pair<QString, bool> key{*notice, hasFile};
    // The key is the text together with the file flag. Example: "Saved" with a file set again
    // keeps its 7 s wait; "Saved" without a file starts a new 4 s wait.
    if (waitingFor_ != key) {
        waitingFor_ = key;
        // When the wait ends it clears the library's notice. That comes back here through
        // noticeChanged, and the capsule leaves.
        wait_ = scheduler_.after(hasFile ? fileWait : plainWait, [this] { library_.setNotice(std::nullopt); });
    }
    // Sized to the new text before it arrives, so the window places the capsule at its new size.
    adjustSize();
    arrive();
}

// Builds the ladybug, text, send and close row, and follows the crash watcher's pending report
// from the start.
CrashPrompt::CrashPrompt(AppModel& model, CrashWatch& crashes, QWidget* parent)
    : NoticeCapsule(parent),
      model_(model),
      crashes_(crashes),
      text_(new QLabel),
      send_(linkButton(QStringLiteral("Send Report\u2026"))),
      notNow_(new QPushButton) {
    setObjectName(QStringLiteral("crashPrompt"));
    auto* layout = capsuleLayout(this, 12);
    text_->setTextFormat(Qt::PlainText);  // the crash's own words
    setWrappingText(text_);
    auto* symbol = new QLabel;
    symbol->setPixmap(Symbols::pixmap(QStringLiteral("ladybug"), 15, Theme::secondary(), devicePixelRatioF()));
    layout->addWidget(symbol);
    layout->addWidget(text_);
    layout->addWidget(send_);
    notNow_->setIcon(Symbols::icon(QStringLiteral("xmark"), Theme::secondary()));
    notNow_->setFlat(true);
    notNow_->setToolTip(QStringLiteral("Not now: Brimtone won\u2019t bring this crash up again"));
    notNow_->setAccessibleName(QStringLiteral("Not Now"));
    layout->addWidget(notNow_);
    // Send does something only if a report is still pending. It opens feedback as a problem with
    // that report, then dismisses the report, which hides the prompt through pendingChanged.
    connect(send_, &QPushButton::clicked, this, [this] {
        if (const auto report = crashes_.pending()) {
            model_.openFeedback(FeedbackKind::problem, *report);
            crashes_.dismiss();
        }
    });
    // Not Now goes straight to dismiss, with no feedback.
    connect(notNow_, &QPushButton::clicked, &crashes_, &CrashWatch::dismiss);
    connect(&crashes_, &CrashWatch::pendingChanged, this, &CrashPrompt::refresh);
    refresh();
}

// Unlike the banner, this reads the label, so the last headline is still returned while the prompt
// is leaving.
QString CrashPrompt::text() const { return text_->text(); }

void CrashPrompt::refresh() {
    const auto& pending = crashes_.pending();
    if (!pending) {
        leave();  // with the last text on it
        return;
    }
    // The report's headline gets a full stop added after it.
    text_->setText(QString::fromStdString(pending->headline()) + QLatin1Char('.'));
    adjustSize();
    arrive();
}

}  // namespace brimtone
