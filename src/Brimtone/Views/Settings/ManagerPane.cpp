/*
 * Builds the plug-in Manager tab: one PluginRow per catalogue item, each in its own PanelFrame,
 * then an updates section with the check line and a footer. PluginActions::forState and
 * PhaseLineContent::forState are pure mappings from an item's install status and work phase to its
 * buttons and its state line. PluginRow::refresh reads both from the manager and rebuilds the
 * buttons only when the mapped actions change. ManagerPane connects the manager's change signals
 * to its own refresh, which refreshes every row and the check controls. Removal runs from a row's
 * menu through askToRemove and the confirm_ callback before manager.remove is called.
 */
#include "Brimtone/Views/Settings/ManagerPane.hpp"

#include "Brimtone/Design/Controls.hpp"
#include "Brimtone/Design/Surfaces.hpp"
#include "Brimtone/Design/Symbols.hpp"
#include "Brimtone/Design/Theme.hpp"
#include "Brimtone/Platform/SystemFormat.hpp"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPainter>
#include <QPushButton>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace brimtone {

namespace {

// Gap between a row's symbol column, its text column and its action buttons.
constexpr int rowSpacing = 16;
// Fixed width of the symbol column, wider than the 22-pixel pixmap drawn in it.
constexpr int symbolWidth = 28;
constexpr int progressWidth = 260;
// Used when the catalogue names a symbol that Symbols::has does not know.
const char* fallbackSymbol = "puzzlepiece.extension";

QFont headlineFont() { return Theme::font(13, QFont::DemiBold); }
QFont calloutFont() { return Theme::font(12); }
QFont captionFont() { return Theme::font(10); }

// Secondary, and anything the switch does not return for, falls through to the theme's secondary
// text colour.
QColor toneColor(PhaseLineContent::Tone tone) {
    switch (tone) {
    case PhaseLineContent::Tone::tint: return Brand::accent();
    case PhaseLineContent::Tone::good: return Brand::good();
    case PhaseLineContent::Tone::caution: return Brand::caution();
    case PhaseLineContent::Tone::alert: return Brand::alert();
    case PhaseLineContent::Tone::secondary: break;
    }
    return Theme::secondary();
}

// Outside text (names, versions, failure messages) is never read as markup.
QLabel* plainLabel(QLabel* label, const QFont& font, const QColor& color) {
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(font);
    // The label's palette is copied, changed in WindowText only, and set back, so the other roles
    // keep their values.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    return plainLabel(new QLabel(text, parent), font, color);
}

// Wrapped at its words as a label wraps, and also inside a word too long for
// a line (a failure's path), which a label leaves whole: wider than its
// column, it would be cut there and push the row past the pane.
class BreakingLabel final : public QLabel {
public:
    explicit BreakingLabel(QWidget* parent) : QLabel(parent) {}
    // Lays the text out afresh at the width left after the horizontal margins, then adds the
    // vertical margins. For example, width 200 with 4-pixel margins on every side lays out at 192
    // and adds 8 to the text height.
    int heightForWidth(int width) const override {
        const QMargins margins = contentsMargins();
        QTextLayout layout;
        return layOut(layout, width - margins.left() - margins.right()) + margins.top() + margins.bottom();
    }
    // Keeps QLabel's preferred width but takes the height from this class's own wrapping, so the
    // layout reserves enough lines for text broken inside words.
    QSize sizeHint() const override { return {QLabel::sizeHint().width(), heightForWidth(QLabel::sizeHint().width())}; }
    // A word no longer sets the least width: a few characters do.
    QSize minimumSizeHint() const override {
        // With an average character width of 6 pixels, the least width is at most 72 pixels, and
        // only one line high, so a long path no longer forces the column wide.
        return {std::min(QLabel::minimumSizeHint().width(), fontMetrics().averageCharWidth() * leastCharacters),
                fontMetrics().lineSpacing()};
    }

protected:
    // Draws with the same layOut used for sizing, at the contents width, so the painted lines
    // match the height the layout reserved. It starts at the contents' top-left in the foreground
    // role's colour.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(foregroundRole()));
        QTextLayout layout;
        layOut(layout, contentsRect().width());
        layout.draw(&painter, contentsRect().topLeft());
    }

private:
    // Number of average-width characters that cap minimumSizeHint's width.
    static constexpr int leastCharacters = 12;
    // Lays the text out in lines of `width`; their height.
    int layOut(QTextLayout& layout, int width) const {
        // Its own lines stay lines, as a label keeps them.
        layout.setText(QString(text()).replace(QLatin1Char('\n'), QChar::LineSeparator));
        layout.setFont(font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        // Each line is placed directly under the previous one, so the sum of the line heights is
        // the text's height.
        double height = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // Including the leading makes each line's height the full line spacing, matching how
            // heightForWidth is summed.
            line.setLeadingIncluded(true);
            // A width of zero or less, as when margins exceed the given width, is raised to 1
            // pixel so lines are still created and the loop ends.
            line.setLineWidth(std::max(width, 1));
            line.setPosition({0, height});
            height += line.height();
        }
        layout.endLayout();
        // Rounds up so a fractional total is not clipped. For example, three lines of 13.5 give
        // 40.5 and return 41.
        return static_cast<int>(std::ceil(height));
    }
};

