#include "Brimtone/Platform/FileToken.hpp"

#include <sys/stat.h>

#include <charconv>
#include <cstdint>
#include <system_error>

namespace brimtone::FileToken {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view tag = "brimtone-file-1";

struct Identity {
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t seconds = 0, nanoseconds = 0;

    friend bool operator==(const Identity&, const Identity&) = default;
};

std::optional<Identity> identityOf(const fs::path& file) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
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

}  // namespace

// "brimtone-file-1 device inode size seconds nanoseconds folder"
std::optional<std::string> make(const fs::path& file) {
    const auto identity = identityOf(file);
    if (!identity) return std::nullopt;
    std::string token(tag);
    for (const auto number : {identity->device, identity->inode, identity->size}) token += ' ' + std::to_string(number);
    for (const auto number : {identity->seconds, identity->nanoseconds}) token += ' ' + std::to_string(number);
    token += ' ' + file.parent_path().native();
    return token;
}

std::optional<fs::path> resolve(std::string_view token) {
    if (!token.starts_with(tag) || token.size() <= tag.size() || token[tag.size()] != ' ') return std::nullopt;
    token.remove_prefix(tag.size() + 1);
    Identity wanted;
    if (!readNumber(token, wanted.device) || !readNumber(token, wanted.inode) || !readNumber(token, wanted.size) ||
        !readNumber(token, wanted.seconds) || !readNumber(token, wanted.nanoseconds) || token.empty())
        return std::nullopt;

    std::error_code error;
    for (fs::directory_iterator entry(fs::path(token), error), end; !error && entry != end; entry.increment(error))
        if (identityOf(entry->path()) == wanted) return entry->path();
    return std::nullopt;
}

}  // namespace brimtone::FileToken
