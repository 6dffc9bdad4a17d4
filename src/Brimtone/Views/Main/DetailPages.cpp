#include "Brimtone/Views/Main/DetailPages.hpp"

#include "Brimtone/Commands/CommandTable.hpp"
#include "Brimtone/Design/Controls.hpp"
#include "Brimtone/Design/Motion.hpp"
#include "Brimtone/Design/Painters.hpp"
#include "Brimtone/Design/Symbols.hpp"
#include "Brimtone/Design/Theme.hpp"
#include "Brimtone/Model/AppModel.hpp"
#include "Brimtone/Model/ListUndo.hpp"
#include "Brimtone/Model/Preferences.hpp"
#include "Brimtone/Views/Main/TrackViews.hpp"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSettings>
#include <QTableView>
#include <QTimer>
#include <QVariantAnimation>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace brimtone {

namespace {
QColor windowColor() { return QApplication::palette().window().color(); }

bool anyResult(const Library& library)
{
    const auto& tracks = library.tracks();
    return std::any_of(tracks.begin(), tracks.end(), [](const auto& t) { return t->template is<Track::Done>(); });
}

QLabel* centredLabel(const QString& text, const QFont& font, const QColor& color)
{
    auto* label = new QLabel(text);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1").arg(color.name(QColor::HexArgb)));
    return label;
}

void paintTile(QPainter& painter, QPointF centre, double angle, const QString& symbol, bool prominent)
{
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
    const double shift = prominent ? 0 : (angle < 0 ? -9 : 9);
    Symbols::paint(painter, QRectF(shift - size / 2, -size / 2, size, size), symbol,
                   prominent ? Brand::accent() : Theme::secondary());
    painter.restore();
}
}  // namespace

void paintFileFan(QPainter& painter, QPointF centre, double e)
{
    paintTile(painter, centre + QPointF(-44 - 18 * e, 7 - 5 * e), -10 - 6 * e, QStringLiteral("music.note"), false);
    paintTile(painter, centre + QPointF(44 + 18 * e, 7 - 5 * e), 10 + 6 * e, QStringLiteral("folder.fill"), false);
    paintTile(painter, centre + QPointF(0, -10 * e), 0, QStringLiteral("waveform"), true);
}

DropTarget::DropTarget(AppModel& model, QWidget* parent) : QWidget(parent), model_(model), march_(new QTimer(this))
{
    setObjectName(QStringLiteral("dropTarget"));
    setCursor(Qt::PointingHandCursor);
    setMaximumWidth(480);
    setMinimumHeight(250);
    setAccessibleName(QStringLiteral("Drop audio files or a folder, or choose files"));
    march_->setInterval(1000 / 30);
    connect(march_, &QTimer::timeout, this, [this] {
        phase_ = std::fmod(phase_ - 14.0 / (0.9 * 30), 14.0);
        update();
    });
}

QString DropTarget::title() const
{
    return targeted_ ? QStringLiteral("Release to analyse") : QStringLiteral("Drop audio files or a folder");
}

void DropTarget::setTargeted(bool targeted)
{
    if (targeted_ == targeted)
        return;
    targeted_ = targeted;
    phase_ = 0;
    if (targeted && !Motion::reduceMotion())
        march_->start();
    else
        march_->stop();
    follow(true);
}

void DropTarget::follow(bool targetedChanged)
{
    const bool still = Motion::reduceMotion();
    const double spread = still ? 0 : targeted_ ? 1 : hovering_ ? 0.45 : 0;
    const double scale = targeted_ && !still ? 1.02 : 1.0;
    if (look_)
        look_->stop();
    const double scaleFrom = scale_;
    look_ = Motion::animate(this, targetedChanged ? Curve::springy(0.45, 0.7) : Curve::springy(0.3, 1.0), 0,
                            [this, scaleFrom, scale](double p) {
                                scale_ = scaleFrom + (scale - scaleFrom) * p;
                                update();
                            });
    // The fan keeps its own spring whatever brought the change.
    if (fan_)
        fan_->stop();
    const double spreadFrom = spread_;
    fan_ = Motion::animate(this, Curve::springy(0.5, 0.65), 0, [this, spreadFrom, spread](double p) {
        spread_ = spreadFrom + (spread - spreadFrom) * p;
        update();
    });
}

