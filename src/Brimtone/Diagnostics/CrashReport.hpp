#pragma once
// Crash reports of this application, and of host applications that crashed in
// one of our plug-ins, read from the folder our crash handler writes into.
// Each report is a two-part JSON file (".ips"): one line of header, then the
// body. A report becomes a CrashReport with a short summary whose paths are
// masked before it can leave this computer.

#include "Brimtone/Diagnostics/PathMask.hpp"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brimtone {

struct CrashReport {
    std::filesystem::path url;                   // the report file; also its identity
    std::chrono::system_clock::time_point date;  // the file's modification date
    std::string process;                         // the process that crashed
    std::optional<std::string> plugin;           // our plug-in a host crashed in; none for our own crash
    std::string reason;                          // "EXC (SIGNAL)", or "a crash"
    std::string summary;                         // plain text, paths masked, at most 20,000 characters

    std::string headline() const;

    friend bool operator==(const CrashReport&, const CrashReport&) = default;
};

namespace CrashReports {

// Bundle identifiers of the maker's applications begin with this.
inline constexpr std::string_view ownBundlePrefix = "com.brimtone.";
inline constexpr std::string_view fileExtension = ".ips";
inline constexpr auto maximumAge = std::chrono::seconds(1'209'600);  // 14 days
inline constexpr std::uintmax_t maximumFileSize = 7'999'999;         // bytes
inline constexpr std::size_t maximumSummaryLength = 20'000;          // characters
inline constexpr std::size_t maximumFrames = 40;
inline constexpr std::size_t maximumBacktraceLines = 40;

// Whose paths to hide, and which bundle identifiers are ours.
struct Context {
    PathMask mask;
    std::string bundlePrefix{ownBundlePrefix};

    static Context current();
};

// $XDG_STATE_HOME/Brimtone/CrashReports ($HOME/.local/state when unset).
std::filesystem::path folder();

// Reports of the last 14 days that concern us, newest first; never fails.
std::vector<CrashReport> recent();
std::vector<CrashReport> recent(const std::filesystem::path& folder, std::chrono::system_clock::time_point now,
                                const Context& context);

// None when the data is not a crash report or does not concern us.
std::optional<CrashReport> parse(std::string_view data, const std::filesystem::path& url,
                                 std::chrono::system_clock::time_point date, const Context& context);

}  // namespace CrashReports

}  // namespace brimtone
