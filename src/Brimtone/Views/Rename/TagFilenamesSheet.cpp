/*
 * A dialog that edits TagChoices, previews the FilenameTagger plans for the offered files and
 * applies them through TagFilenames::apply. Every control change builds a new TagChoices and
 * passes it to choose, which saves a real change, mirrors the choices back into the controls with
 * their signals blocked, and calls refresh. refresh rebuilds the plans, the preview rows, the
 * rename button and the status line; it also runs when the library's tracks or selection change
 * and when any track's state changes. apply pushes an undo command for what was renamed. It closes
 * the dialog when nothing failed, and otherwise keeps it open with an outcome text that later
 * refreshes keep showing.
 */
#include "Brimtone/Views/Rename/TagFilenamesSheet.hpp"

#include "Brimtone/Design/Controls.hpp"
#include "Brimtone/Design/Ink.hpp"
#include "Brimtone/Design/Symbols.hpp"
#include "Brimtone/Design/Theme.hpp"
#include "Brimtone/Model/ListUndo.hpp"
#include "Brimtone/Model/Track.hpp"
#include "Brimtone/Platform/AppSettings.hpp"
#include "Brimtone/Platform/QtText.hpp"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QSettings>
#include <QStyledItemDelegate>
#include <QUndoStack>
#include <QVBoxLayout>

namespace brimtone {

namespace {

constexpr QSize sheetSize{640, 560};
constexpr int padding = 24;
constexpr int partSpacing = 18;
constexpr int columnSpacing = 28;
constexpr int leastPreviewHeight = 220;
constexpr int iconWidth = 16;
constexpr int rowSpacing = 10;

// Custom item roles the delegate reads: the row's second line and whether the plan is ready.
enum Role { secondLineRole = Qt::UserRole, readyRole };

// The secondary and tertiary text: the palette's text, fainter.
constexpr double secondaryOpacity = 0.6;
// For the old name under a ready row, so that it reads fainter than the secondary text of skipped
// rows.
constexpr double tertiaryOpacity = 0.35;

void useSecondaryText(QWidget* widget) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, Theme::withOpacity(palette.color(QPalette::WindowText), secondaryOpacity));
    widget->setPalette(palette);
}

// Only the last path component is shown in the preview.
QString fileName(const std::filesystem::path& path) {
    return oneLine(QString::fromStdString(path.filename().string()));
}

struct RowLook {
    QString symbol;
    QColor color;  // invalid: the secondary text
    QString secondLine;
};

// Maps each plan status to its row. Ready rows show the current file name as the second line; the
// other statuses show why the file is left alone.
RowLook rowLook(const RenamePlan& plan) {
    switch (plan.status) {
    case RenamePlan::Status::ready:
        return {QStringLiteral("arrow.right.circle.fill"), Brand::accent(), fileName(plan.source)};
    case RenamePlan::Status::unchanged:
        return {QStringLiteral("checkmark.circle"), QColor(), QStringLiteral("Already tagged")};
    case RenamePlan::Status::conflict:
        return {QStringLiteral("exclamationmark.triangle.fill"), Brand::caution(),
                QStringLiteral("A file with this name already exists. Skipped.")};
    case RenamePlan::Status::noReadings:
        return {QStringLiteral("minus.circle"), QColor(), QStringLiteral("No key or tempo to add")};
    }
    // Reached only for a status outside the four cases: no symbol, an invalid colour and an empty
    // second line.
    return {};
}

