#include "BrimtoneCore/FilenameTagger.hpp"

#include "BrimtoneCore/UnicodeText.hpp"

#include <algorithm>
#include <regex>
#include <unordered_set>

namespace brimtone::FilenameTagger {

namespace {

namespace fs = std::filesystem;

// A tag word is a Camelot code, a key, or a BPM with up to two decimals.
// After the name: " [", words separated by single spaces, "]" at the end.
constexpr const char* suffixPattern =
    R"( \[(?:\d{1,2}[AB]|[A-G](?:#|b)?m?|\d{2,3}(?:\.\d{1,2})?)(?: (?:\d{1,2}[AB]|[A-G](?:#|b)?m?|\d{2,3}(?:\.\d{1,2})?))*\]$)";
// Before the name: words separated by single spaces, then " - ".
constexpr const char* prefixPattern =
    R"(^(?:\d{1,2}[AB]|[A-G](?:#|b)?m?|\d{2,3}(?:\.\d{1,2})?)(?: (?:\d{1,2}[AB]|[A-G](?:#|b)?m?|\d{2,3}(?:\.\d{1,2})?))* - )";

const std::regex& suffixTag() {
    static const std::regex compiled(suffixPattern);
    return compiled;
}

const std::regex& prefixTag() {
    static const std::regex compiled(prefixPattern);
    return compiled;
}

// Removes the first match when it holds a digit: "[Am]" alone may be part of a name.
std::string withoutTag(const std::string& name, const std::regex& pattern) {
    std::smatch match;
    try {
        if (!std::regex_search(name, match, pattern)) return name;
    } catch (const std::regex_error&) {
        return name;
    }
    std::string matched = match.str();
    if (std::none_of(matched.begin(), matched.end(), [](char c) { return c >= '0' && c <= '9'; })) return name;
    return name.substr(0, static_cast<std::size_t>(match.position())) + match.suffix().str();
}

bool anythingExists(const fs::path& path) {
    std::error_code ignored;
    return fs::exists(fs::symlink_status(path, ignored));
}

}  // namespace

std::string stripTag(std::string_view baseName) {
    return withoutTag(withoutTag(std::string(baseName), suffixTag()), prefixTag());
}

std::optional<std::string> proposedName(const fs::path& file, const AnalysisResult& result, const TagStyle& style) {
    auto tag = style.tag(result);
    if (!tag) return std::nullopt;
    std::string component = file.filename().native();
    std::size_t dot = component.rfind('.');
    std::string extension = dot == std::string::npos ? "" : component.substr(dot + 1);
    std::string base = stripTag(dot == std::string::npos ? component : component.substr(0, dot));
    std::string name = style.placement == TagStyle::Placement::suffix ? base + " [" + *tag + "]" : *tag + " - " + base;
    std::replace(name.begin(), name.end(), '/', '-');
    std::replace(name.begin(), name.end(), ':', '-');
    if (!extension.empty()) name += "." + extension;
    return name;
}

std::vector<RenamePlan> plan(const std::vector<AnalyzedFile>& files, const TagStyle& style,
                             const FileExists& fileExists) {
    const FileExists& exists = fileExists ? fileExists : FileExists(anythingExists);
    std::unordered_set<std::string> claimed;
    std::vector<RenamePlan> plans;
    plans.reserve(files.size());
    for (const AnalyzedFile& file : files) {
        auto name = proposedName(file.url, file.result, style);
        if (!name) {
            plans.push_back({file.url, file.url, RenamePlan::Status::noReadings});
            continue;
        }
        fs::path destination = file.url.parent_path() / *name;
        if (UnicodeText::canonicallyEqual(destination.filename().native(), file.url.filename().native())) {
            plans.push_back({file.url, destination, RenamePlan::Status::unchanged});
            continue;
        }
        std::string key = UnicodeText::lowercased(destination.native());
        // A change of letter case alone finds the file itself on a
        // case-insensitive volume: no existence test then.
        bool caseOnly = key == UnicodeText::lowercased(file.url.native());
        if (claimed.contains(key) || (!caseOnly && exists(destination))) {
            plans.push_back({file.url, destination, RenamePlan::Status::conflict});
            continue;
        }
        claimed.insert(key);
        plans.push_back({file.url, destination, RenamePlan::Status::ready});
    }
    return plans;
}

}  // namespace brimtone::FilenameTagger