void DropTarget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(rect().center());
    painter.scale(scale_, scale_);
    painter.translate(-rect().center());
    const QRectF area = QRectF(rect()).adjusted(2, 2, -2, -2);
    const QColor fill = targeted_ ? Theme::withOpacity(Brand::accent(), 0.08) : Theme::primary(hovering_ ? 0.035 : 0.02);
    const QColor border = targeted_ ? Brand::accent() : Theme::primary(hovering_ ? 0.28 : 0.16);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(area, 26, 26);
    QPen pen(border, targeted_ ? 2 : 1.5, Qt::CustomDashLine, Qt::RoundCap, Qt::MiterJoin);
    pen.setDashPattern({7 / pen.widthF(), 7 / pen.widthF()});
    pen.setDashOffset(phase_ / pen.widthF());
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(area.adjusted(1, 1, -1, -1), 25, 25);
    paintFileFan(painter, QPointF(area.center().x(), area.top() + 44 + 48), Motion::reduceMotion() ? 0 : spread_);
    painter.setPen(Theme::primary());
    painter.setFont(Theme::font(17, QFont::DemiBold));
    const double textTop = area.top() + 44 + 96 + 22;
    painter.drawText(QRectF(area.left(), textTop, area.width(), 26), Qt::AlignCenter, title());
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
        double width = 0;
        for (const auto& [words, colour] : parts)
            width += metrics.horizontalAdvance(words) + 4;
        double x = area.center().x() - (width - 4) / 2;
        for (const auto& [words, colour] : parts) {
            painter.setPen(colour);
            painter.drawText(QRectF(x, textTop + 30, metrics.horizontalAdvance(words) + 1, 20), Qt::AlignLeft | Qt::AlignVCenter,
                             words);
            x += metrics.horizontalAdvance(words) + 4;
        }
    }
    QFont small = Theme::font(10, QFont::DemiBold);
    small.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    painter.setFont(small);
    painter.setPen(Theme::primary(0.3));
    painter.drawText(QRectF(area.left(), textTop + 56, area.width(), 18), Qt::AlignCenter,
                     QStringLiteral("WAV  \u00B7  AIFF  \u00B7  MP3  \u00B7  M4A  \u00B7  FLAC  \u00B7  CAF  \u00B7  VIDEO"));
}

void DropTarget::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        model_.setImporting(true);
}

void DropTarget::enterEvent(QEnterEvent*)
{
    hovering_ = true;
    follow(false);
}

void DropTarget::leaveEvent(QEvent*)
{
    hovering_ = false;
    follow(false);
}

EmptyState::EmptyState(AppModel& model, QWidget* parent) : QWidget(parent), target_(new DropTarget(model))
{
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
    target_->setMinimumWidth(360);
    auto* privacy = centredLabel(QStringLiteral("Everything stays on this computer"), Theme::font(11), Theme::primary(0.35));
    layout->addWidget(privacy);
    layout->addStretch();
}

DropOverlay::DropOverlay(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("dropOverlay"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAcceptDrops(false);
}

void DropOverlay::setOpacity(double opacity)
{
    opacity_ = opacity;
    update();
}

void DropOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity_);
    painter.fillRect(rect(), Theme::withOpacity(windowColor(), 0.72));
    // The fan in a frame 96 high, 18 above the title, 36 of padding above and below.
    constexpr double padding = 36, fanHeight = 96, spacing = 18, titleHeight = 26;
    const double height = padding + fanHeight + spacing + titleHeight + padding;
    const QRectF card(rect().center().x() - 170, rect().center().y() - height / 2, 340, height);
    paintGlassSurface(painter, roundedRect(card, 28));
    paintFileFan(painter, QPointF(card.center().x(), card.top() + padding + fanHeight / 2), 1);
    painter.setPen(Theme::primary());
    painter.setFont(Theme::font(17, QFont::DemiBold));
    painter.drawText(QRectF(card.left(), card.top() + padding + fanHeight + spacing, card.width(), titleHeight),
                     Qt::AlignCenter, QStringLiteral("Add to Brimtone"));
    QPen pen(Brand::accent(), 2, Qt::CustomDashLine, Qt::RoundCap, Qt::MiterJoin);
    pen.setDashPattern({3.5, 3.5});
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(13, 13, -13, -13), 22, 22);
}

