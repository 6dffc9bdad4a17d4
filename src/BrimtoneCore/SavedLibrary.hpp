#pragma once
// The saved track list, "library.json": every listed file's path, a bookmark
// to find it after a move, its tempo factor and whether it was selected, in
// list order. Results are not part of it; restored files are answered from the
// analysis cache.

#include "BrimtoneCore/Json.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace brimtone {

struct SavedLibrary {
    static constexpr std::int64_t currentVersion = 1;
    // Far above any list kept (a file takes some 200 bytes): a larger file is
    // not read, nor anything that is not a regular file.
    static constexpr std::size_t maximumFileBytes = 64 << 20;

    struct File {
        std::filesystem::path path;
        std::optional<std::string> bookmark;  // opaque bytes that find the file after a move
        double tempoFactor = 1;               // 0.5, 1 or 2
        bool selected = false;

        // Paths compare byte for byte (not as path elements): on Linux the
        // composed and decomposed spellings of a name are two files, and a
        // list that names the other one must be written.
        friend bool operator==(const File& a, const File& b) {
            return a.path.native() == b.path.native() && a.bookmark == b.bookmark && a.tempoFactor == b.tempoFactor &&
                   a.selected == b.selected;
        }
    };

    // Where a bookmark leads now; none when it cannot be resolved. This system
    // makes no bookmarks of its own, so by default none is resolved.
    using BookmarkResolver = std::function<std::optional<std::filesystem::path>(std::string_view bookmark)>;

    std::int64_t version = currentVersion;
    std::vector<File> files;

    SavedLibrary() = default;
    explicit SavedLibrary(std::vector<File> list) : files(std::move(list)) {}

    // The whole list or nothing: a missing, unreadable or malformed file gives none.
    static std::optional<SavedLibrary> load(const std::filesystem::path& file);
    // Creates the folder, then replaces the file in one step; the previous file
    // stays as it was when anything fails. A tempo factor that is not finite
    // cannot be written.
    std::error_code write(const std::filesystem::path& file) const;
    // The saved path when anything exists there, else where the bookmark leads
    // when something exists there; none otherwise.
    static std::optional<std::filesystem::path> locate(const File& file, const BookmarkResolver& resolve = {});

    friend bool operator==(const SavedLibrary&, const SavedLibrary&) = default;
};

// Throws Json::DecodeFailure for a tempo factor that is not finite.
Json::Value toJson(const SavedLibrary& library);
// Throws Json::DecodeFailure when anything is missing or of the wrong type. A
// tempo factor other than 0.5, 1 or 2 reads as 1.
SavedLibrary savedLibraryFromJson(const Json::Value& value);

}  // namespace brimtone
