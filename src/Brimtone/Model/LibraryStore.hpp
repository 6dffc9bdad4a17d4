#pragma once
// Writes the saved track list on a serial queue of its own, one item at a
// time in the order submitted, never on the calling thread. Each saved file
// gets a bookmark (made at most once per path), and a list equal to the last
// one written is not written again. Called on the main thread; nothing it
// meets is reported.
//
// Another instance of the program may keep the same list (the same data
// folder from another login, on another session bus). The list is never
// overwritten blindly: each write reads the file first, under a lock on its
// folder that the other instance's writes take too, and takes in what the
// other instance changed since this one last read or wrote it (see `merged`).

#include "BrimtoneCore/SavedLibrary.hpp"

#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace brimtone {

class LibraryStore {
public:
    // Opaque bytes that find the file after a move; none when they cannot be made.
    using BookmarkMaker = std::function<std::optional<std::string>(const std::filesystem::path&)>;

    // This system has no bookmark service: files are found again by path alone.
    static std::optional<std::string> noBookmark(const std::filesystem::path&) { return std::nullopt; }

    // The clock another instance's lock is waited on, and a pause between
    // tries: the steady clock and a sleep unless given (tests move time by
    // hand).
    struct Waiting {
        std::function<std::chrono::steady_clock::time_point()> now;
        std::function<void(std::chrono::milliseconds)> pause;
    };
    // A holder that does not let go in this time (a stopped instance) is not
    // waited for any longer: the write goes ahead unlocked rather than never.
    // Nor is it waited for the whole time again by the writes after, until
    // one finds the lock free: each would wait as long, and quitting waits
    // for all. They wait only as long as a running instance holds the lock.
    static constexpr std::chrono::milliseconds lockWait{2000};
    static constexpr std::chrono::milliseconds lockWaitAfterKept{100};

    explicit LibraryStore(std::filesystem::path url, BookmarkMaker makeBookmark = noBookmark, Waiting waiting = {});
    // Finishes what was submitted.
    ~LibraryStore();
    LibraryStore(const LibraryStore&) = delete;
    LibraryStore& operator=(const LibraryStore&) = delete;

    const std::filesystem::path& url() const { return url_; }

    // The list as loaded at launch: its bookmarks are reused and an equal list
    // is not written.
    void remember(SavedLibrary list);
    // The list's entries in list order; their bookmarks are filled in here.
    void save(std::vector<SavedLibrary::File> files);
    // Removes the file; the next save writes even an equal list.
    void remove();
    // Returns when everything submitted before has run.
    void wait();
    // After `wait`: whether the file holds the last list submitted (written
    // now, or left alone because it already held it). False after a failed
    // write, and before any save.
    bool holdsLastList() const { return holdsLastList_; }

    // The list to write over `onDisk`, which another instance may have
    // written since this one wrote (or loaded) `ownBefore`; `own` is this
    // instance's list now. Paths compare byte for byte.
    // - A file this instance lists stays, in its order, unless it was listed
    //   before and the file no longer lists it: the other instance removed it.
    // - A file unchanged here since `ownBefore` takes the record on disk (the
    //   other's tempo factor, selection and bookmark); one changed here keeps
    //   this instance's record.
    // - Files on disk this instance neither lists nor listed before (added by
    //   the other) follow, in their order. One it listed before and no longer
    //   lists was removed here, and stays removed.
    // When nobody else wrote, `onDisk` equals `ownBefore` and the result is `own`.
    static SavedLibrary merged(const SavedLibrary& own, const SavedLibrary& ownBefore, const SavedLibrary& onDisk);

private:
    void submit(std::function<void()> item);

    std::filesystem::path url_;
    BookmarkMaker makeBookmark_;
    // Touched only by items on the queue.
    std::map<std::string, std::string> bookmarks_;
    // The list as this instance last wrote or loaded it, with what other
    // instances had added; and this instance's own part of it.
    std::optional<SavedLibrary> last_;
    std::optional<SavedLibrary> own_;
    std::atomic<bool> holdsLastList_ = false;
    Waiting waiting_;
    // The last write gave up waiting for the lock; touched only on the queue.
    bool lockKept_ = false;
    QThreadPool queue_;
};

}  // namespace brimtone
