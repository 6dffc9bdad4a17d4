#pragma once
// Writes the saved track list on a serial queue of its own, one item at a
// time in the order submitted, never on the calling thread. Each saved file
// gets a bookmark (made at most once per path), and a list equal to the last
// one written is not written again. Called on the main thread; nothing it
// meets is reported.

#include "BrimtoneCore/SavedLibrary.hpp"

#include <QThreadPool>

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

    explicit LibraryStore(std::filesystem::path url, BookmarkMaker makeBookmark = noBookmark);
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

private:
    void submit(std::function<void()> item);

    std::filesystem::path url_;
    BookmarkMaker makeBookmark_;
    // Touched only by items on the queue.
    std::map<std::string, std::string> bookmarks_;
    std::optional<SavedLibrary> last_;
    QThreadPool queue_;
};

}  // namespace brimtone
