/*
 * Builds the sidebar: a header with the file count and clear button, a list of the shown tracks
 * painted one row at a time, a placeholder over the empty list, and a foot holding the analysis
 * progress card. TrackRowsModel supplies the rows from the model's listed tracks, and
 * TrackRowDelegate paints each one. The delegate also reports which trailing control a point falls
 * on, and tooltips and clicks use that same test, so they match what is drawn. Library and query
 * signals run refresh, which reloads the rows and then updates the count, header, placeholder and
 * selection link in that order. AnalysisProgress shows done of total and hides itself whenever the
 * library is not analysing.
 */
#include "Brimtone/Views/Main/Sidebar.hpp"

#include "Brimtone/Design/Controls.hpp"
#include "Brimtone/Design/Ink.hpp"
#include "Brimtone/Design/Painters.hpp"
#include "Brimtone/Design/Symbols.hpp"
#include "Brimtone/Design/Theme.hpp"
#include "Brimtone/Model/AppModel.hpp"
#include "Brimtone/Model/Preferences.hpp"
#include "Brimtone/Model/Track.hpp"
#include "Brimtone/Views/Main/TrackViews.hpp"
#include "Brimtone/Platform/QtText.hpp"
#include "BrimtoneCore/AnalysisResult.hpp"

#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QResizeEvent>
#include <QToolTip>
#include <QVBoxLayout>

#include <cmath>

namespace brimtone {

namespace {
// Fixed row height returned by sizeHint; the list is set to uniform item sizes, so every row takes
// this height.
constexpr int rowHeight = 40;
// Width of the status slot at the left of a row; name and subtitle start 10 pixels past it.
constexpr int statusWidth = 38;

// The row's type is sized in pixels like the detail page's, so the sidebar's
// 236 pixels hold what they hold on the page.
QFont subtitleFont() { return Typeface::font(Typeface::TextSize::caption); }

// The same string is measured by trailingRect and drawn by paint, so the clickable area matches
// the link's width.
const QString locateTitle = QStringLiteral("Locate\u2026");

// The trailing control's area at the right end of a row: the Locate… link as
// wide as its words, or the folder button.
QRect trailingRect(const Track& track, const QRect& row) {
    // A missing track's link is right-aligned and as wide as its text plus 8: an advance of 40.3
    // rounds up to 41 and gives a width of 49, ending exactly at row.right().
    if (track.is<Track::Missing>()) {
        const int width = int(std::ceil(QFontMetricsF(subtitleFont()).horizontalAdvance(locateTitle))) + 8;
        return QRect(row.right() + 1 - width, row.top(), width, row.height());
    }
    // A failed track gets a 22-pixel folder slot ending 5 pixels inside the row's right edge;
    // every other state gets a null rect, so hitAt finds nothing and the text runs to the row's
    // end.
    if (track.is<Track::Failed>()) return QRect(row.right() - 26, row.top(), 22, row.height());
    return {};
}
}  // namespace

// refresh_ wraps refresh in a throttle, so bursts of library signals produce only occasional
// redraws of the card.
AnalysisProgress::AnalysisProgress(AppModel& model, QWidget* parent)
    : QWidget(parent),
      model_(model),
      count_(new QLabel),
      bar_(new QProgressBar),
      refresh_(this, refreshInterval, [this] { refresh(); }) {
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
    // A range of 0 to 1000 turns the fraction into thousandths: 0.4567 becomes 457 in refresh.
    bar_->setRange(0, 1000);
    bar_->setTextVisible(false);
    bar_->setMaximumHeight(6);
    layout->addWidget(bar_);
    // Every analysis that starts or ends moves the queue; over a long list the
    // card is redrawn at most every refreshInterval, the last change included.
    connect(&model_.library(), &Library::queueChanged, this, [this] { refresh_.request(); });
    connect(&model_.library(), &Library::tracksChanged, this, [this] { refresh_.request(); });
    // Runs the first refresh at once, so the card starts with the right numbers and stays hidden
    // while nothing is analysing.
    refresh_.now();
}

QString AnalysisProgress::countText() const { return count_->text(); }

void AnalysisProgress::refresh() {
    const auto progress = model_.library().progress();
    count_->setText(QStringLiteral("%1 of %2").arg(progress.done).arg(progress.total));
    bar_->setValue(int(std::lround(progress.fraction * 1000)));
    // Visibility follows isAnalyzing, so the card disappears once the queue empties, even though
    // the throttle still delivers the last refresh.
    setVisible(model_.library().isAnalyzing());
}

void AnalysisProgress::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the antialiased rounded edge inside the widget's rectangle.
    paintGlassSurface(painter, roundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14));
}

