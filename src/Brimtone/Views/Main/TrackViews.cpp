#include "Brimtone/Views/Main/TrackViews.hpp"

#include "Brimtone/Commands/CommandTable.hpp"
#include "Brimtone/Design/Controls.hpp"
#include "Brimtone/Design/Painters.hpp"
#include "Brimtone/Design/Symbols.hpp"
#include "Brimtone/Design/Theme.hpp"
#include "Brimtone/Model/AppModel.hpp"
#include "Brimtone/Model/Preferences.hpp"
#include "Brimtone/Model/Track.hpp"
#include "BrimtoneCore/AnalysisResult.hpp"

#include <QAction>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QToolTip>
#include <QVBoxLayout>

namespace brimtone {

namespace {
const QString removeFromList = QStringLiteral("Remove from List");
constexpr int rowHeight = 44;
constexpr int statusWidth = 38;

std::vector<Track*> listedIn(const Library& library, const QSet<QUuid>& ids)
{
    std::vector<Track*> tracks;
    for (const auto& track : library.tracks())
        if (ids.contains(track->id()))
            tracks.push_back(track.get());
    return tracks;
}

// The trailing control's area at the right end of a row.
QRect trailingRect(const Track& track, const QRect& row)
{
    if (track.is<Track::Missing>())
        return QRect(row.right() - 58, row.top(), 54, row.height());
    if (track.is<Track::Failed>())
        return QRect(row.right() - 26, row.top(), 22, row.height());
    return {};
}
}  // namespace

QMenu* makeTrackMenu(AppModel& model, const QSet<QUuid>& ids, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    Library& library = model.library();
    const auto tracks = listedIn(library, ids);
    if (tracks.size() == 1 && tracks.front()->is<Track::Missing>()) {
        QPointer<Track> target = tracks.front();
        menu->addAction(QStringLiteral("Locate\u2026"), [&model, target] {
            if (target)
                model.locate(*target);
        });
        menu->addSeparator();
    }
    const bool anyResult = std::any_of(tracks.begin(), tracks.end(), [](Track* t) { return t->result().has_value(); });
    const bool allMissing = std::all_of(tracks.begin(), tracks.end(), [](Track* t) { return t->is<Track::Missing>(); });
    menu->addAction(QStringLiteral("Copy Readings"), [&library, ids] { library.copyReadings(ids); })
        ->setEnabled(anyResult);
    menu->addAction(QStringLiteral("Show in Folder"), [&library, ids] { library.revealInFinder(ids); })
        ->setEnabled(!tracks.empty() && !allMissing);
    menu->addSeparator();
    menu->addAction(QStringLiteral("Analyse Again"), [&library, ids] { library.reanalyze(ids, false); });
    menu->addAction(removeFromList, [&model, ids] { model.remove(ids, removeFromList); });
    return menu;
}

ClearListButton::ClearListButton(AppModel& model, QWidget* parent) : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("clearList"));
    setCursor(Qt::PointingHandCursor);
    setToolTip(tooltip(QStringLiteral("Clear the list"), CommandId::clearList));
    setAccessibleName(QStringLiteral("Clear List"));
    setAccessibleDescription(QStringLiteral("Removes every file from the list. Undo brings them back."));
    connect(this, &QAbstractButton::clicked, this, [&model] {
        QSet<QUuid> all;
        for (const auto& track : model.library().tracks())
            all.insert(track->id());
        model.remove(all, QStringLiteral("Clear List"));
    });
}

void ClearListButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    Symbols::paint(painter, QRectF(rect()).adjusted(2, 2, -2, -2), QStringLiteral("xmark.circle.fill"),
                   underMouse() ? Theme::primary() : Theme::secondary());
}

