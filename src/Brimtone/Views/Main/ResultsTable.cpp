/*
 * Shows the library's shown tracks as a table, under a strip that holds the count, Show All, the
 * sort menu, Export CSV and the clear button. TrackRowsModel supplies the rows through a callback
 * to the model, and ResultCellDelegate paints the name, Camelot and delivery cells itself. The
 * name column fills whatever width the other columns leave, and every other column has a minimum
 * enforced here. Column order and hidden columns are saved to the app settings on each change and
 * restored at construction. Changes to the library, the query, the sort and the delivery
 * preference all lead to refresh, which reloads the rows and updates the header strip.
 */
#include "Brimtone/Views/Main/ResultsTable.hpp"

#include "Brimtone/Commands/CommandTable.hpp"
#include "Brimtone/Design/Controls.hpp"
#include "Brimtone/Design/Painters.hpp"
#include "Brimtone/Design/Symbols.hpp"
#include "Brimtone/Design/Theme.hpp"
#include "Brimtone/Model/AppModel.hpp"
#include "Brimtone/Model/Preferences.hpp"
#include "Brimtone/Model/Track.hpp"
#include "Brimtone/Platform/AppSettings.hpp"
#include "Brimtone/Views/Main/TrackViews.hpp"
#include "BrimtoneCore/AnalysisResult.hpp"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSettings>
#include <QStyleOptionHeader>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace brimtone {

namespace {
// True when any track has finished analysis. Export is enabled only then, so an empty library or
// one that is still analysing gives false.
bool anyResult(const Library& library) {
    const auto& tracks = library.tracks();
    return std::any_of(tracks.begin(), tracks.end(), [](const auto& t) { return t->template is<Track::Done>(); });
}

// Widths in pixels: a column starts at its ideal width, and the user can
// make it narrower down to its minimum; the Camelot column's is fixed. The
// name column takes what width the others leave.
struct ColumnWidths {
    // Indexed by the column's logical number, the same number as WindowTexts::ResultColumn.
    int minimum;
    int ideal;
};
// The format column starts as wide as its longest text in the table's font (idealWidth).
constexpr ColumnWidths columnWidths[WindowTexts::resultColumnCount] = {
    {120, 170}, {58, 58}, {72, 84},  {54, 64}, {72, 82}, {50, 58},
    {72, 82},   {44, 50}, {70, 132}, {60, 78}, {50, 58}, {44, 50},
};

// Only the listed columns can be sorted. The others, delivery among them, return none, so clicking
// their title does not sort. TableSort's added column has no table column, so no header shows its
// indicator.
std::optional<TableSort::Column> sortColumn(WindowTexts::ResultColumn column) {
    using R = WindowTexts::ResultColumn;
    using C = TableSort::Column;
    switch (column) {
    case R::name: return C::name;
    case R::camelot: return C::camelot;
    case R::key: return C::key;
    case R::bpm: return C::bpm;
    case R::loudness: return C::loudness;
    case R::range: return C::range;
    case R::truePeak: return C::truePeak;
    case R::length: return C::length;
    case R::format: return C::format;
    default: return std::nullopt;
    }
}
}  // namespace

