/*
 * Finds recent crash reports in the report folder and turns each into a CrashReport with a
 * readable summary. recent lists the folder, skips files by name, age, size and content, hands the
 * rest to parse and sorts the results newest first. parse splits a file into a header line and a
 * JSON body, keeps reports of this product itself or those whose crashed thread or backtrace shows
 * one of its plug-ins, and builds summary lines of versions, exception, messages, backtrace, the
 * crashed thread's frames and the images they touch. The joined text is masked by the context and
 * cut to a maximum length.
 */
#include "Brimtone/Diagnostics/CrashReport.hpp"

#include "Brimtone/Diagnostics/TextUtilities.hpp"
#include "BrimtoneCore/AtomicFile.hpp"

#include <nlohmann/json.hpp>

#include <QString>

#include <algorithm>
#include <cinttypes>
#include <cstdio>

namespace brimtone {

using Json = nlohmann::json;

// Names the plug-in only when parse found the crash in one.
std::string CrashReport::headline() const {
    if (!plugin) return process + " quit unexpectedly";
    return process + " quit unexpectedly in " + *plugin;
}

namespace CrashReports {

namespace {

constexpr std::string_view productWord = "Brimtone";
constexpr std::string_view crashBugType = "309";
constexpr std::size_t imageNameWidth = 24;  // characters of the image column in frame lines

// Reports nest a few levels; the text description of a value recurses once
// per level, so deeper text is refused before it is parsed.
constexpr std::size_t maximumNesting = 100;

// Whether the arrays and objects of JSON text nest at most `limit` deep,
// counted without recursion. Brackets inside strings do not count.
bool nestsWithin(std::string_view json, std::size_t limit) {
    // Inside a string a backslash skips the next character, so an escaped quote does not end it; a
    // closing bracket at depth 0 is ignored. Example: "[[1]]" reaches depth 2 and passes a limit
    // of 2.
    std::size_t depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : json) {
        if (inString) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return true;
}

// A shared empty object, so lookups on a missing part return a reference instead of null.
const Json& emptyObject() {
    static const Json object = Json::object();
    return object;
}

// A value that is not an object, such as null or an array, gives nullptr, so lookups can be
// chained on values of any type.
const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

std::optional<std::string> text(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

// An unsigned value above INT64_MAX gives nullopt instead of wrapping to a negative number.
std::optional<std::int64_t> integer(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    if (!value || !value->is_number_integer()) return std::nullopt;
    if (value->is_number_unsigned()) {
        const auto u = value->get<std::uint64_t>();
        return u > static_cast<std::uint64_t>(INT64_MAX) ? std::optional<std::int64_t>() : std::int64_t(u);
    }
    return value->get<std::int64_t>();
}

// Only a number stored as unsigned counts; a negative, fractional, missing or text value gives 0.
std::uint64_t unsignedOrZero(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    if (!value || !value->is_number_unsigned()) return 0;
    return value->get<std::uint64_t>();
}

const Json& arrayOrEmpty(const Json& object, std::string_view key) {
    static const Json empty = Json::array();
    const Json* value = member(object, key);
    return value && value->is_array() ? *value : empty;
}

// What the value says when it is put into text: a string as it is, anything
// else as its JSON.
std::string description(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string hex(std::uint64_t value) {
    // 24 bytes hold "0x", up to 16 hex digits and the terminator.
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "0x%" PRIx64, value);
    return buffer;
}

// Exactly `width` characters: padded with blanks, or cut on a code-point boundary.
std::string fitted(std::string_view name, std::size_t width) {
    // Counting the bytes that are not UTF-8 continuation bytes gives the code points kept, and
    // blanks make up the rest: "Ab" in width 5 gives "Ab" and three blanks.
    std::string out = prefixCodePoints(name, width);
    std::size_t points = 0;
    for (unsigned char c : out) points += (c & 0xC0) != 0x80;
    out.append(width - points, ' ');
    return out;
}

// The image a frame lies in, when its index names one.
const Json* imageOf(const Json& frame, const Json& images) {
    const auto index = integer(frame, "imageIndex");
    // A missing, negative or out-of-range index gives nullptr, so a frame's index never reads
    // outside the images.
    if (!index || *index < 0 || static_cast<std::uint64_t>(*index) >= images.size()) return nullptr;
    return &images[static_cast<std::size_t>(*index)];
}

// Matches the product word anywhere in the image's path; an image without a path never matches.
bool isOurs(const Json& image) { return text(image, "path").value_or("").find(productWord) != std::string::npos; }

}  // namespace

Context Context::current() { return {PathMask::current(), std::string(ownBundlePrefix)}; }

std::filesystem::path folder() {
    // XDG_STATE_HOME is used only when set to an absolute path; otherwise the folder sits under
    // $HOME/.local/state, as the XDG base-directory rules have it.
    std::filesystem::path state = qEnvironmentVariable("XDG_STATE_HOME").toStdString();
    if (state.empty() || state.is_relative())
        state = std::filesystem::path(qEnvironmentVariable("HOME").toStdString()) / ".local" / "state";
    return state / "Brimtone" / "CrashReports";
}

std::vector<CrashReport> recent() { return recent(folder(), std::chrono::system_clock::now(), Context::current()); }

std::vector<CrashReport> recent(const std::filesystem::path& from, std::chrono::system_clock::time_point now,
                                const Context& context) {
    std::vector<CrashReport> reports;
    std::error_code error;
    // A missing or unreadable folder gives an empty list.
    std::filesystem::directory_iterator entries(from, error);
    if (error) return reports;
    const auto cutOff = now - maximumAge;
    // increment(error) rather than ++, so a failing step ends the loop instead of throwing.
    for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        if (error) break;
        const std::filesystem::path& path = entries->path();
        const std::string name = path.filename().string();
        if (name.starts_with('.') || path.extension() != fileExtension) continue;
        std::error_code statError;
        const auto modified = std::filesystem::last_write_time(path, statError);
        if (statError) continue;
        const auto size = std::filesystem::file_size(path, statError);
        if (statError) continue;
        const auto date = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
            std::chrono::file_clock::to_sys(modified));
        // Files dated at or before the cut-off, or larger than the limit, are skipped before any
        // read.
        if (date <= cutOff || size > maximumFileSize) continue;
        // The size is checked again while reading: a file may claim 0 bytes and
        // hold gigabytes (a link to /proc/self/pagemap), or change meanwhile.
        auto data = readRegularFile(path, maximumFileSize, FileLinks::follow);
        // Files without the product word anywhere in their text are skipped before any JSON
        // parsing.
        if (!data || data->find(productWord) == std::string::npos) continue;
        try {
            if (auto report = parse(data.value(), path, date, context)) reports.push_back(std::move(*report));
        } catch (const std::exception&) {
            // A report we cannot take apart is skipped like any other unreadable one.
        }
    }
    // Newest first; stable_sort keeps the directory order among reports of equal date.
    std::stable_sort(reports.begin(), reports.end(),
                     [](const CrashReport& a, const CrashReport& b) { return a.date > b.date; });
    return reports;
}

std::optional<CrashReport> parse(std::string_view data, const std::filesystem::path& url,
                                 std::chrono::system_clock::time_point date, const Context& context) {
    // The header is the first line and the body the rest; a file without a line feed is not a
    // report.
    const std::size_t lineFeed = data.find('\n');
    if (lineFeed == std::string_view::npos || !nestsWithin(data, maximumNesting)) return std::nullopt;
    // With exceptions off, bad JSON gives a discarded value instead of throwing.
    const Json header = Json::parse(data.substr(0, lineFeed), nullptr, false);
    if (header.is_discarded() || !header.is_object()) return std::nullopt;
    // A missing bug_type, or any other value, rejects the file.
    if (text(header, "bug_type") != crashBugType) return std::nullopt;
    const Json body = Json::parse(data.substr(lineFeed + 1), nullptr, false);
    if (body.is_discarded() || !body.is_object()) return std::nullopt;

    const Json& images = arrayOrEmpty(body, "usedImages");
    const Json& threads = arrayOrEmpty(body, "threads");
    const Json* faultingValue = member(body, "faultingThread");
    // A missing or non-integer faultingThread means thread 0 and shows as "0"; an integer that is
    // negative or past the last thread leaves an empty thread with no frames. Example:
    // faultingThread 2 with three threads picks threads[2], with two threads nothing.
    const bool faultingIsInteger = faultingValue && faultingValue->is_number_integer();
    const std::string faultingText = faultingIsInteger ? faultingValue->dump() : "0";
    const Json* crashedThread = &emptyObject();
    if (!faultingIsInteger) {
        if (!threads.empty()) crashedThread = &threads[0];
    } else if (faultingValue->is_number_unsigned()) {
        const auto index = faultingValue->get<std::uint64_t>();
        if (index < threads.size()) crashedThread = &threads[static_cast<std::size_t>(index)];
    }
    const Json& stack = arrayOrEmpty(*crashedThread, "frames");
    std::optional<std::string> backtrace;
    if (const Json& traces = arrayOrEmpty(body, "asiBacktraces"); !traces.empty() && traces[0].is_string())
        backtrace = traces[0].get<std::string>();

    // The header's app_name first, then the body's procName, then a fixed phrase.
    const std::string process = text(header, "app_name").value_or(text(body, "procName").value_or("An app"));

    std::optional<std::string> plugin;
    // Reports of the product itself are kept outright; any other report only when one of its
    // plug-ins is found.
    const bool ownCrash =
        process.starts_with(productWord) ||
        (!context.bundlePrefix.empty() && text(header, "bundleID").value_or("").starts_with(context.bundlePrefix));
    if (!ownCrash) {
        // The first frame of the crashed thread that lies in an image whose path holds the product
        // word names the plug-in, by that image's name.
        for (const Json& frame : stack) {
            const Json* image = imageOf(frame, images);
            if (image && isOurs(*image)) {
                plugin = text(*image, "name").value_or("a Brimtone plug-in");
                break;
            }
        }
        // Without such a frame, the first backtrace string is searched for two plug-in names, in
        // this order.
        if (!plugin && backtrace) {
            for (std::string_view name : {"Brimtone Stemdeck", "Brimtone Pitchline"})
                if (backtrace->find(name) != std::string::npos) {
                    plugin = std::string(name);
                    break;
                }
        }
        if (!plugin) return std::nullopt;
    }

    // An exception that is missing or not an object reads as empty, so every field below falls
    // back.
    const Json& exception = [&]() -> const Json& {
        const Json* value = member(body, "exception");
        return value && value->is_object() ? *value : emptyObject();
    }();
    std::vector<std::string> exceptionParts;
    if (auto type = text(exception, "type")) exceptionParts.push_back(*type);
    if (auto signal = text(exception, "signal")) exceptionParts.push_back("(" + *signal + ")");
    const std::string exceptionText = joined(exceptionParts, " ");

    std::vector<std::string> versionParts;
    if (auto version = text(header, "app_version")) versionParts.push_back(*version);
    if (auto build = text(header, "build_version")) versionParts.push_back("(" + *build + ")");

    std::vector<std::string> lines;
    // Missing fields leave empty text between the separators, so the line keeps the same number of
    // parts.
    lines.push_back("Crash: " + process + " " + joined(versionParts, " ") + " · " +
                    text(header, "os_version").value_or("") + " · " + text(body, "modelCode").value_or("") + " · " +
                    text(body, "cpuType").value_or(""));
    if (plugin) {
        // Adds the version line only for an image whose name equals the plug-in name; a plug-in
        // found in the backtrace text may match none.
        for (const Json& image : images)
            if (text(image, "name") == *plugin) {
                lines.push_back("In: " + *plugin + " " + text(image, "CFBundleShortVersionString").value_or("") + " (" +
                                text(image, "CFBundleVersion").value_or("?") + ")");
                break;
            }
    }
    lines.push_back("When: " + text(body, "captureTime").value_or("") + ", launched " +
                    text(body, "procLaunch").value_or("?"));
    std::string exceptionLine = "Exception: " + (exceptionText.empty() ? std::string("?") : exceptionText);
    if (const Json* subtype = member(exception, "subtype")) exceptionLine += " " + description(*subtype);
    if (const Json* codes = member(exception, "codes")) exceptionLine += ", codes " + description(*codes);
    lines.push_back(exceptionLine);
    if (const Json* termination = member(body, "termination"))
        if (auto indicator = text(*termination, "indicator")) lines.push_back("Termination: " + *indicator);
    // Each message becomes one line: an array made only of strings is joined with blanks, anything
    // else shown as its JSON.
    if (const Json* messages = member(body, "asi"); messages && messages->is_object()) {
        for (const auto& [key, value] : messages->items()) {
            std::string message;
            const bool allStrings = value.is_array() && std::all_of(value.begin(), value.end(),
                                                                    [](const Json& v) { return v.is_string(); });
            if (allStrings) {
                std::vector<std::string> parts;
                for (const Json& v : value) parts.push_back(v.get<std::string>());
                message = joined(parts, " ");
            } else {
                message = description(value);
            }
            lines.push_back("Message (" + key + "): " + message);
        }
    }
    if (backtrace) {
        lines.emplace_back();
        lines.emplace_back("Exception backtrace:");
        std::size_t kept = 0;
        std::string_view rest = *backtrace;
        // Empty lines are dropped and not counted; at most maximumBacktraceLines lines are kept.
        while (!rest.empty() && kept < maximumBacktraceLines) {
            const std::size_t end = rest.find('\n');
            const std::string_view line = rest.substr(0, end);
            if (!line.empty()) {
                lines.emplace_back(line);
                ++kept;
            }
            if (end == std::string_view::npos) break;
            rest.remove_prefix(end + 1);
        }
    }
    lines.emplace_back();
    std::string threadLine = "Crashed thread " + faultingText;
    // The queue label is preferred to the thread name.
    if (auto label = text(*crashedThread, "queue")) threadLine += " (" + *label + ")";
    else if (auto name = text(*crashedThread, "name")) threadLine += " (" + *name + ")";
    lines.push_back(threadLine + ":");

    std::vector<std::size_t> shownImages;
    // shown marks images already listed; shownImages keeps them in the order frames first touch
    // them.
    std::vector<bool> shown(images.size());
    for (std::size_t number = 0; number < stack.size() && number < maximumFrames; ++number) {
        const Json& frame = stack[number];
        const Json* image = imageOf(frame, images);
        if (image) {
            // imageOf returned an image, so imageIndex is an integer within range here.
            const auto index = static_cast<std::size_t>(*integer(frame, "imageIndex"));
            if (!shown[index]) {
                shown[index] = true;
                shownImages.push_back(index);
            }
        }
        const std::string imageName = image ? text(*image, "name").value_or("???") : "???";
        // The address is rebuilt as base plus offset: base 0x400000 and offset 4096 print
        // 0x401000; a frame without an image shows its offset alone.
        const std::uint64_t address =
            (image ? unsignedOrZero(*image, "base") : 0) + unsignedOrZero(frame, "imageOffset");
        std::string symbol = "?";
        if (auto name = text(frame, "symbol"))
            symbol = *name + " + " + std::to_string(integer(frame, "symbolLocation").value_or(0));
        char numberText[16];
        // Numbers below 10 are padded to two places so the columns line up.
        std::snprintf(numberText, sizeof numberText, "%2zu", number);
        lines.push_back(std::string(numberText) + "  " + fitted(imageName, imageNameWidth) + "  " + hex(address) +
                        "  " + symbol);
    }
    // The product's own images are listed even when no frame touched them, after those that were.
    for (std::size_t index = 0; index < images.size(); ++index)
        if (!shown[index] && isOurs(images[index])) shownImages.push_back(index);
    lines.emplace_back();
    lines.emplace_back("Images:");
    for (std::size_t index : shownImages) {
        const Json& image = images[index];
        lines.push_back(text(image, "name").value_or("?") + " " + text(image, "uuid").value_or("?") + " " +
                        hex(unsignedOrZero(image, "base")) + " " + text(image, "arch").value_or("") + " " +
                        text(image, "path").value_or(""));
    }

    // Masking runs on the joined lines, and only then is the text cut to maximumSummaryLength.
    std::string summary = context.mask.apply(joined(lines, "\n"));
    summary = prefixCodePoints(summary, maximumSummaryLength);
    // An empty exception text is reported as "a crash".
    return CrashReport{url, date, process, plugin, exceptionText.empty() ? "a crash" : exceptionText, summary};
}

}  // namespace CrashReports

}  // namespace brimtone
