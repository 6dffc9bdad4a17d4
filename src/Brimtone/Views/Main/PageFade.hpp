#pragma once
// The change of page in the main window's detail column: the page that
// leaves fades out over 0.09 s (ease-out) while the one that comes fades in
// with a spring of 0.24 s, after the old one has gone when the pages swap
// (a one-file page, the summary, the welcome page), at once for the table.
// A cover over the column paints the old page's picture and the window's
// background over the new page, thinning both as the springs run; it takes
// no clicks and no drops, and under instant motion it never shows.

#include <QPixmap>
#include <QPointer>
#include <QWidget>

class QVariantAnimation;

namespace brimtone {

class PageFade : public QWidget {
    Q_OBJECT
public:
    enum class Entry { swap, table, none };
    static constexpr double leaveSeconds = 0.09;
    static constexpr double enterResponse = 0.24;

    explicit PageFade(QWidget* column);
    // Call before the column shows its new page: `leaving` is the picture
    // of the page that goes.
    void start(const QPixmap& leaving, Entry entry);
    bool running() const { return !isHidden(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void finishIfDone();

    QWidget* column_;
    QPixmap leaving_;
    double leaveOpacity_ = 0;  // of the old page's picture
    double cover_ = 0;         // of the background over the new page
    QPointer<QVariantAnimation> leave_, enter_;
};

}  // namespace brimtone
