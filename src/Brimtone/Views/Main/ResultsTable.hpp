#pragma once
// The results table: every shown file as a row of readings, with its count,
// sort menu and CSV export above it, and the painter of its own cells.

#include "Brimtone/Views/Main/TrackRowsModel.hpp"

#include <QStyledItemDelegate>
#include <QWidget>

class QLabel;
class QPushButton;
class QTableView;
class QToolButton;

namespace brimtone {

class AppModel;
class SelectionLink;

// Paints the results table's own cells: the status and duplicate label
// beside a name, the Camelot badge, the delivery verdict with its symbol.
class ResultCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class ResultsTable : public QWidget {
    Q_OBJECT
public:
    static constexpr char columnsKey[] = "tableColumns";

    explicit ResultsTable(AppModel& model, QWidget* parent = nullptr);
    ~ResultsTable() override;

    QTableView* view() const { return view_; }
    TrackRowsModel* rows() const { return rows_; }
    QString countText() const;
    QPushButton* showAllButton() const { return showAll_; }
    QPushButton* exportButton() const { return export_; }
    QToolButton* sortButton() const { return sort_; }
    QLabel* placeholder() const { return placeholder_; }
    // A click on a column title: the sorted column turns round, another
    // sortable one sorts ascending, the others change nothing.
    void headerClicked(int section);
    void setColumnHidden(WindowTexts::ResultColumn column, bool hidden);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh(bool labelsToo = true);
    void showCount();
    void refreshSort();
    static Qt::SortOrder headerOrder(bool ascending);
    int minimumWidth(int column) const;
    int idealWidth(int column) const;
    void columnResized(int column, int oldWidth, int width);
    void fitName();
    void saveColumns() const;
    void restoreColumns();

    AppModel& model_;
    TrackRowsModel* rows_;
    QTableView* view_;
    QLabel* count_;
    QPushButton* showAll_;
    QToolButton* sort_;
    QPushButton* export_;
    QLabel* placeholder_;
    SelectionLink* selection_;
    int nameWidth_ = 0;  // as the user last made it
    bool fitting_ = false;
};

}  // namespace brimtone
