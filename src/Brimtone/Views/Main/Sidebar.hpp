#pragma once
// The sidebar: the list of files with its count and clear-list button, the
// row painter, and the analysis progress card at its foot.

#include "Brimtone/Views/Main/TrackRowsModel.hpp"

#include "Brimtone/Platform/Throttle.hpp"

#include <QListView>
#include <QStyledItemDelegate>
#include <QWidget>

#include <chrono>

class QLabel;
class QProgressBar;
class QVBoxLayout;

namespace brimtone {

class AppModel;
class SelectionLink;
class Track;

class AnalysisProgress : public QWidget {
    Q_OBJECT
public:
    explicit AnalysisProgress(AppModel& model, QWidget* parent = nullptr);
    QString countText() const;

protected:
    void paintEvent(QPaintEvent*) override;

    static constexpr std::chrono::milliseconds refreshInterval{50};

private:
    void refresh();
    AppModel& model_;
    QLabel* count_;
    QProgressBar* bar_;
    Throttle refresh_;
};

// Paints one sidebar row: status, name with its duplicate label, subtitle,
// and the trailing Locate… link or folder button.
class TrackRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum class Hit { none, locate, reveal };
    using QStyledItemDelegate::QStyledItemDelegate;
    static Hit hitAt(const Track& track, const QRect& rowRect, const QPoint& point);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
};

class Sidebar : public QWidget {
    Q_OBJECT
public:
    explicit Sidebar(AppModel& model, QWidget* parent = nullptr);

    QListView* list() const { return list_; }
    TrackRowsModel* rows() const { return rows_; }
    QString countText() const;
    // A double-click on a row: Locate… for a missing file, else play or pause it.
    void primaryAction(Track& track);
    // Places a widget at the sidebar's foot, below the analysis progress.
    void addToFoot(QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh(bool labelsToo = true);
    void showCount();

    AppModel& model_;
    TrackRowsModel* rows_;
    QListView* list_;
    QLabel* count_;
    QWidget* header_;
    QWidget* placeholder_;
    AnalysisProgress* progress_;
    QVBoxLayout* foot_ = nullptr;
    SelectionLink* selection_;
};

}  // namespace brimtone
