/*
 * Implements the list's undo commands: each acts through the library only while it still exists,
 * and keeps what it needs for undo. A removal stores the library's Removal record for restore,
 * with a flag so that undo and redo each act once; a rename run is only ever undone.
 */
#include "Brimtone/Model/ListUndo.hpp"

namespace brimtone {

RemoveTracksCommand::RemoveTracksCommand(Library& library, QSet<QUuid> ids, const QString& actionName,
                                         BeforeRemoving beforeRemoving)
    : QUndoCommand(actionName), library_(&library), ids_(std::move(ids)), beforeRemoving_(std::move(beforeRemoving)) {}

void RemoveTracksCommand::redo() {
    // A redo run before the push and the push's own redo remove only once.
    if (removed_ || !library_) return;
    if (beforeRemoving_) beforeRemoving_(ids_);
    removal_ = library_->remove(ids_);
    removed_ = true;
}

void RemoveTracksCommand::undo() {
    if (!removed_ || !library_) return;
    library_->restore(removal_);
    removed_ = false;
}

TagFilenamesCommand::TagFilenamesCommand(Library& library, std::vector<Library::RenamePair> pairs)
    : QUndoCommand(UndoActionName::tagFilenames), library_(&library), pairs_(std::move(pairs)) {}

void TagFilenamesCommand::undo() {
    // Marked obsolete before the library check, so the stack drops the command even when the
    // library is gone.
    setObsolete(true);
    if (!library_) return;
    if (const auto text = notice(library_->revertRenames(pairs_))) library_->setNotice(*text);
}

std::optional<QString> TagFilenamesCommand::notice(int notPutBack) {
    // A count of zero or less gives no notice.
    if (notPutBack <= 0) return std::nullopt;
    if (notPutBack == 1) return QStringLiteral("1 file couldn’t be given its old name back.");
    return QStringLiteral("%1 files couldn’t be given their old names back.").arg(notPutBack);
}

}  // namespace brimtone
