#include "Brimtone/Views/Main/ShortcutsView.hpp"

#include "Brimtone/Design/Painters.hpp"
#include "Brimtone/Design/Surfaces.hpp"
#include "Brimtone/Design/Theme.hpp"

#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace brimtone {

namespace {
ShortcutRow row(const QString& action, std::vector<CommandId> commands, const QString& separator = QStringLiteral("   "),
                const QString& prefix = {})
{
    QStringList keys;
    for (CommandId id : commands)
        keys << shortcutText(id);
    return {action, std::move(commands), prefix + keys.join(separator)};
}

class Box : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(roundedRect(QRectF(rect()), 10), Theme::primary(0.04));
    }
};
}  // namespace

std::vector<ShortcutGroup> shortcutGroups()
{
    using enum CommandId;
    return {
        {QStringLiteral("Files"),
         {row(QStringLiteral("Add files or folders"), {addFiles}),
          row(QStringLiteral("Find by name, key, Camelot or BPM"), {find}),
          row(QStringLiteral("Next / previous file"), {nextFile, previousFile}, QStringLiteral(" "),
              QStringLiteral("\u2193 \u2191   or   ")),
          row(QStringLiteral("One file / the table"), {detailMode, tableMode}),
          {QStringLiteral("Open a file from the table"), {}, QStringLiteral("Double-click")},
          row(QStringLiteral("Remove from list / clear the list"), {removeFromList, clearList}),
          {QStringLiteral("Undo"), {}, QKeySequence(QKeySequence::Undo).toString(QKeySequence::NativeText)}}},
        {QStringLiteral("Playback"),
         {row(QStringLiteral("Play or pause"), {playPause}),
          row(QStringLiteral("Back or forward one bar"), {backOneBar, forwardOneBar}, QStringLiteral("  ")),
          row(QStringLiteral("Go to the start"), {goToStart}),
          row(QStringLiteral("Click on beats / match loudness"), {clickOnBeats, matchLoudness})}},
        {QStringLiteral("Export"),
         {row(QStringLiteral("CSV straight to Downloads"), {exportCSVToDownloads}),
          row(QStringLiteral("CSV\u2026 / PDF report\u2026"), {exportCSV, exportReport}),
          row(QStringLiteral("Copy readings"), {copyReadings}),
          row(QStringLiteral("Tag filenames"), {tagFilenames})}},
    };
}

ShortcutsView::ShortcutsView(std::vector<ShortcutGroup> groups, QWidget* parent) : QWidget(parent)
{
    setWindowTitle(QStringLiteral("Keyboard Shortcuts"));
    setFixedWidth(440);
    auto* layout = new QVBoxLayout(this);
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
            auto* keys = new QLabel(r.keys);
            keys->setFont(keysFont);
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
    resize(width(), layout->heightForWidth(width()));
}

}  // namespace brimtone
