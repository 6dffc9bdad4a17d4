#pragma once
// Plans for writing readings into file names. An earlier tag of the same
// grammar is removed before the new one is added, so tagging twice does not
// stack tags. Planning changes nothing on disk; it only asks whether a name is
// taken.

#include "BrimtoneCore/AnalyzedFile.hpp"
#include "BrimtoneCore/TagStyle.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brimtone {

struct RenamePlan {
    enum class Status {
        ready,       // a new, free name: rename the file
        unchanged,   // the file already carries this name
        conflict,    // the name is taken, on disk or by an earlier plan of the batch
        noReadings,  // none of the style's readings: no name proposed
    };

    std::filesystem::path source;
    std::filesystem::path destination;  // the source itself for noReadings
    Status status = Status::noReadings;

    friend bool operator==(const RenamePlan&, const RenamePlan&) = default;
};

namespace FilenameTagger {

using FileExists = std::function<bool(const std::filesystem::path&)>;

// The base name (without extension) without one earlier suffix tag and one
// earlier prefix tag; a tag without a digit ("[Am]") may be part of the name
// and stays.
std::string stripTag(std::string_view baseName);
// The new file name with its extension, or none when the style finds no reading.
std::optional<std::string> proposedName(const std::filesystem::path& file, const AnalysisResult& result,
                                        const TagStyle& style);
// One plan per file, in input order. Names are claimed case-insensitively, so
// two files of one folder never get names that differ only in letter case.
// By default a name is taken when anything exists at its path.
std::vector<RenamePlan> plan(const std::vector<AnalyzedFile>& files, const TagStyle& style,
                             const FileExists& fileExists = {});

}  // namespace FilenameTagger

}  // namespace brimtone