// Used on each refresh to recolour the state line for its tone without touching its font or
// wrapping.
void setColor(QLabel* label, const QColor& color) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

QPushButton* prominentButton(const QString& title, QWidget* parent) {
    auto* button = new QPushButton(escapeMnemonics(title), parent);
    // The accent fill with white text, and a darker accent while pressed, marks the row's main
    // action.
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 5px;"
                                         " padding: 3px 12px; } QPushButton:pressed { background: %2; }")
                              .arg(Brand::accent().name(), Brand::accent().darker(120).name()));
    return button;
}

}  // namespace

// ---- What a row shows -----------------------------------------------------

PluginActions PluginActions::forState(const PluginInstallStatus& status, const PluginWorkPhase& phase) {
    // Phase is checked before status, so an active download or install shows Cancel whatever the
    // status is. During Installing the Cancel button is shown but disabled.
    if (std::holds_alternative<PluginPhase::Downloading>(phase)) return {Kind::cancel, "Cancel", true};
    if (std::holds_alternative<PluginPhase::Installing>(phase)) return {Kind::cancel, "Cancel", false};
    if (std::holds_alternative<PluginPhase::Waiting>(phase)) return {Kind::installNow, "Install Now", true};
    // A failure only changes the button's wording to "Try Again". An installed item with a failed
    // phase still gets just the menu.
    bool failed = std::holds_alternative<PluginPhase::Failed>(phase);
    if (std::holds_alternative<PluginStatus::Installed>(status)) return {Kind::menu, {}, true};
    if (std::holds_alternative<PluginStatus::UpdateAvailable>(status))
        return {Kind::menuAndButton, failed ? "Try Again" : "Update", true};
    if (std::holds_alternative<PluginStatus::NotInstalled>(status))
        return {Kind::button, failed ? "Try Again" : "Install", true};
    // No active phase and a status not listed above, such as Unavailable, gives no buttons.
    return {};
}