// Paints three columns (name, Camelot and delivery) for rows that have a track; every other cell
// uses the default delegate.
void ResultCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    using WindowTexts::ResultColumn;
    const auto column = ResultColumn(index.column());
    auto* track = qobject_cast<Track*>(index.data(TrackRowsModel::trackRole).value<QObject*>());
    if (!track || (column != ResultColumn::name && column != ResultColumn::camelot && column != ResultColumn::delivery))
        return QStyledItemDelegate::paint(painter, option, index);
    // The style draws the row's background, selection and alternating colour with the text and
    // icon removed; this delegate then draws its own content on top.
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    background.text.clear();
    background.icon = {};
    option.widget->style()->drawControl(QStyle::CE_ItemViewItem, &background, painter, option.widget);
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    // The content stays 4 px in from each side of the cell.
    const QRect cell = option.rect.adjusted(4, 0, -4, 0);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // scaled is storage handed to readings; it lives until the end of paint, alongside the pointer
    // that readings returns.
    std::optional<AnalysisResult> scaled;
    const AnalysisResult* result = WindowTexts::readings(*track, scaled);
    switch (column) {
    case ResultColumn::name: {
        paintStatusSymbol(*painter, QRectF(cell.left(), cell.top(), 14, cell.height()), *track, 11);
        const bool done = track->is<Track::Done>();
        // A finished row's name starts at the cell's edge; any other row's name starts 22 px in,
        // past the 14 px status symbol.
        QRect text = cell.adjusted(done ? 0 : 22, 0, 0, 0);
        const QFont labelFont = Theme::font(9, QFont::DemiBold);
        // rowNameLine fits the name and the duplicate label into the text width; it returns what
        // to draw and how wide the name turned out.
        const RowNameLine line =
            rowNameLine(index.data(Qt::DisplayRole).toString(), index.data(TrackRowsModel::labelRole).toString(),
                        option.font, labelFont, text.width());
        painter->setFont(option.font);
        painter->setPen(selected ? option.palette.highlightedText().color() : Theme::primary());
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip, line.name);
        if (!line.label.isEmpty()) {
            painter->setFont(labelFont);
            painter->setPen(selected ? Theme::white(0.75) : Theme::secondary());
            // The label starts after the name's width, the gap and the capsule's padding.
            painter->drawText(QRectF(text).adjusted(line.nameWidth + labelGap + capsulePadding, 0, 0, 0),
                              Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip, line.label);
        }
        break;
    }
    case ResultColumn::camelot:
        // A row with no key result leaves the Camelot cell blank.
        if (result && result->key) {
            const auto code = result->key->key.camelot();
            const QSizeF size = camelotBadgeSize(code);
            CamelotBadgeStyle style;
            style.highlighted = selected;
            // The badge is centred vertically: its top is the cell's middle minus half the badge's
            // height.
            paintCamelotBadge(*painter, QPointF(cell.left(), cell.center().y() - size.height() / 2), code, style);
        }
        break;
    case ResultColumn::delivery:
        if (result) {
            const QString verdict = index.data(Qt::DisplayRole).toString();
            // Only the exact text "Passes" counts as passing; any other verdict gets the warning
            // triangle and the caution colour.
            const bool passes = verdict == QStringLiteral("Passes");
            // Green and orange read poorly on the blue selection; there the
            // symbol's shape tells the verdict apart.
            const QColor color = selected ? option.palette.highlightedText().color()
                                 : passes ? Brand::good()
                                          : Brand::caution();
            // The 14 px symbol is centred vertically, and the verdict text starts 20 px in, next
            // to it.
            Symbols::paint(
                *painter, QRectF(cell.left(), cell.center().y() - 7, 14, 14),
                passes ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("exclamationmark.triangle.fill"),
                color);
            painter->setFont(option.font);
            painter->setPen(color);
            painter->drawText(cell.adjusted(20, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, verdict);
        }
        break;
    default: break;
    }
    painter->restore();
}

