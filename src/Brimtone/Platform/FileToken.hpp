#pragma once
// A bookmark of our own for the saved list: the file's device, inode, size
// and modification time, with the folder it was in. It finds a file that was
// renamed inside its folder since the list was saved; a file moved to another
// folder is found by its path alone, or not at all.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brimtone::FileToken {

// None when the file cannot be read.
std::optional<std::string> make(const std::filesystem::path& file);
// The file in the token's folder that is still the same file (same device,
// inode, size and modification time); none when there is none, or the token
// is not one of ours.
std::optional<std::filesystem::path> resolve(std::string_view token);

}  // namespace brimtone::FileToken
