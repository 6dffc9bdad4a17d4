#include "Brimtone/Model/LibraryStore.hpp"

#include "BrimtoneCore/SignalStack.hpp"

#include <QThread>

namespace brimtone {

LibraryStore::LibraryStore(std::filesystem::path url, BookmarkMaker makeBookmark)
    : url_(std::move(url)), makeBookmark_(std::move(makeBookmark)) {
    // One thread: items run one at a time, in the order submitted.
    queue_.setMaxThreadCount(1);
    queue_.setThreadPriority(QThread::LowPriority);
    queue_.setObjectName(QStringLiteral("Brimtone.library-store"));
}

LibraryStore::~LibraryStore() { wait(); }

void LibraryStore::submit(std::function<void()> item) {
    queue_.start([item = std::move(item)] {
        SignalStack::ensureForThisThread();
        item();
    });
}

void LibraryStore::wait() { queue_.waitForDone(); }

void LibraryStore::remember(SavedLibrary list) {
    submit([this, list = std::move(list)] {
        for (const auto& file : list.files)
            if (file.bookmark) bookmarks_[file.path.native()] = *file.bookmark;
        last_ = list;
    });
}

void LibraryStore::save(std::vector<SavedLibrary::File> files) {
    submit([this, files = std::move(files)]() mutable {
        for (auto& file : files) {
            auto known = bookmarks_.find(file.path.native());
            if (known == bookmarks_.end())
                if (auto made = makeBookmark_(file.path))
                    known = bookmarks_.emplace(file.path.native(), std::move(*made)).first;
            file.bookmark = known == bookmarks_.end() ? std::nullopt : std::optional(known->second);
        }
        SavedLibrary list(std::move(files));
        if (last_ == list) {
            holdsLastList_ = true;
            return;
        }
        // Only a list that reached the disk counts as written: after a failed
        // write the same list is tried again, so the save at quit is never
        // skipped for a change that was lost.
        const bool written = !list.write(url_);
        holdsLastList_ = written;
        if (written) last_ = std::move(list);
    });
}

void LibraryStore::remove() {
    submit([this] {
        std::error_code ignored;
        std::filesystem::remove(url_, ignored);
        last_.reset();
    });
}

}  // namespace brimtone