// The rows model reads model.shownTracks() each time it reloads, so the search and the sort in
// force decide which rows appear.
ResultsTable::ResultsTable(AppModel& model, QWidget* parent)
    : QWidget(parent),
      model_(model),
      rows_(new TrackRowsModel([&model] { return model.shownTracks(); }, this)),
      view_(new QTableView),
      count_(new QLabel),
      showAll_(new QPushButton(QStringLiteral("Show All"))),
      sort_(new QToolButton),
      export_(new QPushButton(QStringLiteral("Export CSV"))),
      placeholder_(new QLabel) {
    setObjectName(QStringLiteral("resultsTable"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 8, 16, 8);
    header->setSpacing(8);
    count_->setFont(Theme::font(12, QFont::DemiBold));
    count_->setStyleSheet(QStringLiteral("color: %1").arg(Theme::secondary().name(QColor::HexArgb)));
    count_->setObjectName(QStringLiteral("tableCount"));
    header->addWidget(count_);
    showAll_->setFlat(true);
    showAll_->setStyleSheet(QStringLiteral("QPushButton { border: none; color: %1; }").arg(Brand::accent().name()));
    header->addWidget(showAll_);
    header->addStretch();
    sort_->setPopupMode(QToolButton::InstantPopup);
    sort_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    sort_->setAutoRaise(true);
    sort_->setToolTip(QStringLiteral("Sort the table. Clicking a column title sorts by it too."));
    header->addWidget(sort_);
    export_->setIcon(Symbols::icon(QStringLiteral("arrow.down.doc"), Theme::primary()));
    export_->setToolTip(
        tooltip(QStringLiteral("Save the table as a CSV in Downloads, as shown"), CommandId::exportCSVToDownloads));
    glassButtonStyle(export_);
    header->addWidget(export_);
    // The clear button is built from the model and takes a place in the header strip.
    header->addWidget(new ClearListButton(model));
    layout->addLayout(header);

    view_->setModel(rows_);
    view_->setItemDelegate(new ResultCellDelegate(view_));
    new SpinnerTicker(model.library(), view_);
    // Duplicate labels are read from the library each time they are asked for, not copied once.
    rows_->setLabels([&model] { return model.library().duplicateLabels(); });
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view_->setShowGrid(false);
    view_->setAlternatingRowColors(true);
    view_->verticalHeader()->hide();
    view_->verticalHeader()->setDefaultSectionSize(24);
    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    view_->setObjectName(QStringLiteral("resultsView"));
    // SelectionLink joins the library's selection to the view's selection; refresh calls pull so
    // the view keeps up after the rows change.
    selection_ = new SelectionLink(model.library(), *rows_, *view_);
    followTracks(model, *rows_, ViewMode::table);
    // When the rows model asks for a settle and resettle reports a change, the count is written
    // again.
    connect(rows_, &TrackRowsModel::settleWanted, this, [this] {
        if (selection_->resettle()) showCount();
    });
    QHeaderView* columns = view_->horizontalHeader();
    columns->setSectionsMovable(true);
    columns->setSectionsClickable(true);
    columns->setHighlightSections(false);
    columns->setContextMenuPolicy(Qt::CustomContextMenu);
    columns->setMinimumSectionSize(0);  // each column's own minimum holds, below
    // Until the user sizes it, the name gives way down to its minimum before
    // the table scrolls sideways: the other columns show their texts whole.
    nameWidth_ = minimumWidth(int(WindowTexts::ResultColumn::name));
    // Every column starts at its ideal width and with its default visibility; restoreColumns then
    // applies the saved order and hidden columns.
    for (int c = 0; c < WindowTexts::resultColumnCount; ++c) {
        columns->resizeSection(c, idealWidth(c));
        view_->setColumnHidden(c, !WindowTexts::shownByDefault(WindowTexts::ResultColumn(c)));
    }
    // The Camelot column can't be resized by the user.
    columns->setSectionResizeMode(int(WindowTexts::ResultColumn::camelot), QHeaderView::Fixed);
    // Stretching is off because fitName grows the name column to fill the view.
    columns->setStretchLastSection(false);
    // Viewport resizes go to eventFilter, which fits the name column again.
    view_->viewport()->installEventFilter(this);
    layout->addWidget(view_, 1);
    // The placeholder is a child of the viewport, so it sits over the empty rows; refresh sizes it
    // to the viewport.
    placeholder_->setParent(view_->viewport());
    placeholder_->setAlignment(Qt::AlignCenter);
    placeholder_->setTextFormat(Qt::PlainText);  // it quotes the search as typed
    placeholder_->setWordWrap(true);
    placeholder_->setStyleSheet(QStringLiteral("color: %1").arg(Theme::secondary().name(QColor::HexArgb)));
    // Restored before sectionMoved is connected, so the moves made while restoring are not saved
    // straight back.
    restoreColumns();

    // These connections are made after the first sizing, so the initial resizeSection calls don't
    // go through columnResized.
    connect(columns, &QHeaderView::sectionResized, this, &ResultsTable::columnResized);
    connect(columns, &QHeaderView::sectionClicked, this, &ResultsTable::headerClicked);
    connect(columns, &QHeaderView::sectionMoved, this, &ResultsTable::saveColumns);
    // The menu lists every column with a check for those shown. The name column's entry is
    // disabled, so it can't be hidden.
    connect(columns, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu menu;
        for (int c = 0; c < WindowTexts::resultColumnCount; ++c) {
            const auto column = WindowTexts::ResultColumn(c);
            QAction* action = menu.addAction(escapeMnemonics(WindowTexts::columnTitle(column)));
            action->setCheckable(true);
            action->setChecked(!view_->isColumnHidden(c));
            action->setEnabled(column != WindowTexts::ResultColumn::name);
            connect(action, &QAction::toggled, this, [this, column](bool on) { setColumnHidden(column, !on); });
        }
        // exec blocks until the menu closes. The actions are the menu's children and are destroyed
        // with it when the handler returns.
        menu.exec(view_->horizontalHeader()->mapToGlobal(at));
    });
    // Show All clears the search.
    connect(showAll_, &QPushButton::clicked, this, [this] { model_.setQuery({}); });
    connect(export_, &QPushButton::clicked, this, [this] { model_.exportCSVToDownloads(); });
    // A double-click on a row that isn't selected selects just that row; one inside a selection
    // keeps the whole selection. Either way the detail page opens.
    connect(view_, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        if (Track* track = rows_->track(index.row())) {
            if (!model_.library().selection().contains(track->id())) model_.library().setSelection({track->id()});
            model_.setMode(ViewMode::detail);
        }
    });
    connect(view_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QSet<QUuid> ids;
        // A right-click on a selected row acts on the shown selection; on an unselected row it
        // acts only on that row; on empty space the set stays empty.
        if (Track* track = rows_->track(view_->indexAt(at).row()))
            ids =
                model_.library().selection().contains(track->id()) ? model_.shownSelection() : QSet<QUuid>{track->id()};
        QMenu* menu = makeTrackMenu(model_, ids, this);
        // popup does not block, so the menu deletes itself on close.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(view_->viewport()->mapToGlobal(at));
    });
    // A change to the tracks reloads everything, labels included; a change to the query or the
    // sort only reloads the rows.
    connect(&model.library(), &Library::tracksChanged, this, [this] { refresh(true); });
    // The queue changes while analysis runs, so export becomes available once the first track is
    // done.
    connect(&model.library(), &Library::queueChanged, this,
            [this] { export_->setEnabled(anyResult(model_.library())); });
    connect(&model, &AppModel::queryChanged, this, [this] { refresh(false); });
    connect(&model, &AppModel::tableSortChanged, this, [this] { refresh(false); });
    // Only a change to the delivery spec affects the table; any other preference key is ignored.
    connect(&PreferenceChanges::shared(), &PreferenceChanges::changed, this, [this](const QString& key) {
        if (key == QLatin1String(Preferences::deliverySpecKey)) refresh();
    });
    refresh();
}

