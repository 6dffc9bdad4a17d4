/*
 * Answers a relaunch's questions from the library: whether any files are listed, and whether
 * analyses are waiting or running.
 */
#include "Brimtone/Model/LibraryRestartList.hpp"

#include "Brimtone/Model/Library.hpp"

namespace brimtone {

LibraryRestartList::LibraryRestartList(Library& library, std::function<void()> saveForRestart, QObject* parent)
    : RestartList(parent), library_(library), save_(std::move(saveForRestart)) {
    // Both library signals feed the one changed signal, since the two answers read only the track
    // list and the queue.
    connect(&library_, &Library::tracksChanged, this, &RestartList::changed);
    connect(&library_, &Library::queueChanged, this, &RestartList::changed);
}

bool LibraryRestartList::hasFiles() const { return !library_.tracks().empty(); }

bool LibraryRestartList::isAnalyzing() const { return library_.isAnalyzing(); }

}  // namespace brimtone
