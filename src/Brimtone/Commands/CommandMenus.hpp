#pragma once
// Builds the menu bar from the command table and keeps every item's title,
// tick and greyed-out state in step with a snapshot of the models. A greyed
// out item's key does nothing, menu open or not, because the action itself
// is disabled.

#include "Brimtone/Commands/CommandTable.hpp"

#include <QObject>

#include <functional>
#include <map>

class QAction;
class QMenu;
class QMenuBar;
class QUndoStack;

namespace brimtone {

class CommandMenus : public QObject {
    Q_OBJECT
public:
    using Perform = std::function<void(CommandId)>;
    using Snapshot = std::function<CommandSnapshot()>;

    // Fills `bar` (its window gets the actions' keys, and every window of
    // the application those of isApplicationCommand). `undo`, when given,
    // adds Undo and Redo at the top of the Edit menu.
    CommandMenus(QMenuBar* bar, Perform perform, Snapshot snapshot, QUndoStack* undo = nullptr);

    QAction* action(CommandId id) const;
    QMenu* menu(CommandMenu menu) const;
    // Re-reads the snapshot; call on every change of a value the rules read.
    void refresh();

private:
    std::map<CommandId, QAction*> actions_;
    std::map<CommandMenu, QMenu*> menus_;
    Snapshot snapshot_;
};

}  // namespace brimtone