SelectionSummary::SelectionSummary(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), title_(centredLabel({}, Theme::font(20, QFont::Bold), Theme::primary())),
      description_(centredLabel({}, Theme::font(13), Theme::secondary())),
      showTable_(new QPushButton(QStringLiteral("Show Table")))
{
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

void SelectionSummary::refresh()
{
    const int n = int(model_.library().selection().size());
    title_->setText(WindowTexts::summaryTitle(n));
    description_->setText(WindowTexts::summaryDescription(n));
    showTable_->setVisible(n >= 2);
}

namespace {
std::optional<TableSort::Column> sortColumn(WindowTexts::ResultColumn column)
{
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

ResultsTable::ResultsTable(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), rows_(new TrackRowsModel([&model] { return model.shownTracks(); }, this)),
      view_(new QTableView), count_(new QLabel), showAll_(new QPushButton(QStringLiteral("Show All"))),
      sort_(new QToolButton), export_(new QPushButton(QStringLiteral("Export CSV"))), placeholder_(new QLabel)
{
    setObjectName(QStringLiteral("resultsTable"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 8, 16, 8);
    header->setSpacing(8);
    count_->setFont(Theme::font(12, QFont::DemiBold));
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
    export_->setToolTip(tooltip(QStringLiteral("Save the table as a CSV in Downloads, as shown"), CommandId::exportCSVToDownloads));
    glassButtonStyle(export_);
    header->addWidget(export_);
    header->addWidget(new ClearListButton(model));
    layout->addLayout(header);

    view_->setModel(rows_);
    view_->setItemDelegate(new ResultCellDelegate(view_));
    new SpinnerTicker(model.library(), view_);
    rows_->setLabels([&model] { return model.library().duplicateLabels(); });
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view_->setShowGrid(false);
    view_->setAlternatingRowColors(true);
    view_->verticalHeader()->hide();
    view_->verticalHeader()->setDefaultSectionSize(24);
    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    view_->setObjectName(QStringLiteral("resultsView"));
    QHeaderView* columns = view_->horizontalHeader();
    columns->setSectionsMovable(true);
    columns->setSectionsClickable(true);
    columns->setHighlightSections(false);
    columns->setContextMenuPolicy(Qt::CustomContextMenu);
    // The format column is wider than the rest of the set so "FLAC · 24 · 44.1 kHz" fits in the bundled face.
    static constexpr int idealWidths[] = {170, 58, 84, 64, 82, 58, 82, 50, 132, 78, 58, 50};
    columns->setMinimumSectionSize(44);
    for (int c = 0; c < WindowTexts::resultColumnCount; ++c) {
        columns->resizeSection(c, idealWidths[c]);
        view_->setColumnHidden(c, !WindowTexts::shownByDefault(WindowTexts::ResultColumn(c)));
    }
    columns->setSectionResizeMode(int(WindowTexts::ResultColumn::camelot), QHeaderView::Fixed);
    columns->setStretchLastSection(true);
    layout->addWidget(view_, 1);
    placeholder_->setParent(view_->viewport());
    placeholder_->setAlignment(Qt::AlignCenter);
    placeholder_->setWordWrap(true);
    placeholder_->setStyleSheet(QStringLiteral("color: %1").arg(Theme::secondary().name(QColor::HexArgb)));
    restoreColumns();

    connect(columns, &QHeaderView::sectionClicked, this, &ResultsTable::headerClicked);
    connect(columns, &QHeaderView::sectionMoved, this, &ResultsTable::saveColumns);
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
        menu.exec(view_->horizontalHeader()->mapToGlobal(at));
    });
    connect(showAll_, &QPushButton::clicked, this, [this] { model_.setQuery({}); });
    connect(export_, &QPushButton::clicked, this, [this] { model_.exportCSVToDownloads(); });
    connect(view_, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        if (Track* track = rows_->track(index.row())) {
            if (!model_.library().selection().contains(track->id()))
                model_.library().setSelection({track->id()});
            model_.setMode(ViewMode::detail);
        }
    });
    connect(view_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QSet<QUuid> ids;
        if (Track* track = rows_->track(view_->indexAt(at).row()))
            ids = model_.library().selection().contains(track->id()) ? model_.shownSelection()
                                                                       : QSet<QUuid>{track->id()};
        QMenu* menu = makeTrackMenu(model_, ids, this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(view_->viewport()->mapToGlobal(at));
    });
    connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &ResultsTable::pushSelection);
    connect(&model.library(), &Library::selectionChanged, this, &ResultsTable::pullSelection);
    connect(&model.library(), &Library::tracksChanged, this, [this] { refresh(true); });
    connect(&model.library(), &Library::queueChanged, this, [this] { export_->setEnabled(anyResult(model_.library())); });
    connect(&model, &AppModel::queryChanged, this, [this] { refresh(false); });
    connect(&model, &AppModel::tableSortChanged, this, [this] { refresh(false); });
    connect(&PreferenceChanges::shared(), &PreferenceChanges::changed, this, [this](const QString& key) {
        if (key == QLatin1String(Preferences::deliverySpecKey)) refresh();
    });
    refresh();
}

ResultsTable::~ResultsTable() = default;

QString ResultsTable::countText() const { return count_->text(); }