PhaseLineContent PhaseLineContent::forState(const PluginItem& item, const PluginInstallStatus& status,
                                            const PluginWorkPhase& phase, const PluginManager& manager) {
    using Tone = PhaseLineContent::Tone;
    if (auto* downloading = std::get_if<PluginPhase::Downloading>(&phase)) {
        PhaseLineContent line;
        // A total below 1 means the size is unknown, so the bar shows empty and no byte counts.
        // For example, 3 MB received of 12 MB gives 0.25, which refresh shows as 250 of the bar's
        // 1000.
        if (downloading->total < 1) {
            line.progress = 0.0;
            line.text = QString::fromUtf8("Downloading…");
        } else {
            // Clamped to 1 in case more bytes arrive than the stated total.
            line.progress = std::min(1.0, double(downloading->received) / double(downloading->total));
            line.text = QString::fromUtf8("Downloading… ") + SystemFormat::fileBytes(downloading->received) + " of " +
                        SystemFormat::fileBytes(downloading->total);
        }
        return line;
    }
    // All phase cases return before status is looked at, matching PluginActions::forState's order.
    if (auto* waiting = std::get_if<PluginPhase::Waiting>(&phase))
        return {
            "Ready. Installs when " + SystemFormat::list(waiting->hosts) + " quits.", Tone::caution, {}, false, false};
    if (auto* failed = std::get_if<PluginPhase::Failed>(&phase))
        return {failed->message, Tone::alert, {}, false, false};
    // The only line that shows the spinner.
    if (std::holds_alternative<PluginPhase::Installing>(phase))
        return {QString::fromUtf8("Checking and installing…"), Tone::secondary, {}, true, false};

    if (auto* installed = std::get_if<PluginStatus::Installed>(&status)) {
        // Just after an install, an item with non-empty howTo shows those instructions in the good
        // tone instead of the version.
        if (manager.justInstalled().contains(item.id) && !item.howTo.isEmpty())
            return {item.howTo, Tone::good, {}, false, true};
        // Both installed lines carry the checkmark; the version part is added only when one is
        // known.
        QString text = installed->version ? QString::fromUtf8("Installed · ") + *installed->version : "Installed";
        return {text, Tone::secondary, {}, false, true};
    }
    if (auto* update = std::get_if<PluginStatus::UpdateAvailable>(&status))
        return {"Version " + update->to + " is ready to install", Tone::tint, {}, false, false};
    if (auto* unavailable = std::get_if<PluginStatus::Unavailable>(&status))
        return {unavailable->reason, Tone::secondary, {}, false, false};
    // Not installed, or any other status: the download size from the feed's offer for this id.
    auto offer = manager.offers().find(item.id);
    // A blank keeps the line's height before the feed is known.
    return {offer == manager.offers().end() ? " " : SystemFormat::fileBytes(offer->second.size),
            Tone::secondary,
            {},
            false,
            false};
}

// ---- A row ----------------------------------------------------------------