// rowRect must already carry the 6,4 insets used in paint; helpEvent and the click handler apply
// the same insets before calling.
TrackRowDelegate::Hit TrackRowDelegate::hitAt(const Track& track, const QRect& rowRect, const QPoint& point) {
    if (!trailingRect(track, rowRect).contains(point)) return Hit::none;
    return track.is<Track::Missing>() ? Hit::locate : Hit::reveal;
}

QSize TrackRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    // No width of its own: the list gives each row the viewport's width. A
    // width taken from the view would be the one it had when the rows were
    // measured, and scroll sideways once the vertical scroll bar comes back.
    return {0, rowHeight};
}

// Rows whose trackRole holds no Track paint nothing at all, not even a background.
void TrackRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    auto* track = qobject_cast<Track*>(index.data(TrackRowsModel::trackRole).value<QObject*>());
    if (!track) return;
    // Text is cleared and the index left invalid, so the base style draws only the row background,
    // such as selection or hover, and no default text.
    QStyleOptionViewItem background = option;
    background.text.clear();
    QStyledItemDelegate::paint(painter, background, QModelIndex());
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // These insets recur in helpEvent and in the click handler; change all three together or
    // clicks stop matching the drawn controls.
    const QRect row = option.rect.adjusted(6, 4, -6, -4);
    const QRectF status(row.left(), row.center().y() - 9, statusWidth, 18);
    const KeyNotation notation = Preferences::keyNotation();
    std::optional<AnalysisResult> scaled;
    const AnalysisResult* result = WindowTexts::readings(*track, scaled);
    const auto& state = track->state();
    // Finished tracks show a Camelot badge when there is a key and the notation is not musical,
    // otherwise a waveform; all other states draw their status symbol.
    if (std::holds_alternative<Track::Done>(state)) {
        if (result && result->key && notation != KeyNotation::musical) {
            const auto code = result->key->key.camelot();
            const QSizeF size = camelotBadgeSize(code);
            CamelotBadgeStyle style;
            style.highlighted = option.state.testFlag(QStyle::State_Selected);  // reads on the selection colour
            paintCamelotBadge(*painter, status.center() - QPointF(size.width() / 2, size.height() / 2), code, style);
        } else {
            Symbols::paint(*painter, QRectF(status.center() - QPointF(8, 8), QSizeF(16, 16)),
                           QStringLiteral("waveform"), Theme::secondary());
        }
    } else {
        paintStatusSymbol(*painter, status, *track, 14);
    }
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    const QRect trailing = trailingRect(*track, row);
    const int textLeft = row.left() + statusWidth + 10;
    // Without a trailing control, the right edge is exclusive (row.right() + 1); with one, text
    // stops 4 pixels before it.
    const int textRight = (trailing.isNull() ? row.right() + 1 : trailing.left() - 4);
    const QFont nameFont = Typeface::font(Typeface::TextSize::body, QFont::Medium);
    const QFont labelFont = Typeface::font(9, QFont::DemiBold);
    // The name takes the top half plus 2 pixels and sits on its bottom edge; the subtitle starts 3
    // pixels below the centre.
    const QRectF nameRect(textLeft, row.top(), textRight - textLeft, row.height() / 2 + 2);
    const RowNameLine line =
        rowNameLine(index.data(Qt::DisplayRole).toString(), index.data(TrackRowsModel::labelRole).toString(), nameFont,
                    labelFont, nameRect.width());
    // Grey on the blue selection is hard to read; there the quieter texts are dimmed white.
    const QColor quiet = selected ? Theme::white(0.8) : Theme::secondary();
    painter->setFont(nameFont);
    // A missing file's name is dimmed like the secondary texts.
    painter->setPen(track->is<Track::Missing>() ? quiet : Theme::primary());
    painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignBottom | Qt::TextDontClip, line.name);
    if (!line.label.isEmpty()) {
        const double capsuleHeight = QFontMetricsF(labelFont).height() + 2;
        // The capsule follows the name after labelGap and is centred on the middle of the name's
        // text height, nudged down one pixel.
        const QRectF capsule(textLeft + line.nameWidth + labelGap,
                             nameRect.bottom() - QFontMetricsF(nameFont).height() / 2 - capsuleHeight / 2 + 1,
                             line.capsuleWidth, capsuleHeight);
        painter->setPen(Qt::NoPen);
        painter->setBrush(Theme::primary(0.08));
        painter->drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
        painter->setFont(labelFont);
        painter->setPen(quiet);
        painter->drawText(capsule, Qt::AlignCenter | Qt::TextDontClip, line.label);
    }
    const QFont subtitle = subtitleFont();
    const QFontMetricsF subtitleMetrics(subtitle);
    painter->setFont(subtitle);
    painter->setPen(quiet);
    const QRectF subtitleRect(textLeft, row.center().y() + 3, textRight - textLeft, row.height() / 2 - 3);
    const QString words = WindowTexts::subtitle(*track, notation);
    // Elides only when the subtitle is wider than its rect; otherwise the text is drawn as it is.
    painter->drawText(subtitleRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip,
                      subtitleMetrics.horizontalAdvance(words) <= subtitleRect.width()
                          ? words
                          : subtitleMetrics.elidedText(words, Qt::ElideRight, subtitleRect.width()));
    // The trailing control is drawn in the same rect that hitAt tests, so what is shown is what
    // can be clicked.
    if (track->is<Track::Missing>()) {
        // On the selection the accent would vanish into the row: white, underlined.
        QFont link = subtitle;
        link.setUnderline(selected);
        painter->setFont(link);
        painter->setPen(selected ? option.palette.highlightedText().color() : Brand::accent());
        painter->drawText(trailing, Qt::AlignCenter | Qt::TextDontClip, locateTitle);
    } else if (track->is<Track::Failed>()) {
        Symbols::paint(*painter, QRectF(trailing.center() - QPointF(7, 7), QSizeF(14, 14)), QStringLiteral("folder"),
                       Theme::secondary());
    }
    painter->restore();
}

