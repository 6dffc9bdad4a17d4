/*
 * Makes the cross-fade between pages in the detail column. start takes a picture of the page that
 * is leaving and runs two animations: one thins that picture, the other thins a
 * background-coloured cover over the new page. Each step repaints and calls finishIfDone, which
 * hides the widget once both values have reached zero.
 */
#include "Brimtone/Views/Main/PageFade.hpp"

#include "Brimtone/Design/Motion.hpp"

#include <QApplication>
#include <QPainter>
#include <QVariantAnimation>

namespace brimtone {

PageFade::PageFade(QWidget* column) : QWidget(column), column_(column) {
    setObjectName(QStringLiteral("pageFade"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAcceptDrops(false);
    hide();
}

void PageFade::start(const QPixmap& leaving, Entry entry) {
    // With instant motion or a hidden column nothing is shown, and the new page appears at once.
    if (Motion::instant() || !column_->isVisible()) return;
    // Any running fade is stopped, so a quick second page change starts again at full cover.
    if (leave_) leave_->stop();
    if (enter_) enter_->stop();
    leaving_ = leaving;
    // With no picture the old page is skipped, and only the cover over the new page fades.
    leaveOpacity_ = leaving_.isNull() ? 0.0 : 1.0;
    cover_ = entry == Entry::none ? 0.0 : 1.0;
    // The widget covers the whole column and is raised above the new page, which was placed before
    // start.
    setGeometry(column_->rect());
    raise();
    show();
    leave_ = Motion::animate(this, Curve::easeOut(leaveSeconds), 0, [this](double progress) {
        leaveOpacity_ = leaving_.isNull() ? 0.0 : 1.0 - progress;
        update();
        finishIfDone();
    });
    if (entry == Entry::none) return;
    // For a swap the new page waits the 0.09 s of leaving; for the table it starts together with
    // the old page's fade.
    const double delay = entry == Entry::swap ? leaveSeconds : 0.0;
    enter_ = Motion::animate(this, Curve::springy(enterResponse, 1.0), delay, [this](double progress) {
        cover_ = std::clamp(1.0 - progress, 0.0, 1.0);
        update();
        finishIfDone();
    });
}

// Both must be zero. In a swap the cover stays at 1 after the leave ends, so the widget remains
// until the spring finishes.
void PageFade::finishIfDone() {
    if (leaveOpacity_ <= 0.0 && cover_ <= 0.0) {
        leaving_ = {};
        hide();
    }
}

void PageFade::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The cover is painted first, and the old picture on top of it, so the old page is shown above
    // the new one while both fade.
    if (cover_ > 0) {
        painter.setOpacity(cover_);
        painter.fillRect(rect(), QApplication::palette().window());
    }
    if (leaveOpacity_ > 0 && !leaving_.isNull()) {
        painter.setOpacity(leaveOpacity_);
        painter.drawPixmap(0, 0, leaving_);
    }
}

}  // namespace brimtone
