#pragma once
// The Keyboard Shortcuts window: three captioned boxes, Files, Playback and
// Export, each row an action and its keys. Every key text comes from the
// command table, so the window never tells a key the menus do not bind.

#include "Brimtone/Commands/CommandTable.hpp"

#include <QString>
#include <QWidget>

#include <vector>

namespace brimtone {

struct ShortcutRow {
    QString action;
    std::vector<CommandId> commands;  // whose keys the row shows, in order
    QString keys;                     // as shown
};

struct ShortcutGroup {
    QString title;
    std::vector<ShortcutRow> rows;
};

std::vector<ShortcutGroup> shortcutGroups();

class ShortcutsView : public QWidget {
    Q_OBJECT
public:
    explicit ShortcutsView(std::vector<ShortcutGroup> groups, QWidget* parent = nullptr);
};

}  // namespace brimtone