PluginRow::PluginRow(PluginManager& manager, const PluginItem& item, std::function<void(const PluginItem&)> askToRemove,
                     QWidget* parent)
    : QWidget(parent), manager_(manager), item_(item), askToRemove_(std::move(askToRemove)) {
    // Named by the item's id so the row can be found among its siblings.
    setObjectName(item.id);
    rowLayout_ = new QHBoxLayout(this);
    // 2 plus 10 pixels above and below.
    rowLayout_->setContentsMargins(12, 2 + 10, 12, 2 + 10);
    rowLayout_->setSpacing(rowSpacing);

    auto* symbol = new QLabel(this);
    QString symbolName = Symbols::has(item.symbol) ? item.symbol : QString(fallbackSymbol);
    symbol->setPixmap(Symbols::pixmap(symbolName, 22, Brand::accent(), devicePixelRatioF()));
    symbol->setFixedWidth(symbolWidth);
    symbol->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    rowLayout_->addWidget(symbol, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(plainLabel(item.name, headlineFont(), Theme::primary(), this));
    texts->addWidget(plainLabel(item.summary, calloutFont(), Theme::secondary(), this));
    texts->addSpacing(2);

    lineRow_ = new QWidget(this);
    auto* line = new QVBoxLayout(lineRow_);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(3);
    progress_ = new QProgressBar(lineRow_);
    // A range of 0 to 1000 lets refresh turn a 0 to 1 fraction into a whole-number value with
    // three digits of precision.
    progress_->setRange(0, 1000);
    progress_->setTextVisible(false);
    progress_->setMaximumWidth(progressWidth);
    progress_->setFixedHeight(6);
    line->addWidget(progress_);
    auto* label = new QHBoxLayout;
    label->setSpacing(5);
    spinner_ = new Spinner(12, lineRow_);
    lineIcon_ = new QLabel(lineRow_);
    // Wrapped in BreakingLabel so a failure message with a long path breaks inside words instead
    // of widening the row.
    lineText_ = plainLabel(new BreakingLabel(lineRow_), captionFont(), Theme::secondary());
    lineText_->setObjectName("phaseLine");
    label->addWidget(spinner_, 0, Qt::AlignTop);
    label->addWidget(lineIcon_, 0, Qt::AlignTop);
    label->addWidget(lineText_, 1);
    line->addLayout(label);
    texts->addWidget(lineRow_);
    rowLayout_->addLayout(texts, 1);
    // The action buttons are appended after this spacing by rebuildActions, at the row's right
    // end.
    rowLayout_->addSpacing(8);
    // Builds the actions box and the state line for the first time.
    refresh();
}

void PluginRow::refresh() {
    PluginInstallStatus status = manager_.status(item_);
    PluginWorkPhase phase = manager_.phase(item_);
    PluginActions actions = PluginActions::forState(status, phase);
    // built_ forces the first build even when the mapped actions equal the default. For example,
    // an Unavailable item maps to Kind::none, which equals the default actions_, and without this
    // check the row would never get its actions box.
    if (!built_ || actions != actions_) {
        actions_ = actions;
        rebuildActions();
        built_ = true;
    }
    line_ = PhaseLineContent::forState(item_, status, phase, manager_);
    lineText_->setText(line_.text);
    setColor(lineText_, toneColor(line_.tone));
    progress_->setVisible(line_.progress.has_value());
    // With no progress the bar is hidden and its value is set to 0.
    progress_->setValue(int(line_.progress.value_or(0) * 1000));
    spinner_->setVisible(line_.spinner);
    lineIcon_->setVisible(line_.checkmark);
    // The checkmark takes the line's tone colour, so it is green beside the how-to line and
    // secondary beside the version line.
    if (line_.checkmark)
        lineIcon_->setPixmap(Symbols::pixmap("checkmark.circle.fill", 11, toneColor(line_.tone), devicePixelRatioF()));
}

void PluginRow::rebuildActions() {
    // The old buttons may be the ones whose press led here.
    if (actionsBox_) {
        // Hidden at once and deleted later rather than deleted now, since a slot of one of its
        // buttons may still be running.
        actionsBox_->hide();
        actionsBox_->deleteLater();
    }
    actionsBox_ = new QWidget(this);
    actionsBox_->setObjectName("actions");
    auto* layout = new QHBoxLayout(actionsBox_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // The lambdas capture a copy of the item and a reference to the manager, and are connected
    // with this row as context, so they are dropped when the row is destroyed.
    const PluginItem item = item_;
    PluginManager& manager = manager_;
    switch (actions_.kind) {
    case PluginActions::Kind::none: break;
    case PluginActions::Kind::cancel: {
        auto* cancel = new QPushButton(escapeMnemonics(actions_.button), actionsBox_);
        // Only the Cancel kind has a disabled state: during Installing.
        cancel->setEnabled(actions_.enabled);
        connect(cancel, &QPushButton::clicked, this, [&manager, item] { manager.cancel(item); });
        layout->addWidget(cancel);
        break;
    }
    case PluginActions::Kind::installNow: {
        auto* now = new QPushButton(escapeMnemonics(actions_.button), actionsBox_);
        connect(now, &QPushButton::clicked, this, [&manager, item] { manager.installNow(item); });
        layout->addWidget(now);
        break;
    }
    case PluginActions::Kind::menu: layout->addWidget(removeMenu()); break;
    case PluginActions::Kind::menuAndButton:
    case PluginActions::Kind::button: {
        // The menu sits left of the update button, both centred vertically.
        if (actions_.kind == PluginActions::Kind::menuAndButton) layout->addWidget(removeMenu(), 0, Qt::AlignVCenter);
        auto* install = prominentButton(actions_.button, actionsBox_);
        connect(install, &QPushButton::clicked, this, [&manager, item] { manager.install(item, false); });
        layout->addWidget(install, 0, Qt::AlignVCenter);
        break;
    }
    }
    // Each button is named after its shown text, so it can be found by its title.
    for (auto* button : actionsBox_->findChildren<QPushButton*>()) button->setObjectName(button->text());
    // The new box is appended at the end of the row, after the spacing added in the constructor,
    // since the old box leaves the layout when deleted.
    rowLayout_->addWidget(actionsBox_, 0, Qt::AlignTop);
}

QWidget* PluginRow::removeMenu() {
    auto* more = new QToolButton(actionsBox_);
    more->setObjectName("More");
    more->setIcon(Symbols::icon("ellipsis.circle", Theme::secondary()));
    more->setIconSize({18, 18});
    more->setAutoRaise(true);
    more->setToolTip("More");
    // Opens the menu on press, with no separate arrow, and the style sheet hides the indicator.
    more->setPopupMode(QToolButton::InstantPopup);
    more->setStyleSheet("QToolButton { border: none; } QToolButton::menu-indicator { image: none; }");
    // Parented to the tool button, so it is deleted with the actions box.
    auto* menu = new QMenu(more);
    const PluginItem item = item_;
    PluginManager& manager = manager_;
    menu->addAction("Show in Folder", this, [&manager, item] { manager.revealInFolder(item); });
    menu->addAction("Install Again", this, [&manager, item] { manager.install(item, false); });
    menu->addSeparator();
    // Goes through the pane's askToRemove, so the user confirms before anything is removed.
    menu->addAction(QString::fromUtf8("Move to Trash…"), this, [this, item] { askToRemove_(item); });
    more->setMenu(menu);
    return more;
}

// ---- The pane -------------------------------------------------------------

std::unique_ptr<QMessageBox> ManagerPane::trashConfirmation(QWidget* owner, const QString& title,
                                                            const QString& message) {
    // The title serves as both the window title and the main text, and the message becomes the
    // informative text.
    auto box = std::make_unique<QMessageBox>(QMessageBox::Warning, title, title, QMessageBox::NoButton, owner);
    box->setTextFormat(Qt::PlainText);  // the title names the plug-in as the catalogue gives it
    box->setInformativeText(message);
    box->addButton(QStringLiteral("Move to Trash"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(QMessageBox::Cancel);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    return box;
}

ManagerPane::ManagerPane(PluginManager& manager, QWidget* parent) : QWidget(parent), manager_(manager) {
    // The default asks modally. It returns true only when the button clicked has the destructive
    // role, so Cancel, Escape or no click all count as no.
    confirm_ = [](QWidget* owner, const QString& title, const QString& message) {
        const auto box = trashConfirmation(owner, title, message);
        box->exec();
        return box->clickedButton() && box->buttonRole(box->clickedButton()) == QMessageBox::DestructiveRole;
    };

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    // One framed row per catalogue item, in catalogue order; rows_ keeps them for refresh.
    for (const PluginItem& item : manager.catalogue()) {
        auto* section = new PanelFrame(this);
        auto* row = new PluginRow(
            manager, item, [this](const PluginItem& chosen) { askToRemove(chosen); }, section);
        section->contentLayout()->addWidget(row);
        rows_.push_back(row);
        layout->addWidget(section);
    }

    auto* section = new PanelFrame(this);
    auto* inner = new QVBoxLayout;
    inner->setContentsMargins(12, 10, 12, 10);
    inner->setSpacing(10);
    keepUpToDate_ = new QCheckBox("Keep plug-ins up to date", section);
    connect(keepUpToDate_, &QCheckBox::toggled, this, [this](bool on) {
        // refresh sets the box from the manager, which fires toggled. The comparison keeps that
        // echo from writing the same value back.
        if (on != manager_.keepsUpToDate()) manager_.setKeepsUpToDate(on);
    });
    inner->addWidget(keepUpToDate_);
    auto* checkRow = new QHBoxLayout;
    checkLine_ = plainLabel({}, calloutFont(), Theme::secondary(), section);
    // Stays on one line beside the stretch and the Check Now button.
    checkLine_->setWordWrap(false);
    checking_ = new Spinner(14, section);
    checkNow_ = new QPushButton("Check Now", section);
    checkNow_->setObjectName("Check Now");
    connect(checkNow_, &QPushButton::clicked, this, [this] { manager_.refresh(); });
    checkRow->addWidget(checkLine_, 0, Qt::AlignVCenter);
    checkRow->addStretch(1);
    checkRow->addWidget(checking_, 0, Qt::AlignVCenter);
    checkRow->addWidget(checkNow_, 0, Qt::AlignVCenter);
    inner->addLayout(checkRow);
    section->contentLayout()->addLayout(inner);
    layout->addWidget(section);
    auto* footer =
        plainLabel(QString::fromUtf8("Plug-ins download from Brimtone’s update server and are checked before "
                                     "anything is installed. An update to a plug-in your DAW has open waits "
                                     "until the DAW quits. Removing one moves it to the Trash."),
                   captionFont(), Theme::secondary(), this);
    footer->setContentsMargins(12, 0, 12, 0);
    layout->addWidget(footer);
    layout->addStretch(1);

    // Any of these changes reruns the whole refresh rather than updating one part.
    for (auto signal :
         {&PluginManager::offersChanged, &PluginManager::isCheckingChanged, &PluginManager::checkFailedChanged,
          &PluginManager::lastCheckChanged, &PluginManager::keepsUpToDateChanged, &PluginManager::justInstalledChanged,
          &PluginManager::revisionChanged})
        connect(&manager, signal, this, &ManagerPane::refresh);
    connect(&manager, &PluginManager::phaseChanged, this, &ManagerPane::refresh);
    // Shows the manager's current state before any signal arrives.
    refresh();
}

void ManagerPane::refresh() {
    for (PluginRow* row : rows_) row->refresh();
    keepUpToDate_->setChecked(manager_.keepsUpToDate());
    // now_ defaults to the current UTC time and can be replaced by setClock.
    checkLine_->setText(checkDescription(manager_.checkFailed(), manager_.lastCheck(), now_()));
    checking_->setVisible(manager_.isChecking());
    // Check Now is disabled while a check runs, and the spinner shows instead.
    checkNow_->setEnabled(!manager_.isChecking());
}

void ManagerPane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The feed is fetched each time the tab is shown (the manager skips a
    // fetch while one runs).
    manager_.refresh();
}

QString ManagerPane::checkDescription(bool checkFailed, const QDateTime& lastCheck, const QDateTime& now) {
    // A failure wins over the time of the last successful check.
    if (checkFailed) return QString::fromUtf8("Couldn’t reach the update server.");
    if (lastCheck.isNull()) return "Not checked yet";
    return "Checked " + SystemFormat::relativeDate(lastCheck, now);
}

std::pair<QString, QString> ManagerPane::removalQuestion(const PluginItem& item) {
    // The stems item gets its own warning; every other item gets the general one about projects.
    QString message =
        item.id == PluginItem::stems().id
            ? QString::fromUtf8("Brimtone Stemdeck can’t split songs without it. You can install it again here.")
            : QString::fromUtf8(
                  "Projects that use it will show it as missing until it’s installed again. "
                  "You can install it again here.");
    return {"Move " + item.name + " to the Trash?", message};
}

void ManagerPane::askToRemove(const PluginItem& item) {
    // removing() reports the item only while the confirmation is open; it is cleared whether or
    // not the user agrees.
    removing_ = item;
    auto [title, message] = removalQuestion(item);
    bool confirmed = confirm_(this, title, message);
    removing_.reset();
    // The manager is called only after removing_ has been reset, and only on a yes.
    if (confirmed) manager_.remove(item);
}

}  // namespace brimtone
