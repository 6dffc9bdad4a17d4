#include "Brimtone/Views/Main/WindowToolbar.hpp"

#include "Brimtone/Commands/CommandTable.hpp"
#include "Brimtone/Design/Controls.hpp"
#include "Brimtone/Design/Symbols.hpp"
#include "Brimtone/Design/Theme.hpp"
#include "Brimtone/Model/AppModel.hpp"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QMenu>
#include <QPointer>
#include <QStyle>
#include <QToolButton>
#include <QWidgetAction>

namespace brimtone {

namespace {
QToolButton* toolButton(const QString& title, const QString& symbol, const QString& help, const QString& name) {
    auto* button = new QToolButton;
    button->setText(escapeMnemonics(title));
    button->setIcon(Symbols::icon(symbol, Theme::primary()));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setToolTip(help);
    button->setAccessibleName(title);
    button->setObjectName(name);
    button->setAutoRaise(true);
    return button;
}

// A button of the toolbar that, when the window is too narrow for it,
// stands in the toolbar's overflow menu as an entry of its own: the same
// title and symbol, doing what the button does (a button with a menu gives
// a submenu). The toolbar's overflow leaves out widgets it was merely handed.
class OverflowItem final : public QWidgetAction {
public:
    OverflowItem(QToolButton* button, QObject* parent) : QWidgetAction(parent), button_(button) {
        setText(button->accessibleName());
        setIcon(button->icon());
    }

protected:
    // The button itself on the toolbar; nothing in a menu, which then shows
    // the plain entry.
    QWidget* createWidget(QWidget* parent) override {
        if (!qobject_cast<QToolBar*>(parent) || !button_ || button_->parentWidget()) return nullptr;
        button_->setParent(parent);
        return button_;
    }

private:
    QPointer<QToolButton> button_;
};

QWidget* flexibleSpace() {
    auto* space = new QWidget;
    space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return space;
}
}  // namespace

WindowToolbar::WindowToolbar(AppModel& model, QWidget* search, QWidget* parent)
    : QToolBar(parent),
      model_(model),
      modes_(new QButtonGroup(this)),
      detail_(toolButton(QStringLiteral("Detail"), QStringLiteral("waveform"), {}, QStringLiteral("detailMode"))),
      table_(toolButton(QStringLiteral("Table"), QStringLiteral("tablecells"), {}, QStringLiteral("tableMode"))),
      addFiles_(toolButton(QStringLiteral("Add Files"), QStringLiteral("plus"),
                           tooltip(QStringLiteral("Add files"), CommandId::addFiles) +
                               QStringLiteral(" or a folder (") + shortcutText(CommandId::addFolder) + QLatin1Char(')'),
                           QStringLiteral("addFiles"))),
      tag_(toolButton(QStringLiteral("Tag Filenames"), QStringLiteral("tag"),
                      tooltip(QStringLiteral("Write key and tempo into file names"), CommandId::tagFilenames),
                      QStringLiteral("tagFilenames"))),
      export_(toolButton(QStringLiteral("Export"), QStringLiteral("square.and.arrow.up"),
                         QStringLiteral("Export: CSV straight to Downloads (%1), CSV\u2026 (%2) or a PDF report (%3)")
                             .arg(shortcutText(CommandId::exportCSVToDownloads), shortcutText(CommandId::exportCSV),
                                  shortcutText(CommandId::exportReport)),
                         QStringLiteral("export"))),
      feedback_(toolButton(QStringLiteral("Send Feedback"), QStringLiteral("ladybug"),
                           QStringLiteral("Send Feedback: a wrong reading, a problem or an idea"),
                           QStringLiteral("sendFeedback"))) {
    setObjectName(QStringLiteral("windowToolbar"));
    setMovable(false);
    setFloatable(false);
    setIconSize(QSize(16, 16));

    // The View picker: two segments, one checked, named after the mode.
    auto* picker = new QWidget;
    picker->setObjectName(QStringLiteral("viewPicker"));
    picker->setAccessibleName(QStringLiteral("View"));
    picker->setToolTip(QStringLiteral("Switch between one file and the whole list (%1 / %2)")
                           .arg(shortcutText(CommandId::detailMode), shortcutText(CommandId::tableMode)));
    auto* segments = new QHBoxLayout(picker);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    for (QToolButton* segment : {detail_, table_}) {
        segment->setAutoRaise(false);
        segments->addWidget(segment);
    }
    segmentedStyle({detail_, table_});
    modes_->addButton(detail_);
    modes_->addButton(table_);
    modes_->setExclusive(true);
    connect(detail_, &QToolButton::clicked, this, [this] { model_.setMode(ViewMode::detail); });
    connect(table_, &QToolButton::clicked, this, [this] { model_.setMode(ViewMode::table); });

    // Linux file choosers take files or a folder, never both: the folder
    // is one step away in the button's menu.
    auto* adding = new QMenu(addFiles_);
    adding->addAction(escapeMnemonics(command(CommandId::addFolder).title), this,
                      [this] { model_.setImportingFolder(true); });
    addFiles_->setMenu(adding);
    addFiles_->setPopupMode(QToolButton::MenuButtonPopup);
    connect(addFiles_, &QToolButton::clicked, this, [this] { model_.setImporting(true); });
    connect(tag_, &QToolButton::clicked, this, [this] { model_.setTagging(true); });

    auto* exporting = new QMenu(export_);
    exporting->addAction(QStringLiteral("CSV to Downloads"), this, [this] { model_.exportCSVToDownloads(); });
    exporting->addAction(QStringLiteral("CSV\u2026"), this, [this] { model_.setExporting(true); });
    exporting->addSeparator();
    exporting->addAction(QStringLiteral("PDF Report\u2026"), this, [this] { model_.exportReport(); });
    export_->setMenu(exporting);
    export_->setPopupMode(QToolButton::InstantPopup);
    export_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    connect(feedback_, &QToolButton::clicked, this, [this] { model_.openFeedback(); });

    addWidget(flexibleSpace());
    addWidget(picker);
    addWidget(flexibleSpace());
    // In the overflow: Add Files with both of its choices, Export with its
    // three, Tag Filenames and Send Feedback as they are.
    auto* addItem = new OverflowItem(addFiles_, this);
    auto* addChoices = new QMenu(this);
    addChoices->addAction(escapeMnemonics(command(CommandId::addFiles).title), this,
                          [this] { model_.setImporting(true); });
    addChoices->addActions(adding->actions());
    addItem->setMenu(addChoices);
    tagItem_ = new OverflowItem(tag_, this);
    connect(tagItem_, &QAction::triggered, this, [this] { model_.setTagging(true); });
    exportItem_ = new OverflowItem(export_, this);
    auto* exportChoices = new QMenu(this);
    exportChoices->addActions(exporting->actions());
    exportItem_->setMenu(exportChoices);
    auto* feedbackItem = new OverflowItem(feedback_, this);
    connect(feedbackItem, &QAction::triggered, this, [this] { model_.openFeedback(); });

    addAction(addItem);
    // The Add Files arrow sits at the button's far end: room after it keeps
    // it with its button rather than with Tag Filenames.
    auto* afterArrow = new QWidget;
    afterArrow->setFixedWidth(addFiles_->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, addFiles_));
    addWidget(afterArrow);
    addAction(tagItem_);
    addAction(exportItem_);
    addSeparator();
    addWidget(search);
    addAction(feedbackItem);

    Library& library = model_.library();
    connect(&model_, &AppModel::modeChanged, this, &WindowToolbar::refresh);
    connect(&library, &Library::tracksChanged, this, &WindowToolbar::refresh);
    connect(&library, &Library::queueChanged, this, &WindowToolbar::refresh);  // results arrive as the queue moves
    refresh();
}

void WindowToolbar::refresh() {
    const Library& library = model_.library();
    const bool listed = !library.tracks().empty();
    const bool finished = std::any_of(library.tracks().begin(), library.tracks().end(),
                                      [](const auto& track) { return track->template is<Track::Done>(); });
    (model_.mode() == ViewMode::table ? table_ : detail_)->setChecked(true);
    detail_->setEnabled(listed);
    table_->setEnabled(listed);
    // Through the items, so an entry in the overflow follows its button.
    tagItem_->setEnabled(finished);
    exportItem_->setEnabled(finished);
}

}  // namespace brimtone
