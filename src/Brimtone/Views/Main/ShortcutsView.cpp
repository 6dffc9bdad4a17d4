#include "Brimtone/Views/Main/ShortcutsView.hpp"

#include "Brimtone/Design/Painters.hpp"
#include "Brimtone/Design/Surfaces.hpp"
#include "Brimtone/Design/Ink.hpp"
#include "Brimtone/Design/Theme.hpp"
#include "Brimtone/Design/WindowFit.hpp"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace brimtone {

namespace {
const QString between = QStringLiteral("   ");  // between the shortcuts of one row
constexpr int bodyWidth = 440;

// Arrow keys read as arrows ("Ctrl+↓"); every other key as the desktop writes it.
QString keyText(const QKeySequence& key) {
    static const std::array<std::pair<QString, QString>, 4> arrows{
        {{QStringLiteral("Left"), QStringLiteral("\u2190")},
         {QStringLiteral("Up"), QStringLiteral("\u2191")},
         {QStringLiteral("Right"), QStringLiteral("\u2192")},
         {QStringLiteral("Down"), QStringLiteral("\u2193")}}};
    QStringList parts = key.toString(QKeySequence::NativeText).split(QLatin1Char('+'));
    for (QString& part : parts)
        for (const auto& [name, arrow] : arrows)
            if (part == name) part = arrow;
    return parts.join(QLatin1Char('+'));
}

// The menu keys of the commands, or the keys the lists answer for them.
enum class Keys { menu, list };

QString keysOf(const std::vector<CommandId>& commands, Keys which, const QString& separator = between) {
    QStringList texts;
    for (CommandId id : commands) {
        const Command& c = command(id);
        const QList<QKeySequence>& keys = which == Keys::menu ? c.keys : c.listKeys;
        if (!keys.isEmpty()) texts << keyText(keys.front());
    }
    return texts.join(separator);
}

bool isArrow(QChar c) { return c.unicode() >= 0x2190 && c.unicode() <= 0x2193; }

// The monospaced face draws its arrows at about half the height of its
// letters; the keys' arrows come from the interface face, a size up. Blanks
// stay as written.
QString keysMarkup(const QString& keys, const QFont& font) {
    const QString arrowStyle = QStringLiteral("font-family:'%1'; font-size:%2pt")
                                   .arg(Typeface::family())
                                   .arg(QFontInfo(font).pointSizeF() * 1.25, 0, 'f', 1);
    QString markup;
    for (const QChar c : keys) {
        if (isArrow(c)) markup += QStringLiteral("<span style=\"%1\">%2</span>").arg(arrowStyle, c);
        else if (c == QLatin1Char(' ')) markup += QStringLiteral("&nbsp;");
        else markup += QString(c).toHtmlEscaped();
    }
    return markup;
}

ShortcutRow row(const QString& action, std::vector<CommandId> commands, Keys which = Keys::menu,
                const QString& separator = between) {
    QString keys = keysOf(commands, which, separator);
    return {action, std::move(commands), std::move(keys)};
}

class Box : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(roundedRect(QRectF(rect()), 10), Theme::primary(0.04));
    }
};
}  // namespace

std::vector<ShortcutGroup> shortcutGroups() {
    using enum CommandId;
    const std::vector<CommandId> stepping{nextFile, previousFile};
    // Stepping through the files: the arrows in the list, or the menu keys anywhere.
    const QString stepKeys = keysOf(stepping, Keys::list, QStringLiteral(" ")) + QStringLiteral("   or   ") +
                             keysOf(stepping, Keys::menu, QStringLiteral(" "));
    return {
        {QStringLiteral("Files"),
         {row(QStringLiteral("Add files or folders"), {addFiles, addFolder}),
          row(QStringLiteral("Find by name, key, Camelot or BPM"), {find}),
          {QStringLiteral("Next / previous file"), stepping, stepKeys},
          row(QStringLiteral("One file / the table"), {detailMode, tableMode}),
          {QStringLiteral("Open a file from the table"), {}, QStringLiteral("Double-click")},
          row(QStringLiteral("Remove from list / clear the list"), {removeFromList, clearList}),
          {QStringLiteral("Undo"), {}, QKeySequence(QKeySequence::Undo).toString(QKeySequence::NativeText)}}},
        // The keys pressed in the list, the table and the detail page; the
        // menus carry modified ones for use from anywhere.
        {QStringLiteral("Playback"),
         {row(QStringLiteral("Play or pause"), {playPause}, Keys::list),
          row(QStringLiteral("Back or forward one bar"), {backOneBar, forwardOneBar}, Keys::list, QStringLiteral("  ")),
          row(QStringLiteral("Go to the start"), {goToStart}, Keys::list),
          row(QStringLiteral("Click on beats / match loudness"), {clickOnBeats, matchLoudness})}},
        {QStringLiteral("Export"),
         {row(QStringLiteral("CSV straight to Downloads"), {exportCSVToDownloads}),
          row(QStringLiteral("CSV\u2026 / PDF report\u2026"), {exportCSV, exportReport}),
          row(QStringLiteral("Copy readings"), {copyReadings}), row(QStringLiteral("Tag filenames"), {tagFilenames})}},
    };
}

ShortcutsView::ShortcutsView(std::vector<ShortcutGroup> groups, QWidget* parent) : QWidget(parent) {
    setWindowTitle(QStringLiteral("Keyboard Shortcuts"));
    // The rows scroll only on a screen shorter than they are.
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFocusPolicy(Qt::NoFocus);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    QFont keysFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    for (const ShortcutGroup& group : groups) {
        auto* section = new QVBoxLayout;
        section->setSpacing(8);
        section->addWidget(new CaptionLabel(group.title));
        auto* box = new Box;
        auto* rows = new QVBoxLayout(box);
        rows->setContentsMargins(16, 4, 16, 4);
        rows->setSpacing(0);
        for (const ShortcutRow& r : group.rows) {
            auto* line = new QHBoxLayout;
            line->setContentsMargins(0, 6, 0, 6);
            auto* action = new QLabel(r.action);
            action->setWordWrap(true);  // the desktop's key names run longer: the action wraps, the keys stay whole
            auto* keys = new QLabel;
            keys->setObjectName(QStringLiteral("keys"));
            keys->setFont(keysFont);
            if (std::any_of(r.keys.begin(), r.keys.end(), isArrow)) {
                keys->setTextFormat(Qt::RichText);
                keys->setText(keysMarkup(r.keys, keysFont));
            } else {
                keys->setText(r.keys);
            }
            keys->setStyleSheet(QStringLiteral("color: %1").arg(Theme::secondary().name(QColor::HexArgb)));
            line->addWidget(action, 1);  // takes the room the keys leave, at least 24 from them
            line->addSpacing(24);
            keys->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
            line->addWidget(keys);
            rows->addLayout(line);
            if (r.action != group.rows.back().action) {
                auto* divider = new QFrame;
                divider->setFrameShape(QFrame::HLine);
                divider->setStyleSheet(QStringLiteral("color: %1").arg(Theme::primary(0.1).name(QColor::HexArgb)));
                rows->addWidget(divider);
            }
        }
        section->addWidget(box);
        layout->addLayout(section);
    }
    // The height follows the wrapped rows at the fixed width.
    const QSize content(bodyWidth, layout->totalHeightForWidth(bodyWidth));
    body->resize(content);
    scroll->setWidget(body);
    setFixedSize(fittedWindowSize(content, windowHeightRoom(*this), style()->pixelMetric(QStyle::PM_ScrollBarExtent)));
}

}  // namespace brimtone