// Tooltips in priority order: the trailing control under the pointer, then the failure reason
// anywhere on a failed row, then the base delegate's tooltip.
bool TrackRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) {
    auto* track = qobject_cast<Track*>(index.data(TrackRowsModel::trackRole).value<QObject*>());
    if (track) {
        switch (hitAt(*track, option.rect.adjusted(6, 4, -6, -4), event->pos())) {
        case Hit::locate:
            QToolTip::showText(event->globalPos(), plainToolTip(WindowTexts::locateTooltip(*track)), view);
            return true;
        case Hit::reveal: QToolTip::showText(event->globalPos(), QStringLiteral("Show in Folder"), view); return true;
        case Hit::none: break;
        }
        if (const auto* failed = std::get_if<Track::Failed>(&track->state())) {
            QToolTip::showText(event->globalPos(), plainToolTip(QString::fromStdString(failed->failure.reason)), view);
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

// The rows lambda reads listedTracks each time the model reloads, so the row set follows the
// current query and library.
Sidebar::Sidebar(AppModel& model, QWidget* parent)
    : QWidget(parent),
      model_(model),
      rows_(new TrackRowsModel([&model] { return model.listedTracks(); }, this)),
      list_(new QListView),
      count_(new QLabel),
      header_(new QWidget),
      placeholder_(new QWidget),
      progress_(new AnalysisProgress(model)) {
    setObjectName(QStringLiteral("sidebar"));
    // Duplicate labels come from the library, and they are reloaded only when refresh is asked for
    // labels too.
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
    // After the link resettles the selection, the count is redrawn; a false return from resettle
    // leaves it alone.
    selection_ = new SelectionLink(model.library(), *rows_, *list_);
    followTracks(model, *rows_, ViewMode::detail);
    connect(rows_, &TrackRowsModel::settleWanted, this, [this] {
        if (selection_->resettle()) showCount();
    });
    new SpinnerTicker(model.library(), list_);
    layout->addWidget(list_, 1);
    // The tray above the words, centred on the empty list.
    auto* placing = new QVBoxLayout(placeholder_);
    placing->setContentsMargins(0, 0, 0, 0);  // the words take the list's whole width
    placing->setSpacing(6);
    placing->addStretch();
    auto* tray = new QLabel;
    tray->setPixmap(Symbols::pixmap(QStringLiteral("tray"), 22, Theme::primary(0.22), devicePixelRatioF()));
    tray->setAlignment(Qt::AlignCenter);
    auto* words = new QLabel(QStringLiteral("Files you drop appear here"));
    words->setAlignment(Qt::AlignCenter);
    words->setFont(Typeface::font(Typeface::TextSize::callout));
    words->setStyleSheet(QStringLiteral("color: %1").arg(Theme::primary(0.35).name(QColor::HexArgb)));
    placing->addWidget(tray);
    placing->addWidget(words);
    placing->addStretch();
    // Parented to the viewport, the placeholder overlays the list; the event filter and refresh
    // keep it at the viewport's size.
    placeholder_->setParent(list_->viewport());
    // It covers the list at every width the sidebar takes, not the one it had when the list last changed.
    list_->viewport()->installEventFilter(this);
    foot_ = new QVBoxLayout;
    foot_->setContentsMargins(12, 12, 12, 12);
    foot_->addWidget(progress_);
    layout->addLayout(foot_);

    // A change in the tracks reloads rows and labels; a query change only re-filters the rows, so
    // the labels are kept.
    connect(&model.library(), &Library::tracksChanged, this, [this] { refresh(true); });
    connect(&model, &AppModel::queryChanged, this, [this] { refresh(false); });
    connect(list_, &QListView::doubleClicked, this, [this](const QModelIndex& index) {
        // The clicked row, not whichever member of the selection comes first.
        if (Track* track = rows_->track(index.row())) primaryAction(*track);
    });
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) {
        Track* track = rows_->track(index.row());
        if (!track) return;
        // clicked carries no position, so the cursor is mapped into viewport coordinates, the same
        // space that visualRect uses.
        const QPoint at = list_->viewport()->mapFromGlobal(QCursor::pos());
        switch (TrackRowDelegate::hitAt(*track, list_->visualRect(index).adjusted(6, 4, -6, -4), at)) {
        case TrackRowDelegate::Hit::locate: model_.locate(*track); break;
        case TrackRowDelegate::Hit::reveal: model_.library().revealInFolder({track->id()}); break;
        case TrackRowDelegate::Hit::none: break;
        }
    });
    connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QSet<QUuid> ids;
        const QModelIndex clicked = list_->indexAt(at);
        // A right-click on a selected track acts on the whole shown selection, and on an
        // unselected one only on that track; when no track is under the point the set stays empty.
        if (Track* track = rows_->track(clicked.row()))
            ids =
                model_.library().selection().contains(track->id()) ? model_.shownSelection() : QSet<QUuid>{track->id()};
        QMenu* menu = makeTrackMenu(model_, ids, this);
        // Each popup builds a new menu; deleting it on close keeps the menus from piling up under
        // this widget.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(list_->viewport()->mapToGlobal(at));
    });
    // Rows spell keys as "keyNotation" says when they are painted.
    connect(&PreferenceChanges::shared(), &PreferenceChanges::changed, this, [this](const QString& key) {
        if (key == QLatin1String(Preferences::keyNotationKey)) list_->viewport()->update();
    });
    refresh();
}