// One plan: its icon, the new name, and under it the current name or why
// the file is left alone; both lines cut in the middle.
class PlanRowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Height is the body line, a 1 px gap and the caption line, rounded up, plus the 4 px top and
    // bottom insets used in paint. Example: 17 + 1 + 14 = 32, giving 40. Width 0 leaves the width
    // to the view.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return {0, static_cast<int>(
                       std::ceil(QFontMetricsF(firstFont()).height() + 1 + QFontMetricsF(secondFont()).height())) +
                       8};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem base = option;
        initStyleOption(&base, index);
        const QStyle* style = option.widget ? option.widget->style() : QApplication::style();
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &base, painter, option.widget);  // the row's background

        // 8 px side and 4 px top and bottom insets; the vertical 4 + 4 matches the +8 in sizeHint.
        const QRectF rect = QRectF(option.rect).adjusted(8, 4, -8, -4);
        const QIcon icon = qvariant_cast<QIcon>(index.data(Qt::DecorationRole));
        // The 16 px icon is centred vertically on the row.
        icon.paint(painter, QRectF(rect.left(), rect.center().y() - iconWidth / 2.0, iconWidth, iconWidth).toRect());
        // Text starts after the icon and a 10 px gap. Both lines share this width, and elision
        // cuts to it.
        const double left = rect.left() + iconWidth + rowSpacing;
        const double width = rect.right() - left;
        const bool ready = index.data(readyRole).toBool();
        const QFontMetricsF first(firstFont());
        const QFontMetricsF second(secondFont());
        const QColor text = option.palette.color(QPalette::Text);
        // The font and pen set below are restored at the end, so they don't carry into the next
        // row's painting.
        painter->save();
        painter->setFont(firstFont());
        // Ready rows draw the new name in full text colour; skipped rows draw it faded.
        painter->setPen(ready ? text : Theme::withOpacity(text, secondaryOpacity));
        painter->drawText(QRectF(left, rect.top(), width, first.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          first.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideMiddle, width));
        painter->setFont(secondFont());
        // Under a ready row the old name is tertiary. Under a skipped row the reason stays
        // secondary so it reads more strongly.
        painter->setPen(Theme::withOpacity(text, ready ? tertiaryOpacity : secondaryOpacity));
        painter->drawText(QRectF(left, rect.top() + first.height() + 1, width, second.height()),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          second.elidedText(index.data(secondLineRole).toString(), Qt::ElideMiddle, width));
        painter->restore();
    }

private:
    static QFont firstFont() { return Typeface::font(Typeface::TextSize::body); }
    static QFont secondFont() { return Typeface::font(Typeface::TextSize::caption); }
};

QLabel* heading(const QString& words) {
    auto* label = new QLabel(words);
    label->setFont(Typeface::font(Typeface::TextSize::headline, QFont::DemiBold));
    return label;
}

}  // namespace