ResultsTable::~ResultsTable() = default;

QString ResultsTable::countText() const { return count_->text(); }

void ResultsTable::refresh(bool labelsToo) {
    // reload also reloads the duplicate labels; reloadRows reloads only the rows.
    if (labelsToo) rows_->reload();
    else rows_->reloadRows();
    // The delivery spec is set after the reload, from the current preference.
    rows_->setSpec(Preferences::deliverySpec());
    showCount();
    const bool searching = !model_.query().isEmpty();
    showAll_->setVisible(searching);
    // The placeholder quotes the query as typed; showCount decides whether it is shown.
    placeholder_->setText(
        QStringLiteral("No Results for \u201C%1\u201D\nCheck the spelling or try a new search.").arg(model_.query()));
    placeholder_->resize(view_->viewport()->size());
    export_->setEnabled(anyResult(model_.library()));
    refreshSort();
    // The view's selection is pulled from the library last, once the rows are in place.
    selection_->pull();
}

void ResultsTable::showCount() {
    const bool searching = !model_.query().isEmpty();
    // The count text depends on whether a search is active, and on the numbers of shown and total
    // tracks.
    count_->setText(WindowTexts::countText(searching, rows_->tracks().size(), model_.library().tracks().size()));
    // The placeholder appears only when a search matches nothing. An empty library with no search
    // shows no placeholder.
    placeholder_->setVisible(searching && rows_->tracks().empty());
}