AnalysisProgress::AnalysisProgress(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), count_(new QLabel), bar_(new QProgressBar)
{
    setObjectName(QStringLiteral("analysisProgress"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(6);
    auto* line = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("Analysing"));
    for (QLabel* label : {title, count_}) {
        label->setFont(Theme::font(11));
        label->setStyleSheet(QStringLiteral("color: %1").arg(Theme::secondary().name(QColor::HexArgb)));
    }
    line->addWidget(title);
    line->addStretch();
    line->addWidget(count_);
    layout->addLayout(line);
    bar_->setRange(0, 1000);
    bar_->setTextVisible(false);
    bar_->setMaximumHeight(6);
    layout->addWidget(bar_);
    connect(&model_.library(), &Library::queueChanged, this, &AnalysisProgress::refresh);
    connect(&model_.library(), &Library::tracksChanged, this, &AnalysisProgress::refresh);
    refresh();
}

QString AnalysisProgress::countText() const
{
    return count_->text();
}

void AnalysisProgress::refresh()
{
    const auto progress = model_.library().progress();
    count_->setText(QStringLiteral("%1 of %2").arg(progress.done).arg(progress.total));
    bar_->setValue(int(std::lround(progress.fraction * 1000)));
    setVisible(model_.library().isAnalyzing());
}

void AnalysisProgress::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintGlassSurface(painter, roundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14));
}

TrackRowDelegate::Hit TrackRowDelegate::hitAt(const Track& track, const QRect& rowRect, const QPoint& point)
{
    if (!trailingRect(track, rowRect).contains(point))
        return Hit::none;
    return track.is<Track::Missing>() ? Hit::locate : Hit::reveal;
}

QSize TrackRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return {option.rect.width(), rowHeight};
}

void TrackRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    auto* track = qobject_cast<Track*>(index.data(TrackRowsModel::trackRole).value<QObject*>());
    if (!track)
        return;
    QStyleOptionViewItem background = option;
    background.text.clear();
    QStyledItemDelegate::paint(painter, background, QModelIndex());
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect row = option.rect.adjusted(6, 4, -6, -4);
    const QRectF status(row.left(), row.center().y() - 9, statusWidth, 18);
    const KeyNotation notation = Preferences::keyNotation();
    const auto result = track->result();
    const auto& state = track->state();
    if (std::holds_alternative<Track::Done>(state)) {
        if (result && result->key && notation != KeyNotation::musical) {
            const auto code = result->key->key.camelot();
            const QSizeF size = camelotBadgeSize(code);
            paintCamelotBadge(*painter, status.center() - QPointF(size.width() / 2, size.height() / 2), code);
        } else {
            Symbols::paint(*painter, QRectF(status.center() - QPointF(8, 8), QSizeF(16, 16)), QStringLiteral("waveform"),
                           Theme::secondary());
        }
    } else if (std::holds_alternative<Track::Analyzing>(state)) {
        paintSpinner(*painter, QRectF(status.center() - QPointF(7, 7), QSizeF(14, 14)), 0, Theme::secondary());
    } else {
        const QString symbol = std::holds_alternative<Track::Failed>(state)   ? QStringLiteral("exclamationmark.triangle.fill")
                               : std::holds_alternative<Track::Queued>(state) ? QStringLiteral("circle.dotted")
                                                                              : QStringLiteral("questionmark.folder");
        const QColor color = std::holds_alternative<Track::Failed>(state)   ? QColor(255, 149, 0)
                             : std::holds_alternative<Track::Queued>(state) ? Theme::primary(0.3)
                                                                            : Theme::secondary();
        Symbols::paint(*painter, QRectF(status.center() - QPointF(7, 7), QSizeF(14, 14)), symbol, color);
    }
    const QRect trailing = trailingRect(*track, row);
    const int textLeft = row.left() + statusWidth + 10;
    const int textRight = (trailing.isNull() ? row.right() : trailing.left() - 4);
    QFont nameFont = Theme::font(13, QFont::Medium);
    painter->setFont(nameFont);
    painter->setPen(track->is<Track::Missing>() ? Theme::secondary() : Theme::primary());
    QRect nameRect(textLeft, row.top(), textRight - textLeft, row.height() / 2 + 2);
    const QString label = index.data(TrackRowsModel::labelRole).toString();
    QFont labelFont = Theme::font(9, QFont::DemiBold);
    QRectF labelCapsule;
    if (!label.isEmpty()) {
        // The label keeps its room; the name gives way to it.
        const QSizeF size(QFontMetricsF(labelFont).horizontalAdvance(label) + 8, QFontMetricsF(labelFont).height() + 2);
        const QString name = index.data(Qt::DisplayRole).toString();
        const int nameWidth = std::min(QFontMetrics(nameFont).horizontalAdvance(name),
                                       nameRect.width() - int(std::ceil(size.width())) - 4);
        labelCapsule = QRectF(QPointF(textLeft + std::max(nameWidth, 0) + 4,
                                      nameRect.bottom() - QFontMetrics(nameFont).height() / 2.0 - size.height() / 2 + 1),
                              size);
        nameRect.setWidth(std::max(nameWidth, 0));
    }
    painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignBottom,
                      QFontMetrics(nameFont).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideMiddle,
                                                        nameRect.width()));
    if (!labelCapsule.isNull()) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(Theme::primary(0.08));
        painter->drawRoundedRect(labelCapsule, labelCapsule.height() / 2, labelCapsule.height() / 2);
        painter->setFont(labelFont);
        painter->setPen(Theme::secondary());
        painter->drawText(labelCapsule, Qt::AlignCenter, label);
    }
    QFont subtitleFont = Theme::font(11);
    painter->setFont(subtitleFont);
    painter->setPen(Theme::secondary());
    const QRect subtitleRect(textLeft, row.center().y() + 3, textRight - textLeft, row.height() / 2 - 3);
    painter->drawText(subtitleRect, Qt::AlignLeft | Qt::AlignTop,
                      QFontMetrics(subtitleFont).elidedText(WindowTexts::subtitle(*track, notation), Qt::ElideRight,
                                                            subtitleRect.width()));
    if (track->is<Track::Missing>()) {
        painter->setFont(subtitleFont);
        painter->setPen(Brand::accent());
        painter->drawText(trailing, Qt::AlignCenter, QStringLiteral("Locate\u2026"));
    } else if (track->is<Track::Failed>()) {
        Symbols::paint(*painter, QRectF(trailing.center() - QPointF(7, 7), QSizeF(14, 14)), QStringLiteral("folder"),
                       Theme::secondary());
    }
    painter->restore();
}