// The choices are loaded from the shared settings before any control exists. The controls get
// their checked state later, in the choose call at the end.
TagFilenamesSheet::TagFilenamesSheet(Library& library, QUndoStack* undoStack, QWidget* parent)
    : QDialog(parent),
      library_(library),
      undoStack_(undoStack),
      choices_(TagChoices::load(AppSettings::shared())),
      header_(new QLabel),
      camelot_(new QCheckBox(QStringLiteral("Camelot"))),
      key_(new QCheckBox(QStringLiteral("Key"))),
      bpm_(new QCheckBox(QStringLiteral("BPM"))),
      after_(new QPushButton(QStringLiteral("After name"))),
      before_(new QPushButton(QStringLiteral("Before name"))),
      decimals_(new QCheckBox(QStringLiteral("BPM with decimals"))),
      preview_(new QListWidget),
      statusIcon_(new QLabel),
      status_(new QLabel),
      rename_(new QPushButton) {
    setObjectName(QStringLiteral("tagFilenames"));
    setWindowTitle(QStringLiteral("Tag Filenames"));
    setFixedSize(sheetSize);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(partSpacing);

    auto* top = new QVBoxLayout;
    top->setSpacing(4);
    auto* title = new QLabel(QStringLiteral("Tag Filenames"));
    title->setFont(Typeface::font(Typeface::TextSize::title2, QFont::DemiBold));
    top->addWidget(title);
    header_->setObjectName(QStringLiteral("header"));
    header_->setWordWrap(true);
    useSecondaryText(header_);
    top->addWidget(header_);
    layout->addLayout(top);

    auto* choices = new QHBoxLayout;
    choices->setSpacing(columnSpacing);
    auto* include = new QVBoxLayout;
    include->setSpacing(8);
    include->addWidget(heading(QStringLiteral("Include")));
    for (QCheckBox* box : {camelot_, key_, bpm_}) include->addWidget(box);
    include->addStretch();
    choices->addLayout(include);
    auto* place = new QVBoxLayout;
    place->setSpacing(8);
    place->addWidget(heading(QStringLiteral("Placement")));
    auto* segments = new QHBoxLayout;
    segments->setSpacing(0);
    // A QButtonGroup is exclusive by default, so After name and Before name act as one two-way
    // choice.
    auto* group = new QButtonGroup(this);
    for (QAbstractButton* segment : {after_, before_}) {
        group->addButton(segment);
        segments->addWidget(segment);
    }
    segmentedStyle({after_, before_});
    segments->addStretch();
    place->addLayout(segments);
    place->addWidget(decimals_);
    place->addStretch();
    choices->addLayout(place);
    choices->addStretch();
    layout->addLayout(choices);

    preview_->setObjectName(QStringLiteral("preview"));
    preview_->setAlternatingRowColors(true);
    preview_->setItemDelegate(new PlanRowDelegate(preview_));
    preview_->setMinimumHeight(leastPreviewHeight);
    preview_->setSelectionMode(QAbstractItemView::NoSelection);
    preview_->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(preview_, 1);

    auto* footer = new QHBoxLayout;
    status_->setObjectName(QStringLiteral("status"));
    status_->setTextFormat(Qt::PlainText);  // an outcome names files
    useSecondaryText(status_);
    status_->setFont(Typeface::font(Typeface::TextSize::callout));
    footer->addWidget(statusIcon_);
    footer->addWidget(status_, 1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    // Without this, Cancel could take Return; the rename button stays the dialog's default.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);  // Escape rejects too
    footer->addWidget(cancel);
    rename_->setObjectName(QStringLiteral("rename"));
    rename_->setDefault(true);  // Return
    connect(rename_, &QPushButton::clicked, this, &TagFilenamesSheet::apply);
    footer->addWidget(rename_);
    layout->addLayout(footer);

    // Wraps a one-field setter into a toggled slot. It copies the current choices, changes one
    // field, and hands the copy to choose, so choices_ changes only there.
    const auto edited = [this](auto change) {
        return [this, change](bool on) {
            TagChoices next = choices_;
            change(next, on);
            choose(next);
        };
    };
    connect(camelot_, &QCheckBox::toggled, this, edited([](TagChoices& c, bool on) { c.camelot = on; }));
    connect(key_, &QCheckBox::toggled, this, edited([](TagChoices& c, bool on) { c.key = on; }));
    connect(bpm_, &QCheckBox::toggled, this, edited([](TagChoices& c, bool on) { c.bpm = on; }));
    connect(decimals_, &QCheckBox::toggled, this, edited([](TagChoices& c, bool on) { c.decimals = on; }));
    // Only the button that turns on sets the placement. The one turning off calls choose with
    // unchanged choices, which saves nothing but still refreshes.
    connect(after_, &QAbstractButton::toggled, this, edited([](TagChoices& c, bool on) {
                if (on) c.placement = TagStyle::Placement::suffix;
            }));
    connect(before_, &QAbstractButton::toggled, this, edited([](TagChoices& c, bool on) {
                if (on) c.placement = TagStyle::Placement::prefix;
            }));
    // The offer depends on both the list and the selection, so either change rebuilds the preview.
    connect(&library_, &Library::tracksChanged, this, &TagFilenamesSheet::refresh);
    connect(&library_, &Library::selectionChanged, this, &TagFilenamesSheet::refresh);

    // The choices equal choices_, so nothing is saved; this only syncs the controls and fills the
    // first preview.
    choose(choices_);
}

void TagFilenamesSheet::choose(const TagChoices& choices) {
    // Settings are written only on a real change, so refreshes that keep the same choices don't
    // touch the store.
    if (!(choices == choices_)) {
        choices_ = choices;
        AppSettings::change([this](QSettings& store) { choices_.save(store); });
    }
    // Without blocking, each setChecked would fire toggled and re-enter choose through the edited
    // slots.
    const QSignalBlocker blocks[] = {QSignalBlocker(camelot_),  QSignalBlocker(key_),   QSignalBlocker(bpm_),
                                     QSignalBlocker(decimals_), QSignalBlocker(after_), QSignalBlocker(before_)};
    camelot_->setChecked(choices_.camelot);
    key_->setChecked(choices_.key);
    bpm_->setChecked(choices_.bpm);
    decimals_->setChecked(choices_.decimals);
    // Decimals is greyed out while BPM is off, but its value is kept.
    decimals_->setEnabled(choices_.bpm);
    after_->setChecked(choices_.placement == TagStyle::Placement::suffix);
    before_->setChecked(choices_.placement == TagStyle::Placement::prefix);
    refresh();
}

void TagFilenamesSheet::refresh() {
    // A file whose analysis ends while the sheet is up joins the preview.
    for (const auto& track : library_.tracks())
        connect(track.get(), &Track::stateChanged, this, &TagFilenamesSheet::refresh, Qt::UniqueConnection);
    const std::vector<AnalyzedFile> files = TagFilenames::offeredFiles(library_);
    // The plans are rebuilt from scratch on every refresh, from the current files and style.
    plans_ = FilenameTagger::plan(files, choices_.style());
    header_->setText(TagFilenames::headerText(static_cast<int>(files.size())));

    preview_->clear();
    bool conflict = false;
    for (const RenamePlan& plan : plans_) {
        const RowLook look = rowLook(plan);
        // Used for rows whose look has no colour of their own (unchanged and no readings).
        const QColor secondary = Theme::withOpacity(palette().color(QPalette::Text), secondaryOpacity);
        auto* item = new QListWidgetItem(Symbols::icon(look.symbol, look.color.isValid() ? look.color : secondary),
                                         fileName(plan.destination));
        item->setData(secondLineRole, look.secondLine);
        item->setData(readyRole, plan.status == RenamePlan::Status::ready);
        preview_->addItem(item);
        conflict = conflict || plan.status == RenamePlan::Status::conflict;
    }

    const int ready = TagFilenames::readyCount(plans_);
    rename_->setText(TagFilenames::renameTitle(ready));
    // With no ready plans the button reads "Rename" and is disabled.
    rename_->setEnabled(ready > 0);
    // outcome_ is set only in apply. Once set, it replaces the conflict note on every later
    // refresh.
    statusIcon_->setVisible(conflict && !outcome_);
    if (outcome_) {
        statusIcon_->clear();
        status_->setText(*outcome_);
    } else if (conflict) {
        statusIcon_->setPixmap(Symbols::pixmap(QStringLiteral("exclamationmark.triangle"), 14,
                                               status_->palette().color(QPalette::WindowText), devicePixelRatioF()));
        status_->setText(QStringLiteral("Files whose new name is taken are skipped."));
    } else {
        statusIcon_->clear();
        status_->clear();
    }
}

void TagFilenamesSheet::apply() {
    const TagFilenames::Run run = TagFilenames::apply(library_, plans_);
    // An undo step is pushed only when something was renamed and the undo stack still exists; the
    // QPointer is null once it is destroyed.
    if (!run.done.empty() && undoStack_) undoStack_->push(new TagFilenamesCommand(library_, run.done));
    if (run.failures > 0) {
        // Example: 3 renamed and 1 failure gives "Renamed 3. 1 couldn’t be renamed."; the sheet
        // stays open.
        outcome_ = TagFilenames::outcomeText(static_cast<int>(run.done.size()), run.failures);
        // Rebuilds the plans from the library as it now stands and puts the outcome in the status
        // line.
        refresh();
        return;
    }
    // Closes with Accepted only when every attempted rename succeeded.
    accept();
}

}  // namespace brimtone