// The sort button's menu is built again each time, so its checks match the current sort.
void ResultsTable::refreshSort() {
    const TableSort sort = model_.tableSort();
    sort_->setText(QStringLiteral("Sort: ") + title(sort.column));
    sort_->setIcon(
        Symbols::icon(sort.ascending ? QStringLiteral("arrow.up") : QStringLiteral("arrow.down"), Theme::primary()));
    auto* menu = new QMenu(sort_);
    menu->addSection(QStringLiteral("Sort By"));
    for (const auto column : TableSort::allColumns) {
        // Choosing a column keeps the current direction.
        QAction* action = menu->addAction(escapeMnemonics(title(column)), this, [this, column] {
            model_.setTableSort({column, model_.tableSort().ascending});
        });
        action->setCheckable(true);
        action->setChecked(column == sort.column);
    }
    menu->addSection(QStringLiteral("Order"));
    // Sorting by order added labels the directions by age: ascending is Oldest First.
    const bool byAdding = sort.column == TableSort::Column::added;
    for (const bool ascending : {true, false}) {
        const QString text = byAdding ? (ascending ? QStringLiteral("Oldest First") : QStringLiteral("Newest First"))
                                      : (ascending ? QStringLiteral("Ascending") : QStringLiteral("Descending"));
        QAction* action = menu->addAction(text, this, [this, ascending] {
            model_.setTableSort({model_.tableSort().column, ascending});
        });
        action->setCheckable(true);
        action->setChecked(ascending == sort.ascending);
    }
    // The old menu is released with deleteLater, which runs once control returns to the event
    // loop.
    if (QMenu* old = sort_->menu()) old->deleteLater();
    sort_->setMenu(menu);
    QHeaderView* columns = view_->horizontalHeader();
    // No header column stands for the order added, so the arrow is hidden then.
    columns->setSortIndicatorShown(!byAdding);
    // The arrow goes on whichever column maps to the current sort.
    for (int c = 0; c < WindowTexts::resultColumnCount; ++c)
        if (sortColumn(WindowTexts::ResultColumn(c)) == sort.column)
            columns->setSortIndicator(c, headerOrder(sort.ascending));
}

// The header's arrow points the way the sort button's does: up for
// ascending. Qt draws an ascending indicator as a down arrow on Linux, so
// the order handed to the header is the reverse; nothing reads it back.
Qt::SortOrder ResultsTable::headerOrder(bool ascending) { return ascending ? Qt::DescendingOrder : Qt::AscendingOrder; }

// A click on a column title sorts by that column. Example: sorted by BPM ascending, a click on BPM
// gives BPM descending, and a click on Key gives Key ascending.
void ResultsTable::headerClicked(int section) {
    const auto column = sortColumn(WindowTexts::ResultColumn(section));
    const TableSort current = model_.tableSort();
    // An unsortable column leaves the sort as it is; refreshSort puts back the arrow that the
    // header's click may have moved.
    if (!column) {
        refreshSort();  // the header shows the indicator where it was
        return;
    }
    model_.setTableSort(*column == current.column ? TableSort{current.column, !current.ascending}
                                                  : TableSort{*column, true});
    refreshSort();
}

// The name column is never hidden. After hiding or showing a column, the name column is fitted
// again to the width that changed, and the layout is saved.
void ResultsTable::setColumnHidden(WindowTexts::ResultColumn column, bool hidden) {
    if (column == WindowTexts::ResultColumn::name) return;
    view_->setColumnHidden(int(column), hidden);
    fitName();
    saveColumns();
}

// The Format column's texts are many and unlike ("Dolby Digital · 44.1 kHz",
// "FLAC · 24 · 176.4 kHz"): it starts wide enough for the longest of them in
// the font the cells are drawn in, inside the margins the cells keep.
int ResultsTable::idealWidth(int column) const {
    // A column's ideal width is never below its minimum, which may exceed the table's figure when
    // the title is long.
    const int ideal = std::max(columnWidths[column].ideal, minimumWidth(column));
    if (column != int(WindowTexts::ResultColumn::format)) return ideal;
    const QFontMetricsF metrics(view_->font());
    double widest = 0;
    for (const QString& text : WindowTexts::formatCellTexts())
        widest = std::max(widest, metrics.horizontalAdvance(text));
    // The cell's inner margin is the style's focus-frame margin plus 1, once on each side.
    const int margin = view_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view_) + 1;
    // Example: the widest text is 150.3 px and the margin is 3, so 151 + 1 + 6 = 158; that beats
    // the 132 ideal, so the column starts at 158.
    return std::max(ideal, int(std::ceil(widest)) + 1 + 2 * margin);
}

// Never narrower than its title with the sort arrow beside it, whichever
// column is sorted, so the titles stay whole and the widths still.
int ResultsTable::minimumWidth(int column) const {
    // Measures a header section holding the title with a sort arrow, as the style would size it.
    const QHeaderView* columns = view_->horizontalHeader();
    QStyleOptionHeader title;
    title.initFrom(columns);
    title.orientation = Qt::Horizontal;
    title.state |= QStyle::State_Horizontal;
    title.text = rows_->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    // The arrow is always counted, so a column's minimum doesn't change when the sort moves to it.
    title.sortIndicator = QStyleOptionHeader::SortDown;
    const int needed = columns->style()->sizeFromContents(QStyle::CT_HeaderSection, &title, QSize(), columns).width();
    // The larger of the table's minimum and the width the title needs.
    return std::max(columnWidths[column].minimum, needed);
}

