/*
 * Turns the command table into a menu bar: six menus in a fixed order, one QAction per row, each
 * wired to the perform callback with its id. refresh pulls a fresh CommandSnapshot and applies
 * commandState to every action. It runs at the end of construction and again whenever the models
 * change.
 */
#include "Brimtone/Commands/CommandMenus.hpp"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>
#include <QUndoStack>

namespace brimtone {

CommandMenus::CommandMenus(QMenuBar* bar, Perform perform, Snapshot snapshot, QUndoStack* undo)
    : QObject(bar), snapshot_(std::move(snapshot)) {
    // Every menu a table row names must be made here, since the loop below reads menus_ by index.
    for (CommandMenu m : {CommandMenu::file, CommandMenu::edit, CommandMenu::view, CommandMenu::playback,
                          CommandMenu::analysis, CommandMenu::help})
        menus_[m] = bar->addMenu(menuTitle(m));

    if (undo) {
        QMenu* edit = menus_[CommandMenu::edit];
        // Made before the table's rows so they lead the Edit menu; their text and enabled state
        // follow the stack, not refresh.
        QAction* undoAction = undo->createUndoAction(edit);
        undoAction->setShortcut(QKeySequence::Undo);
        QAction* redoAction = undo->createRedoAction(edit);
        redoAction->setShortcut(QKeySequence::Redo);
        edit->addAction(undoAction);
        edit->addAction(redoAction);
    }

    // Holds only Detail and Table, so checking one unchecks the other.
    auto* modes = new QActionGroup(this);
    modes->setExclusive(true);
    for (const Command& c : commandTable()) {
        QMenu* into = menus_[c.menu];
        // No separator at a menu's top; Cut asks for one, which appears only when Undo and Redo
        // are above it.
        if (c.separatorBefore && !into->isEmpty()) into->addSeparator();
        QAction* action = into->addAction(c.title);
        action->setShortcuts(c.keys);
        // One action for every window, so its key runs it once wherever it is pressed.
        if (isApplicationCommand(c.id)) action->setShortcutContext(Qt::ApplicationShortcut);
        action->setCheckable(c.checkable);
        if (c.id == CommandId::detailMode || c.id == CommandId::tableMode) modes->addAction(action);
        if (c.id == CommandId::quit) action->setMenuRole(QAction::QuitRole);
        const CommandId id = c.id;
        connect(action, &QAction::triggered, this, [perform, id] { perform(id); });
        actions_[id] = action;
    }
    refresh();
}

QAction* CommandMenus::action(CommandId id) const {
    const auto found = actions_.find(id);
    return found == actions_.end() ? nullptr : found->second;
}

QMenu* CommandMenus::menu(CommandMenu m) const {
    const auto found = menus_.find(m);
    return found == menus_.end() ? nullptr : found->second;
}

void CommandMenus::refresh() {
    const CommandSnapshot snapshot = snapshot_();
    for (auto& [id, action] : actions_) {
        const CommandState state = commandState(id, snapshot);
        action->setEnabled(state.enabled);
        if (action->isCheckable()) action->setChecked(state.checked);
        // Titles can change with the snapshot, as Hide Sidebar to Show Sidebar or Play to Pause.
        if (action->text() != state.title) action->setText(state.title);
    }
}

}  // namespace brimtone
