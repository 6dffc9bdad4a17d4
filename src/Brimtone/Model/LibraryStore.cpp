#include "Brimtone/Model/LibraryStore.hpp"

#include "BrimtoneCore/SignalStack.hpp"

#include <QThread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace brimtone {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Held while the list is read and replaced, so that two instances on one
// data folder never interleave their reads and writes.
constexpr auto lockRetry = 10ms;

class FolderLock {
public:
    // Tries until `patience` has passed, at least once.
    FolderLock(const fs::path& folder, std::chrono::milliseconds patience, const LibraryStore::Waiting& waiting) {
        // Opening a folder neither blocks nor follows into anything but a folder.
        descriptor_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
        if (descriptor_ < 0) return;
        const auto deadline = waiting.now() + patience;
        while (::flock(descriptor_, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR) break;
            if (waiting.now() >= deadline) {
                kept_ = true;
                break;
            }
            waiting.pause(lockRetry);
        }
    }
    ~FolderLock() {
        if (descriptor_ >= 0) ::close(descriptor_);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // Another holder kept the lock through the whole wait.
    bool kept() const { return kept_; }

private:
    int descriptor_ = -1;
    bool kept_ = false;
};

}  // namespace

LibraryStore::LibraryStore(std::filesystem::path url, BookmarkMaker makeBookmark, Waiting waiting)
    : url_(std::move(url)), makeBookmark_(std::move(makeBookmark)), waiting_(std::move(waiting)) {
    if (!waiting_.now) waiting_.now = [] { return std::chrono::steady_clock::now(); };
    if (!waiting_.pause) waiting_.pause = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); };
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
        own_ = list;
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
        SavedLibrary own(std::move(files));
        // Nothing changed here: the file holds this list, with whatever
        // another instance has changed since.
        if (own_ == own) {
            holdsLastList_ = true;
            return;
        }
        std::error_code ignored;
        fs::create_directories(url_.parent_path(), ignored);
        const FolderLock lock(url_.parent_path(), lockKept_ ? lockWaitAfterKept : lockWait, waiting_);
        lockKept_ = lock.kept();
        // A file that cannot be read now tells nothing of another instance:
        // the list as last written stands in for it.
        const auto onDisk = SavedLibrary::load(url_);
        SavedLibrary list =
            merged(own, own_.value_or(SavedLibrary{}), onDisk ? *onDisk : last_.value_or(SavedLibrary{}));
        // Only a list that reached the disk counts as written: after a failed
        // write the same list is tried again, so the save at quit is never
        // skipped for a change that was lost.
        const bool written = !list.write(url_);
        holdsLastList_ = written;
        if (written) {
            last_ = std::move(list);
            own_ = std::move(own);
        }
    });
}

SavedLibrary LibraryStore::merged(const SavedLibrary& own, const SavedLibrary& ownBefore, const SavedLibrary& onDisk) {
    std::unordered_map<std::string, const SavedLibrary::File*> before, there;
    for (const auto& file : ownBefore.files) before.try_emplace(file.path.native(), &file);
    for (const auto& file : onDisk.files) there.try_emplace(file.path.native(), &file);
    std::unordered_set<std::string> listed;
    for (const auto& file : own.files) listed.insert(file.path.native());

    SavedLibrary list;
    for (const auto& file : own.files) {
        const auto was = before.find(file.path.native());
        if (was == before.end()) {
            list.files.push_back(file);
            continue;
        }
        const auto found = there.find(file.path.native());
        if (found == there.end()) continue;
        list.files.push_back(*was->second == file ? *found->second : file);
    }
    for (const auto& file : onDisk.files)
        if (!before.contains(file.path.native()) && !listed.contains(file.path.native())) list.files.push_back(file);
    return list;
}

void LibraryStore::remove() {
    submit([this] {
        std::error_code ignored;
        std::filesystem::remove(url_, ignored);
        last_.reset();
        own_.reset();
    });
}

}  // namespace brimtone
