#pragma once
// The undoable edits of the list, as commands for the main window's undo
// stack, under the names the Edit menu shows ("Undo Remove from List").

#include "Brimtone/Model/Library.hpp"

#include <QPointer>
#include <QUndoCommand>

#include <functional>

namespace brimtone {

namespace UndoActionName {
inline const QString removeFromList = QStringLiteral("Remove from List");
inline const QString clearList = QStringLiteral("Clear List");
inline const QString tagFilenames = QStringLiteral("Tag Filenames");
}  // namespace UndoActionName

// Removes tracks when pushed; undo puts them back where they were, with their
// results and the selection before; redo removes the same ids again. A redo
// while the tracks are already removed does nothing, so the command may be
// run once before it is pushed (to learn whether it removed anything).
class RemoveTracksCommand final : public QUndoCommand {
public:
    // Called with the ids before every removal, for what must let go of the
    // tracks first (the player).
    using BeforeRemoving = std::function<void(const QSet<QUuid>& ids)>;

    // `actionName`: "Remove from List", or "Clear List" for every track.
    RemoveTracksCommand(Library& library, QSet<QUuid> ids, const QString& actionName = UndoActionName::removeFromList,
                        BeforeRemoving beforeRemoving = {});

    void redo() override;
    void undo() override;

    // Whether the last removal took any track off the list.
    bool removedAny() const { return !removal_.tracks.empty(); }

private:
    QPointer<Library> library_;
    QSet<QUuid> ids_;
    BeforeRemoving beforeRemoving_;
    Library::Removal removal_;
    bool removed_ = false;
};

// A run of renames that has already happened (push it after applying the
// plans). Undo puts the files back under their old names; files that could
// not be put back are counted in a notice. There is no redo: the command
// leaves the stack once undone.
class TagFilenamesCommand final : public QUndoCommand {
public:
    TagFilenamesCommand(Library& library, std::vector<Library::RenamePair> pairs);

    void redo() override {}
    void undo() override;

    // The notice for files that could not be put back; none when all were.
    static std::optional<QString> notice(int notPutBack);

private:
    QPointer<Library> library_;
    std::vector<Library::RenamePair> pairs_;
};

}  // namespace brimtone
