/*
 * Turns a regular file into a text token and back. make() stats the file, following links, and
 * writes the tag, the five numbers of its identity and its parent folder's path, separated by
 * spaces. A Resolver parses a token and opens the folder it names. Under its mutex it finds or
 * creates the shared Folder record keyed by that folder's own device and inode. It fills the
 * record's index once through call_once, then looks up the wanted device and inode and checks that
 * size and modification time still match.
 */
#include "Brimtone/Platform/FileToken.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <system_error>
#include <unordered_map>
#include <utility>

namespace brimtone::FileToken {

namespace fs = std::filesystem;

namespace {

// The token's first field; a token that lacks it followed by a space is refused before any number
// is read.
constexpr std::string_view tag = "brimtone-file-1";

struct Identity {
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t seconds = 0, nanoseconds = 0;

    friend bool operator==(const Identity&, const Identity&) = default;
};

// Regular files only; a link is followed, as `make` follows it.
std::optional<Identity> identityOf(const struct stat& status) {
    // Folders, devices, FIFOs and the like give no identity, so make() returns none for them and
    // the index skips them.
    if (!S_ISREG(status.st_mode)) return std::nullopt;
    return Identity{std::uint64_t(status.st_dev), std::uint64_t(status.st_ino), std::uint64_t(status.st_size),
                    std::int64_t(status.st_mtim.tv_sec), std::int64_t(status.st_mtim.tv_nsec)};
}

template <typename Number>
bool readNumber(std::string_view& text, Number& number) {
    // Each number must be followed by a space, which is consumed too: from "12 34 /m" this reads
    // 12 and leaves "34 /m"; a number at the very end of the text fails, so a folder must follow
    // the last one.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end == text.data() + text.size() || *end != ' ') return false;
    text.remove_prefix(std::size_t(end - text.data()) + 1);
    return true;
}

struct DeviceAndInode {
    std::uint64_t device = 0, inode = 0;
    friend bool operator==(const DeviceAndInode&, const DeviceAndInode&) = default;
};

struct DeviceAndInodeHash {
    std::size_t operator()(const DeviceAndInode& key) const {
        // Collisions only cost extra comparisons; the map still decides by operator==.
        return std::hash<std::uint64_t>()(key.inode) ^ (std::hash<std::uint64_t>()(key.device) << 1);
    }
};

}  // namespace

struct Resolver::Folder {
    struct Entry {
        Identity identity;
        std::string name;
    };

    std::once_flag read;
    // The first name in the folder's order wins, as a walk would find it.
    std::unordered_map<DeviceAndInode, Entry, DeviceAndInodeHash> files;

    // One pass: the folder is opened once and every entry looked at once.
    // Takes the descriptor.
    void index(int descriptor) {
        // fdopendir takes over the descriptor, so on failure it is closed here and the folder's
        // index stays empty for good.
        DIR* const stream = ::fdopendir(descriptor);
        if (!stream) {
            ::close(descriptor);
            return;
        }
        while (const dirent* entry = ::readdir(stream)) {
            const std::string_view name = entry->d_name;
            if (name == "." || name == "..") continue;
            struct stat status {};
            // An entry that vanished between readdir and the stat is skipped; flags 0 follow
            // links, so a link to a regular file is indexed by its target's identity under the
            // link's name.
            if (::fstatat(descriptor, entry->d_name, &status, 0) != 0) continue;
            if (const auto identity = identityOf(status))
                files.try_emplace({identity->device, identity->inode}, Entry{*identity, std::string(name)});
        }
        ::closedir(stream);
    }
};

Resolver::Resolver() = default;
Resolver::~Resolver() = default;

// "brimtone-file-1 device inode size seconds nanoseconds folder"
std::optional<std::string> make(const fs::path& file) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) return std::nullopt;
    const auto identity = identityOf(status);
    if (!identity) return std::nullopt;
    std::string token(tag);
    // For a made-up identity this gives "brimtone-file-1 5 12 300 40 7 /music".
    for (const auto number : {identity->device, identity->inode, identity->size}) token += ' ' + std::to_string(number);
    for (const auto number : {identity->seconds, identity->nanoseconds}) token += ' ' + std::to_string(number);
    // The folder comes last because it may hold spaces: the parser takes everything after the
    // fifth number verbatim. A bare file name has an empty parent, and resolving that token fails.
    token += ' ' + file.parent_path().native();
    return token;
}

std::optional<fs::path> Resolver::operator()(std::string_view token) {
    if (!token.starts_with(tag) || token.size() <= tag.size() || token[tag.size()] != ' ') return std::nullopt;
    token.remove_prefix(tag.size() + 1);
    Identity wanted;
    // After five numbers, what remains is the folder path; an empty remainder is refused.
    if (!readNumber(token, wanted.device) || !readNumber(token, wanted.inode) || !readNumber(token, wanted.size) ||
        !readNumber(token, wanted.seconds) || !readNumber(token, wanted.nanoseconds) || token.empty())
        return std::nullopt;

    // The folder's own identity keys its index; the descriptor it was found
    // by is the one read, so the index is of the folder that was keyed.
    const fs::path folderPath(token);
    // O_DIRECTORY makes anything but a folder fail here.
    const int descriptor = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) return std::nullopt;
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
        ::close(descriptor);
        return std::nullopt;
    }
    std::shared_ptr<Folder> folder;
    {
        // The lock only covers finding or creating the slot; the folder is read outside it, so
        // other folders can be resolved meanwhile.
        std::lock_guard guard(lock_);
        auto& slot = folders_[{std::uint64_t(status.st_dev), std::uint64_t(status.st_ino)}];
        if (!slot) slot = std::make_shared<Folder>();
        folder = slot;
    }
    bool taken = false;
    // Only the thread that runs the lambda hands its descriptor to index(); a thread arriving
    // meanwhile waits until that call returns.
    std::call_once(folder->read, [&] {
        taken = true;
        folder->index(descriptor);
    });
    // A descriptor not handed to index() is closed here instead.
    if (!taken) ::close(descriptor);
    // files is written only inside call_once, whose completion comes before this read in every
    // thread.
    const auto found = folder->files.find({wanted.device, wanted.inode});
    // Same device and inode but another size or time means the file changed since the token was
    // made, so there is no match.
    if (found == folder->files.end() || found->second.identity != wanted) return std::nullopt;
    return folderPath / found->second.name;
}

// A fresh resolver, so the folder is read for this single token.
std::optional<fs::path> resolve(std::string_view token) { return Resolver()(token); }

}  // namespace brimtone::FileToken
