#pragma once
// A bookmark of our own for the saved list: the file's device, inode, size
// and modification time, with the folder it was in. It finds a file that was
// renamed inside its folder since the list was saved; a file moved to another
// folder is found by its path alone, or not at all.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace brimtone::FileToken {

// None when the file cannot be read.
std::optional<std::string> make(const std::filesystem::path& file);

// Resolves the tokens of one restore. Each folder the tokens name is read
// once, on the first token that names it, into an index of its regular files
// by device and inode that serves every later token of that folder: a list
// of many missing files costs one pass over their folders, not one per file.
// A folder is known by its own device and inode, not by how a token spells
// it ("a/big", "a/./big", "a/big/.", a link to it): the spellings share one
// index. Any thread may resolve at once; a thread that needs a folder another
// is reading waits for it. Folders are not read again, so a resolver serves
// one restore and is then dropped.
class Resolver {
public:
    Resolver();
    ~Resolver();
    Resolver(const Resolver&) = delete;
    Resolver& operator=(const Resolver&) = delete;

    // The file in the token's folder that is still the same file (same
    // device, inode, size and modification time), under the folder as the
    // token spells it; none when there is none, or the token is not one of
    // ours.
    std::optional<std::filesystem::path> operator()(std::string_view token);

private:
    struct Folder;
    std::mutex lock_;
    // By the folder's device and inode.
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::shared_ptr<Folder>> folders_;
};

// One token on its own (a resolver used once).
std::optional<std::filesystem::path> resolve(std::string_view token);

}  // namespace brimtone::FileToken