// Enforces the minimums and keeps the name column filling the view after any resize.
void ResultsTable::columnResized(int column, int, int width) {
    QHeaderView* columns = view_->horizontalHeader();
    // fitName's own resizes and hidden columns are ignored; otherwise the width fitName computed
    // would be recorded as the user's width.
    if (fitting_ || columns->isSectionHidden(column)) return;
    // The user's width for the name column is remembered, never below its minimum, and fitName may
    // still widen it.
    if (column == int(WindowTexts::ResultColumn::name)) {
        nameWidth_ = std::max(width, minimumWidth(column));
    } else if (width < minimumWidth(column)) {
        // Example: BPM dragged to 40 px with a 54 px minimum is set back to 54. That resize comes
        // back here and passes, and fitName runs then.
        columns->resizeSection(column, minimumWidth(column));  // comes back here
        return;
    }
    fitName();
}

// The name column is as wide as the user made it (at first its minimum), or
// as the room the other columns leave, whichever is wider.
void ResultsTable::fitName() {
    QHeaderView* columns = view_->horizontalHeader();
    const int name = int(WindowTexts::ResultColumn::name);
    // Only visible columns other than the name column count toward the width already used.
    int others = 0;
    for (int c = 0; c < WindowTexts::resultColumnCount; ++c)
        if (c != name && !columns->isSectionHidden(c)) others += columns->sectionSize(c);
    // fitting_ stops the resize below from coming back into columnResized as if the user had made
    // it.
    fitting_ = true;
    // Example: a 900 px viewport with 640 px used by the other columns and a remembered width of
    // 120 gives the name column 260. If the others use 850, it gets 120 and the table scrolls
    // sideways.
    columns->resizeSection(name, std::max(nameWidth_, view_->viewport()->width() - others));
    fitting_ = false;
}

bool ResultsTable::eventFilter(QObject* watched, QEvent* event) {
    // The event is never consumed; the resize still goes on to the viewport.
    if (watched == view_->viewport() && event->type() == QEvent::Resize) fitName();
    return QWidget::eventFilter(watched, event);
}

// Stored as the column ids in their shown order, a hidden one with a "-" before it.
void ResultsTable::saveColumns() const {
    QStringList stored;
    const QHeaderView* columns = view_->horizontalHeader();
    // Saves in visual order, so a column the user dragged is stored at its new position. Example:
    // name, -bpm, key.
    for (int visual = 0; visual < WindowTexts::resultColumnCount; ++visual) {
        const int logical = columns->logicalIndex(visual);
        const QString id = WindowTexts::columnId(WindowTexts::ResultColumn(logical));
        stored << (view_->isColumnHidden(logical) ? QStringLiteral("-") + id : id);
    }
    // The whole list is written under columnsKey in one settings change.
    AppSettings::change([&](QSettings& settings) { settings.setValue(QLatin1String(columnsKey), stored); });
}

void ResultsTable::restoreColumns() {
    // With nothing stored the list is empty, and the defaults from the constructor stay.
    const QStringList stored = AppSettings::shared().value(QLatin1String(columnsKey)).toStringList();
    QHeaderView* columns = view_->horizontalHeader();
    int visual = 0;
    // Each known id, in the stored order, is moved to the next visual slot. Columns not listed
    // keep their default visibility and end up after the listed ones.
    for (const QString& entry : stored) {
        const bool hidden = entry.startsWith(QLatin1Char('-'));
        const QString id = hidden ? entry.mid(1) : entry;
        for (int c = 0; c < WindowTexts::resultColumnCount; ++c) {
            const auto column = WindowTexts::ResultColumn(c);
            // An unknown id matches no column and takes no slot.
            if (WindowTexts::columnId(column) != id) continue;
            columns->moveSection(columns->visualIndex(c), visual++);
            // A stored "-name" is ignored for hiding, so the name column always shows.
            view_->setColumnHidden(c, hidden && column != WindowTexts::ResultColumn::name);
        }
    }
}

}  // namespace brimtone
