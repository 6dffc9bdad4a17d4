#pragma once
// The pages of the main window's detail column besides the one-file page:
// the welcome page with its drop area, the drop overlay and the selection
// summary. The results table has a file of its own.

#include "Brimtone/Views/Main/TrackRowsModel.hpp"

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QTimer;
class QVariantAnimation;

namespace brimtone {

class AppModel;

// Where the drop area's parts sit in a widget of `width`: the rounded area
// 2 in from the widget's edges, and in it, padded 44 above and below, the
// fan's frame, the title, the hint row and the format line. The widget is
// as high as `height`.
struct DropTargetLayout {
    QRectF area;
    QRectF fan;
    QRectF title;
    QRectF hint;
    QRectF formats;
    double height = 0;
};
DropTargetLayout dropTargetLayout(double width);

// The dashed drop area and its fan of file tiles; `targeted` while files
// are dragged over the window, when its dashes march.
class DropTarget : public QWidget {
    Q_OBJECT
public:
    explicit DropTarget(AppModel& model, QWidget* parent = nullptr);
    void setTargeted(bool targeted);
    bool targeted() const { return targeted_; }
    QString title() const;
    QSize sizeHint() const override;
    // The fan's spread and the area's scale as drawn now; they follow the
    // two flags with springs.
    double spread() const { return spread_; }
    double scale() const { return scale_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    // Moves the look towards the flags: with the targeted spring when the
    // targeted flag changed, else with the hover spring.
    void follow(bool targetedChanged);

    AppModel& model_;
    bool targeted_ = false;
    bool hovering_ = false;
    double phase_ = 0;
    double spread_ = 0;
    double scale_ = 1;
    QTimer* march_;
    QPointer<QVariantAnimation> look_, fan_;
};

void paintFileFan(QPainter& painter, QPointF centre, double spread);

class EmptyState : public QWidget {
    Q_OBJECT
public:
    explicit EmptyState(AppModel& model, QWidget* parent = nullptr);
    DropTarget* dropTarget() const { return target_; }

private:
    DropTarget* target_;
};

// Over a list that has files while files are dragged over the window; it
// takes no clicks and no drops, which pass to the window beneath.
class DropOverlay : public QWidget {
    Q_OBJECT
public:
    explicit DropOverlay(QWidget* parent = nullptr);
    double opacity() const { return opacity_; }
    void setOpacity(double opacity);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double opacity_ = 1.0;
};

class SelectionSummary : public QWidget {
    Q_OBJECT
public:
    explicit SelectionSummary(AppModel& model, QWidget* parent = nullptr);
    QString title() const;
    QString description() const;
    QPushButton* showTableButton() const { return showTable_; }

private:
    void refresh();
    AppModel& model_;
    QLabel* title_;
    QLabel* description_;
    QPushButton* showTable_;
};

}  // namespace brimtone
