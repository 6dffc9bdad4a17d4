/*
 * Builds the plain-text diagnostic parts of a feedback report from TrackFacts and SystemFacts.
 * SystemFacts::read gathers model and processor from files under a root directory, and memory and
 * core count from sysconf; machineLine formats those facts, and the running computer's line is
 * cached in a function-local static. unreadable, reading and timings each walk TrackFacts but use
 * different parts of them: failure data with path masking, the stored analysis result, and only
 * results with a positive duration. The cached machine line is the only state kept between calls.
 */
#include "Brimtone/Diagnostics/Diagnostics.hpp"

#include "Brimtone/Diagnostics/TextUtilities.hpp"
#include "Brimtone/Platform/SystemFormat.hpp"

#include "BrimtoneCore/Analyzer.hpp"
#include "BrimtoneCore/AudioDecoder.hpp"
#include "BrimtoneCore/ResultFormatting.hpp"

#include <QLocale>
#include <QString>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

namespace brimtone {

namespace F = ResultFormatting;

// Works on a copy, so `stored` keeps the result as analysed. Only the tempo goes through
// scaled(tempoFactor); every other reading comes back unchanged, and there is none without a
// stored result.
std::optional<AnalysisResult> TrackFacts::result() const {
    if (!stored) return std::nullopt;
    AnalysisResult shown = *stored;
    if (shown.tempo) shown.tempo = shown.tempo->scaled(tempoFactor);
    return shown;
}

namespace {

// The characters trimmed from both ends of values read from firmware files and cpuinfo.
constexpr std::string_view whiteSpace = " \t\r\n";

// None when the file cannot be opened or read, or when its first line is empty after trimming.
std::optional<std::string> firstLine(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    if (!std::getline(in, line)) return std::nullopt;
    line = trimmed(line, whiteSpace);
    return line.empty() ? std::nullopt : std::optional(line);
}

}  // namespace

// Each fact is found or left out on its own: a readable sys_vendor with a missing product_name
// gives a model of just the vendor. Only the firmware tables and cpuinfo are read under root;
// memory and cores always come from the running system.
SystemFacts SystemFacts::read(const std::filesystem::path& root) {
    SystemFacts facts;
    const auto dmi = root / "sys/devices/virtual/dmi/id";
    std::vector<std::string> model;
    for (const char* name : {"sys_vendor", "product_name"})
        if (auto value = firstLine(dmi / name)) model.push_back(*value);
    if (!model.empty()) facts.model = joined(model, " ");
    std::ifstream cpuinfo(root / "proc/cpuinfo");
    // Only the first "model name" line that has a colon is used. If its value is empty, processor
    // stays none and later lines are not consulted.
    for (std::string line; std::getline(cpuinfo, line);) {
        if (!line.starts_with("model name")) continue;
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        if (std::string value = trimmed(line.substr(colon + 1), whiteSpace); !value.empty()) facts.processor = value;
        break;
    }
    // sysconf returns -1 on failure, so memory stays 0 unless both values are positive. The
    // product is taken in 64 bits, so a 32-bit long cannot overflow: 4,194,304 pages × 4096 gives
    // 17,179,869,184 bytes.
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages > 0 && pageSize > 0) facts.memoryBytes = std::uint64_t(pages) * std::uint64_t(pageSize);
    // Clamps sysconf's -1 failure value to 0.
    facts.cores = std::max(0L, sysconf(_SC_NPROCESSORS_ONLN));
    return facts;
}

namespace Diagnostics {

// Model and processor appear only when known, but memory and cores always appear, even as "0 GB"
// or "0 cores". Memory is rounded to whole GiB: 17,179,869,184 / 1,073,741,824 gives "16 GB".
std::string machineLine(const SystemFacts& facts) {
    std::vector<std::string> parts;
    if (facts.model) parts.push_back(*facts.model);
    if (facts.processor) parts.push_back(*facts.processor);
    constexpr double bytesPerGB = 1'073'741'824.0;
    parts.push_back(std::to_string(std::llround(double(facts.memoryBytes) / bytesPerGB)) + " GB");
    parts.push_back(std::to_string(facts.cores) + " cores");
    return joined(parts, " · ");
}

// A function-local static is initialised once, even across threads, so the files and sysconf are
// read only on the first call.
const std::string& machineLine() {
    static const std::string line = machineLine(SystemFacts::read());
    return line;
}

// Takes the most significant byte first, so 0x57415645 gives "WAVE". A single byte outside
// printable ASCII (32–126) turns the whole result into decimal, for example 1 gives "1".
std::string fourCC(std::uint32_t code) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto byte = static_cast<unsigned char>((code >> shift) & 0xff);
        if (byte < 32 || byte > 126) return std::to_string(code);
        text += static_cast<char>(byte);
    }
    return text;
}

// The count follows the level's label only when total is at least 1, as in " (3 of 4 parts
// agree)".
std::string agreement(const Confidence& confidence) {
    std::string text(label(confidence.level));
    if (confidence.total >= 1)
        text +=
            " (" + std::to_string(confidence.agreeing) + " of " + std::to_string(confidence.total) + " parts agree)";
    return text;
}

