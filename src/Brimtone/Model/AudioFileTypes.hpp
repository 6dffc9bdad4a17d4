#pragma once
// Which items the application accepts, and the expansion of what the user
// dropped or opened into a flat list of files: files pass as they are, folders
// are replaced by the audio files inside them. Keeps no state; runs on any
// thread.

#include <QStringList>

#include <cstdint>
#include <filesystem>
#include <vector>

namespace brimtone::AudioFileTypes {

// The content types the drop target and the open dialog accept, in order:
// audio, audio with video, folders.
const QStringList& importable();

// The open panel's filters, in order: every audio and video file the
// desktop's type registry knows by name (playlists aside), then all files.
QStringList openPanelFilters();

struct Item {
    std::filesystem::path url;
    std::int64_t size = 0;  // bytes; 0 when it cannot be read

    friend bool operator==(const Item&, const Item&) = default;
};

// The most audio files one dropped folder contributes when files are added.
inline constexpr std::size_t folderLimit = 2000;

// Items given directly pass untested and unlimited (a dropped text file is
// listed and fails when analysed). A folder contributes at most `limit` of the
// audio files its walk meets, sorted by path as the file manager sorts names;
// the walk skips hidden entries, unreadable folders and symbolic links, so it
// never leaves the dropped tree. Never fails.
std::vector<Item> collect(const std::vector<std::filesystem::path>& urls, std::size_t limit);

}  // namespace brimtone::AudioFileTypes
