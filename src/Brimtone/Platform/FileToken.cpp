#include "Brimtone/Platform/FileToken.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <charconv>
#include <cstdint>
#include <system_error>
#include <utility>

namespace brimtone::FileToken {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view tag = "brimtone-file-1";

struct Identity {
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t seconds = 0, nanoseconds = 0;

    friend bool operator==(const Identity&, const Identity&) = default;
};

// Regular files only; a link is followed, as `make` follows it.
std::optional<Identity> identityOf(const struct stat& status) {
    if (!S_ISREG(status.st_mode)) return std::nullopt;
    return Identity{std::uint64_t(status.st_dev), std::uint64_t(status.st_ino), std::uint64_t(status.st_size),
                    std::int64_t(status.st_mtim.tv_sec), std::int64_t(status.st_mtim.tv_nsec)};
}

template <typename Number>
bool readNumber(std::string_view& text, Number& number) {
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
        return std::hash<std::uint64_t>()(key.inode) ^ (std::hash<std::uint64_t>()(key.device) << 1);
    }
};

}  // namespace

struct Resolver::Folder {
    struct Entry {
        Identity identity;
        fs::path path;
    };

    std::once_flag read;
    // The first name in the folder's order wins, as a walk would find it.
    std::unordered_map<DeviceAndInode, Entry, DeviceAndInodeHash> files;

    // One pass: the folder is opened once and every entry looked at once.
    void index(const fs::path& folder) {
        DIR* const stream = ::opendir(folder.c_str());
        if (!stream) return;
        const int descriptor = ::dirfd(stream);
        while (const dirent* entry = ::readdir(stream)) {
            const std::string_view name = entry->d_name;
            if (name == "." || name == "..") continue;
            struct stat status {};
            if (::fstatat(descriptor, entry->d_name, &status, 0) != 0) continue;
            if (const auto identity = identityOf(status))
                files.try_emplace({identity->device, identity->inode}, Entry{*identity, folder / name});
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
    for (const auto number : {identity->device, identity->inode, identity->size}) token += ' ' + std::to_string(number);
    for (const auto number : {identity->seconds, identity->nanoseconds}) token += ' ' + std::to_string(number);
    token += ' ' + file.parent_path().native();
    return token;
}

std::optional<fs::path> Resolver::operator()(std::string_view token) {
    if (!token.starts_with(tag) || token.size() <= tag.size() || token[tag.size()] != ' ') return std::nullopt;
    token.remove_prefix(tag.size() + 1);
    Identity wanted;
    if (!readNumber(token, wanted.device) || !readNumber(token, wanted.inode) || !readNumber(token, wanted.size) ||
        !readNumber(token, wanted.seconds) || !readNumber(token, wanted.nanoseconds) || token.empty())
        return std::nullopt;

    std::shared_ptr<Folder> folder;
    {
        std::lock_guard guard(lock_);
        auto& slot = folders_[std::string(token)];
        if (!slot) slot = std::make_shared<Folder>();
        folder = slot;
    }
    std::call_once(folder->read, [&] { folder->index(fs::path(token)); });
    const auto found = folder->files.find({wanted.device, wanted.inode});
    if (found == folder->files.end() || found->second.identity != wanted) return std::nullopt;
    return found->second.path;
}

std::optional<fs::path> resolve(std::string_view token) { return Resolver()(token); }

}  // namespace brimtone::FileToken
