/*
 * Builds the two panels the detail page shows in place of readings. FailurePanel shows a failure's
 * reason as a title with a caution symbol, then its detail, a Show in Folder and an Analyse Again
 * button, and, when the failure is worth reporting, a report line. MissingPanel shows where a
 * missing file was, with Locate and Remove buttons. The helpers in the anonymous namespace build
 * each part: panelFrame makes the centred column, and titleLabel, bodyText, buttonRow and
 * actionButton fill it. Every button calls a DetailActions callback only when that callback is
 * set, so an unset callback leaves its button inert.
 */
#include "Brimtone/Views/Detail/StatePanels.hpp"

#include "Brimtone/Design/Controls.hpp"
#include "Brimtone/Design/Ink.hpp"
#include "Brimtone/Design/Symbols.hpp"
#include "Brimtone/Design/Theme.hpp"
#include "Brimtone/Links.hpp"
#include "Brimtone/Model/ListUndo.hpp"
#include "Brimtone/Model/Track.hpp"
#include "Brimtone/Views/Detail/DetailTexts.hpp"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace brimtone {

namespace {

// The layout is installed on the panel itself, so the panel owns it and everything added to it.
QVBoxLayout* panelFrame(QWidget* panel) {
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(32, 22, 32, 22);
    column->setSpacing(10);
    column->setAlignment(Qt::AlignHCenter);
    return column;
}

// Returns the whole row for placement and hands the text label back through `label`: FailurePanel
// keeps it as reason_, while MissingPanel drops it.
QWidget* titleLabel(const QString& symbol, const QString& text, const QColor& symbolColor, QLabel** label) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* icon = new QLabel;
    icon->setPixmap(Symbols::pixmap(symbol, 16, symbolColor));
    *label = new QLabel(text);
    (*label)->setTextFormat(Qt::PlainText);
    (*label)->setFont(Typeface::font(Typeface::TextSize::headline, QFont::Bold));
    // The icon is added before the text, so the symbol sits to the left of the title.
    layout->addWidget(icon);
    layout->addWidget(*label);
    return row;
}

// Paths and the system's reasons, never markup.
QLabel* bodyText(const QString& text) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter);
    label->setFont(Typeface::font(Typeface::TextSize::callout));
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, Theme::secondary());
    label->setPalette(p);
    return label;
}

// Only the leading stretch is added here. Each caller adds its buttons and then a trailing
// stretch, which centres the buttons in the row.
QHBoxLayout* buttonRow(QVBoxLayout* column) {
    column->addSpacing(2);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->addStretch(1);
    column->addLayout(row);
    return row;
}

// The panel's buttons are its ways out: room around their words, so they
// read as buttons and not as boxed text.
QPushButton* actionButton(const QString& title, bool prominent) {
    // The title goes through escapeMnemonics before it becomes the button's text.
    auto* button = new QPushButton(escapeMnemonics(title));
    if (prominent) glassProminentButtonStyle(button);
    else glassButtonStyle(button);
    button->setFont(Typeface::font(Typeface::TextSize::body));
    takeFocusByTabOnly(button);
    // The minimum size is taken from the style's own hint. For example, a hint of 80×24 gives a
    // minimum of 100×28, and a hint of 90×30 gives 110×30.
    const QSize hint = button->sizeHint();
    button->setMinimumSize(hint.width() + 20, std::max(hint.height(), 28));
    return button;
}

// An injected openUrl takes precedence, and only without one does the system's URL handler open
// the link.
void open(const DetailActions& actions, const QUrl& url) {
    if (actions.openUrl) actions.openUrl(url);
    else QDesktopServices::openUrl(url);
}

}  // namespace

FailurePanel::FailurePanel(Track& track, const Failure& failure, const DetailActions& actions, QWidget* parent)
    : QWidget(parent), track_(&track), reasonText_(QString::fromStdString(failure.reason)) {
    auto* column = panelFrame(this);
    column->addWidget(
        titleLabel(QStringLiteral("exclamationmark.triangle.fill"), reasonText_, Brand::caution(), &reason_), 0,
        Qt::AlignHCenter);
    detail_ = bodyText(QString::fromStdString(failure.detail));
    column->addWidget(detail_);
    auto* row = buttonRow(column);
    show_ = actionButton(QStringLiteral("Show in Folder"), false);
    again_ = actionButton(QStringLiteral("Analyse Again"), false);
    row->addWidget(show_);
    row->addWidget(again_);
    row->addStretch(1);
    const QUuid id = track.id();
    // The id is captured by value, so these clicks never touch the Track object, even after it is
    // gone.
    connect(show_, &QPushButton::clicked, this, [actions, id] {
        if (actions.revealInFolder) actions.revealInFolder(id);
    });
    connect(again_, &QPushButton::clicked, this, [actions, id] {
        if (actions.analyseAgain) actions.analyseAgain(id);
    });
    // Without this flag, report_ stays nullptr, which is what reportLine() returns.
    if (failure.worthReporting) {
        // The address is escaped because the label is rich text. The href value itself is never
        // read: the click handler builds its own URL.
        report_ = new QLabel("Plays fine elsewhere? <a href=\"report\">Tell us at " +
                             Links::supportAddress().toHtmlEscaped() + "</a>");
        report_->setFont(Typeface::font(Typeface::TextSize::caption));
        report_->setTextFormat(Qt::RichText);
        report_->setAlignment(Qt::AlignHCenter);
        QPalette p = report_->palette();
        p.setColor(QPalette::WindowText, Theme::secondary());
        report_->setPalette(p);
        // The link is built at click time, so it uses the track's URL as it is then.
        connect(report_, &QLabel::linkActivated, this, [this, actions] { open(actions, reportLink()); });
        column->addWidget(report_);
    }
}

// An empty QUrl is returned once the QPointer has lost its track.
QUrl FailurePanel::reportLink() const { return track_ ? DetailTexts::reportMail(track_->url(), reasonText_) : QUrl(); }

MissingPanel::MissingPanel(Track& track, const DetailActions& actions, const QString& home, QWidget* parent)
    : QWidget(parent), track_(&track) {
    auto* column = panelFrame(this);
    QLabel* title = nullptr;
    column->addWidget(
        titleLabel(QStringLiteral("questionmark.folder"), QStringLiteral("Missing"), Theme::primary(), &title), 0,
        Qt::AlignHCenter);
    text_ = bodyText(DetailTexts::missingText(track.url(), home));
    column->addWidget(text_);
    auto* row = buttonRow(column);
    locate_ = actionButton(QStringLiteral("Locate…"), true);
    // The same undo action name titles the button and is passed to remove, so the button's label
    // and the undo entry read alike.
    remove_ = actionButton(UndoActionName::removeFromList, false);
    row->addWidget(locate_);
    row->addWidget(remove_);
    row->addStretch(1);
    // Locate needs the Track itself, so it goes through the QPointer and does nothing once the
    // track is destroyed.
    connect(locate_, &QPushButton::clicked, this, [this, actions] {
        if (actions.locate && track_) actions.locate(*track_);
    });
    const QUuid id = track.id();
    connect(remove_, &QPushButton::clicked, this, [actions, id] {
        if (actions.remove) actions.remove(id, UndoActionName::removeFromList);
    });
}

}  // namespace brimtone