QString Sidebar::countText() const { return count_->text(); }

// Only resizes of the viewport matter: the placeholder follows them so it covers the list at every
// width.
bool Sidebar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_->viewport() && event->type() == QEvent::Resize)
        placeholder_->resize(static_cast<QResizeEvent*>(event)->size());
    return QWidget::eventFilter(watched, event);
}

void Sidebar::addToFoot(QWidget* widget) { foot_->addWidget(widget); }

// Activation locates a missing file and toggles playback for any other track.
void Sidebar::primaryAction(Track& track) {
    if (track.is<Track::Missing>()) model_.locate(track);
    else model_.player().toggle(AppModel::playerTrack(track));
}

// The first argument marks a filtered view, so the text can compare shown rows with all tracks in
// the library.
void Sidebar::showCount() {
    count_->setText(
        WindowTexts::countText(!model_.query().isEmpty(), rows_->tracks().size(), model_.library().tracks().size()));
}

// Rows are reloaded first, so the count counts the new rows and pull runs against rows that
// already exist.
void Sidebar::refresh(bool labelsToo) {
    if (labelsToo) rows_->reload();
    else rows_->reloadRows();
    const Library& library = model_.library();
    showCount();
    // Header and placeholder depend on the whole library, not on the filter: a query that matches
    // nothing leaves an empty list with the header still shown.
    header_->setVisible(!library.tracks().empty());
    placeholder_->setVisible(library.tracks().empty());
    // Resized here too, because the viewport may have changed size while the placeholder was
    // hidden.
    placeholder_->resize(list_->viewport()->size());
    selection_->pull();
}

}  // namespace brimtone