// The cap is checked before each track, so at most maximumUnreadableLines lines come back. Tracks
// skipped for having no failure, or one not worth reporting, do not count toward it.
std::vector<std::string> unreadable(const std::vector<TrackFacts>& tracks, const PathMask& mask) {
    std::vector<std::string> lines;
    for (const TrackFacts& track : tracks) {
        if (lines.size() == maximumUnreadableLines) break;
        if (!track.failure || !track.failure->worthReporting) continue;
        std::vector<std::string> parts;
        // extension() keeps the dot, so ".flac" gives "FLAC". No extension, or a bare ".", gives
        // "Audio".
        const std::string extension = track.url.extension().string();
        parts.push_back(extension.size() > 1 ? QString::fromStdString(extension.substr(1)).toUpper().toStdString()
                                             : std::string("Audio"));
        parts.push_back(SystemFormat::fileBytes(track.fileSize).toStdString());
        if (auto type = AudioDecoder::sniffType(track.url)) parts.push_back("looks like " + fourCC(*type));
        // System error texts can carry the path too, so the reason is masked as well as the detail.
        const auto hideFile = [&](const std::string& text) {
            // The full path is replaced first, so it becomes a single "the file" rather than
            // leaving its folder in front of a replaced name. Whatever other paths remain go
            // through the mask.
            std::string hidden = replaceAll(text, track.url.string(), "the file");
            hidden = replaceAll(hidden, track.url.filename().string(), "the file");
            return mask.apply(hidden);
        };
        parts.push_back(hideFile(track.failure->reason) + ": " + hideFile(track.failure->detail));
        lines.push_back(joined(parts, " · "));
    }
    return lines;
}

// Uses the stored result rather than result(), so the BPM shown is the analysed one; a tempo
// factor other than 1 is noted separately on the same line.
std::string reading(const TrackFacts& track) {
    std::vector<std::string> lines;
    lines.push_back("File: " + track.url.filename().string() + " · " + track.metadataLine);
    if (!track.stored) return lines.front();
    const AnalysisResult& result = *track.stored;

    if (const auto& key = result.key) {
        std::string line = "Key: " + keyWithCode(key->key) + ", " + agreement(key->confidence);
        if (key->alternative) line += "; runner-up " + keyWithCode(*key->alternative);
        lines.push_back(line);
        if (!key->sections.empty()) {
            std::vector<std::string> sections;
            for (const KeySection& s : key->sections)
                sections.push_back(F::duration(s.start) + "–" + F::duration(s.end) + " " + s.key.name());
            lines.push_back("Key changes: " + joined(sections, ", "));
        }
    } else {
        lines.emplace_back("Key: none");
    }

    if (const auto& tempo = result.tempo) {
        std::string line = "Tempo: " + F::bpm(tempo->bpm) + " BPM, " + agreement(tempo->confidence);
        if (tempo->alternative) line += "; runner-up " + F::bpm(*tempo->alternative);
        // The factor is formatted in the user's default locale, so 0.5 can read "0,5" where that
        // is the decimal mark.
        if (track.tempoFactor != 1)
            line += "; shown ×" + QLocale().toString(track.tempoFactor).toStdString() + " by the person's choice";
        lines.push_back(line);
        if (!tempo->sections.empty()) {
            std::vector<std::string> sections;
            for (const TempoSection& s : tempo->sections)
                sections.push_back(F::duration(s.start) + "–" + F::duration(s.end) + " " + F::bpm(s.bpm));
            lines.push_back("Tempo changes: " + joined(sections, ", "));
        }
    } else {
        lines.emplace_back("Tempo: none");
    }

    lines.push_back("Tuning: " + F::cents(result.tuningCents) + " (A = " + F::fixed(result.referencePitch(), 1) +
                    " Hz)");
    std::string loudness =
        "Loudness: " + F::decibels(result.loudness) + " LUFS, true peak " + F::decibels(result.truePeak) + " dBTP";
    // The range is high minus low, shown only when the profile and both bounds exist: -20.5 and
    // -8.0 give "12.5 LU".
    if (const auto& profile = result.loudnessProfile; profile && profile->rangeLow && profile->rangeHigh)
        loudness += ", range " + F::fixed(*profile->rangeHigh - *profile->rangeLow, 1) + " LU";
    lines.push_back(loudness);
    lines.push_back("Analysed in " + F::fixed(result.analysisTime, 2) + " s by engine " +
                    std::to_string(Analyzer::version));
    return joined(lines, "\n");
}

// Only tracks that have a stored result with a positive duration count, which keeps the per-minute
// division from dividing by zero.
std::optional<std::string> timings(const std::vector<TrackFacts>& tracks) {
    std::vector<const AnalysisResult*> done;
    for (const TrackFacts& track : tracks)
        if (track.stored && track.stored->duration > 0) done.push_back(&*track.stored);
    if (done.empty()) return std::nullopt;
    std::vector<double> times;
    double totalTime = 0, totalDuration = 0;
    const AnalysisResult* slowest = done.front();
    for (const AnalysisResult* result : done) {
        times.push_back(result->analysisTime);
        totalTime += result->analysisTime;
        totalDuration += result->duration;
        if (result->analysisTime > slowest->analysisTime) slowest = result;  // the first of equals stays
    }
    std::sort(times.begin(), times.end());
    // With times {1, 2, 3, 4}, index 2 is taken, giving 3.
    const double median = times[times.size() / 2];  // the upper middle for an even count
    // Total analysis seconds divided by total minutes of audio. 6 s spent on two 3-minute files
    // (360 s, or 6 minutes) gives 1.00 s per minute.
    const double perMinute = totalTime / (totalDuration / 60);
    // snprintf cuts a longer line at 255 characters.
    char text[256];
    std::snprintf(text, sizeof text, "%zu %s: median %s s, %s s per minute of audio; slowest %s s (%s kHz, %s)",
                  done.size(), done.size() == 1 ? "file" : "files", F::fixed(median, 2).c_str(),
                  F::fixed(perMinute, 2).c_str(), F::fixed(slowest->analysisTime, 2).c_str(),
                  F::fixed(slowest->sampleRate / 1000, 1).c_str(), F::duration(slowest->duration).c_str());
    return std::string(text);
}

}  // namespace Diagnostics

}  // namespace brimtone