bool TrackRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                 const QModelIndex& index)
{
    auto* track = qobject_cast<Track*>(index.data(TrackRowsModel::trackRole).value<QObject*>());
    if (track) {
        switch (hitAt(*track, option.rect.adjusted(6, 4, -6, -4), event->pos())) {
        case Hit::locate: QToolTip::showText(event->globalPos(), WindowTexts::locateTooltip(*track), view); return true;
        case Hit::reveal: QToolTip::showText(event->globalPos(), QStringLiteral("Show in Folder"), view); return true;
        case Hit::none: break;
        }
        if (const auto* failed = std::get_if<Track::Failed>(&track->state())) {
            QToolTip::showText(event->globalPos(), QString::fromStdString(failed->failure.reason), view);
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

Sidebar::Sidebar(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model),
      rows_(new TrackRowsModel([&model] { return model.listedTracks(); }, this)),
      list_(new QListView), count_(new QLabel), header_(new QWidget), placeholder_(new QLabel),
      progress_(new AnalysisProgress(model))
{
    setObjectName(QStringLiteral("sidebar"));
    rows_->setLabels([&model] { return model.library().duplicateLabels(); });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* headerLayout = new QHBoxLayout(header_);
    headerLayout->setContentsMargins(12, 8, 10, 4);
    count_->setFont(Theme::font(11, QFont::DemiBold));
    count_->setObjectName(QStringLiteral("sidebarCount"));
    headerLayout->addWidget(count_);
    headerLayout->addStretch();
    headerLayout->addWidget(new ClearListButton(model));
    layout->addWidget(header_);
    list_->setModel(rows_);
    list_->setModelColumn(0);
    list_->setItemDelegate(new TrackRowDelegate(list_));
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setUniformItemSizes(true);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setMouseTracking(true);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->setObjectName(QStringLiteral("sidebarList"));
    layout->addWidget(list_, 1);
    placeholder_->setText(QStringLiteral("Files you drop appear here"));
    placeholder_->setAlignment(Qt::AlignCenter);
    placeholder_->setStyleSheet(QStringLiteral("color: %1").arg(Theme::primary(0.35).name(QColor::HexArgb)));
    placeholder_->setParent(list_->viewport());
    foot_ = new QVBoxLayout;
    foot_->setContentsMargins(12, 12, 12, 12);
    foot_->addWidget(progress_);
    layout->addLayout(foot_);

    connect(&model.library(), &Library::tracksChanged, this, &Sidebar::refresh);
    connect(&model, &AppModel::queryChanged, this, &Sidebar::refresh);
    connect(&model.library(), &Library::selectionChanged, this, &Sidebar::pullSelection);
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &Sidebar::pushSelection);
    connect(list_, &QListView::doubleClicked, this, [this](const QModelIndex& index) {
        // The clicked row, not whichever member of the selection comes first.
        if (Track* track = rows_->track(index.row()))
            primaryAction(*track);
    });
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) {
        Track* track = rows_->track(index.row());
        if (!track)
            return;
        const QPoint at = list_->viewport()->mapFromGlobal(QCursor::pos());
        switch (TrackRowDelegate::hitAt(*track, list_->visualRect(index).adjusted(6, 4, -6, -4), at)) {
        case TrackRowDelegate::Hit::locate: model_.locate(*track); break;
        case TrackRowDelegate::Hit::reveal: model_.library().revealInFinder({track->id()}); break;
        case TrackRowDelegate::Hit::none: break;
        }
    });
    connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QSet<QUuid> ids;
        const QModelIndex clicked = list_->indexAt(at);
        if (Track* track = rows_->track(clicked.row()))
            ids = model_.library().selection().contains(track->id()) ? model_.library().selection()
                                                                       : QSet<QUuid>{track->id()};
        QMenu* menu = makeTrackMenu(model_, ids, this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(list_->viewport()->mapToGlobal(at));
    });
    // Rows spell keys as "keyNotation" says when they are painted.
    connect(&PreferenceChanges::shared(), &PreferenceChanges::changed, this, [this](const QString& key) {
        if (key == QLatin1String(Preferences::keyNotationKey)) list_->viewport()->update();
    });
    refresh();
}