void ResultsTable::refresh(bool labelsToo)
{
    if (labelsToo)
        rows_->reload();
    else
        rows_->reloadRows();
    rows_->setSpec(Preferences::deliverySpec());
    const bool searching = !model_.query().isEmpty();
    count_->setText(WindowTexts::countText(searching, rows_->tracks().size(), model_.library().tracks().size()));
    showAll_->setVisible(searching);
    placeholder_->setVisible(searching && rows_->tracks().empty());
    placeholder_->setText(QStringLiteral("No Results for \u201C%1\u201D\nCheck the spelling or try a new search.").arg(model_.query()));
    placeholder_->resize(view_->viewport()->size());
    export_->setEnabled(anyResult(model_.library()));
    refreshSort();
    pullSelection();
}

void ResultsTable::refreshSort()
{
    const TableSort sort = model_.tableSort();
    sort_->setText(QStringLiteral("Sort: ") + title(sort.column));
    sort_->setIcon(Symbols::icon(sort.ascending ? QStringLiteral("arrow.up") : QStringLiteral("arrow.down"), Theme::primary()));
    auto* menu = new QMenu(sort_);
    menu->addSection(QStringLiteral("Sort By"));
    for (const auto column : TableSort::allColumns) {
        QAction* action = menu->addAction(escapeMnemonics(title(column)), this, [this, column] {
            model_.setTableSort({column, model_.tableSort().ascending});
        });
        action->setCheckable(true);
        action->setChecked(column == sort.column);
    }
    menu->addSection(QStringLiteral("Order"));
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
    if (QMenu* old = sort_->menu())
        old->deleteLater();
    sort_->setMenu(menu);
    QHeaderView* columns = view_->horizontalHeader();
    columns->setSortIndicatorShown(!byAdding);
    for (int c = 0; c < WindowTexts::resultColumnCount; ++c)
        if (sortColumn(WindowTexts::ResultColumn(c)) == sort.column)
            columns->setSortIndicator(c, headerOrder(sort.ascending));
}

// The header's arrow points the way the sort button's does: up for
// ascending. Qt draws an ascending indicator as a down arrow on Linux, so
// the order handed to the header is the reverse; nothing reads it back.
Qt::SortOrder ResultsTable::headerOrder(bool ascending)
{
    return ascending ? Qt::DescendingOrder : Qt::AscendingOrder;
}

void ResultsTable::headerClicked(int section)
{
    const auto column = sortColumn(WindowTexts::ResultColumn(section));
    const TableSort current = model_.tableSort();
    if (!column) {
        refreshSort();  // the header shows the indicator where it was
        return;
    }
    model_.setTableSort(*column == current.column ? TableSort{current.column, !current.ascending}
                                                  : TableSort{*column, true});
    refreshSort();
}

void ResultsTable::setColumnHidden(WindowTexts::ResultColumn column, bool hidden)
{
    if (column == WindowTexts::ResultColumn::name)
        return;
    view_->setColumnHidden(int(column), hidden);
    saveColumns();
}

void ResultsTable::deleteSelection()
{
    model_.remove(model_.shownSelection(), UndoActionName::removeFromList);
}

// Stored as the column ids in their shown order, a hidden one with a "-" before it.
void ResultsTable::saveColumns() const
{
    QStringList stored;
    const QHeaderView* columns = view_->horizontalHeader();
    for (int visual = 0; visual < WindowTexts::resultColumnCount; ++visual) {
        const int logical = columns->logicalIndex(visual);
        const QString id = WindowTexts::columnId(WindowTexts::ResultColumn(logical));
        stored << (view_->isColumnHidden(logical) ? QStringLiteral("-") + id : id);
    }
    QSettings().setValue(QLatin1String(columnsKey), stored);
}

void ResultsTable::restoreColumns()
{
    const QStringList stored = QSettings().value(QLatin1String(columnsKey)).toStringList();
    QHeaderView* columns = view_->horizontalHeader();
    int visual = 0;
    for (const QString& entry : stored) {
        const bool hidden = entry.startsWith(QLatin1Char('-'));
        const QString id = hidden ? entry.mid(1) : entry;
        for (int c = 0; c < WindowTexts::resultColumnCount; ++c) {
            const auto column = WindowTexts::ResultColumn(c);
            if (WindowTexts::columnId(column) != id)
                continue;
            columns->moveSection(columns->visualIndex(c), visual++);
            view_->setColumnHidden(c, hidden && column != WindowTexts::ResultColumn::name);
        }
    }
}

void ResultsTable::pushSelection()
{
    if (syncing_)
        return;
    syncing_ = true;
    model_.library().setSelection(rows_->ids(view_->selectionModel()->selectedIndexes()));
    syncing_ = false;
}

void ResultsTable::pullSelection()
{
    if (syncing_)
        return;
    syncing_ = true;
    view_->selectionModel()->select(rows_->selection(model_.library().selection(), model_.library()),
                                    QItemSelectionModel::ClearAndSelect);
    syncing_ = false;
}

}  // namespace brimtone