QString Sidebar::countText() const
{
    return count_->text();
}

void Sidebar::addToFoot(QWidget* widget)
{
    foot_->addWidget(widget);
}

void Sidebar::primaryAction(Track& track)
{
    if (track.is<Track::Missing>())
        model_.locate(track);
    else
        model_.player().toggle(AppModel::playerTrack(track));
}

void Sidebar::refresh()
{
    rows_->reload();
    const Library& library = model_.library();
    count_->setText(
        WindowTexts::countText(!model_.query().isEmpty(), rows_->tracks().size(), library.tracks().size()));
    header_->setVisible(!library.tracks().empty());
    placeholder_->setVisible(library.tracks().empty());
    placeholder_->resize(list_->viewport()->size());
    pullSelection();
}

void Sidebar::pushSelection()
{
    if (syncing_)
        return;
    QSet<QUuid> ids = rows_->ids(list_->selectionModel()->selectedIndexes());
    // Rows hidden by a search stay selected.
    for (const QUuid& id : model_.library().selection())
        if (Track* track = model_.library().track(id); track && rows_->rowOf(track) < 0)
            ids.insert(id);
    syncing_ = true;
    model_.library().setSelection(ids);
    syncing_ = false;
}

void Sidebar::pullSelection()
{
    if (syncing_)
        return;
    syncing_ = true;
    list_->selectionModel()->select(rows_->selection(model_.library().selection(), model_.library()),
                                    QItemSelectionModel::ClearAndSelect);
    syncing_ = false;
}

}  // namespace brimtone
