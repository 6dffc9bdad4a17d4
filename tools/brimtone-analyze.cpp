// brimtone-analyze: decodes and analyses audio files from the command line.
//
//   brimtone-analyze [--json] FILE...    a readable block (or one JSON line) per file
//   brimtone-analyze --csv|--tsv FILE... the table of readings of all files
//   brimtone-analyze --check FILE...     each file's delivery check
//   brimtone-analyze --write-demo PATH   writes a short demo WAV to analyse
//
// Exit status: 0 when every file was read, 1 when any failed, 2 for a usage error.

#include "BrimtoneCore/AnalysisCache.hpp"
#include "BrimtoneCore/Analyzer.hpp"
#include "BrimtoneCore/AppFolder.hpp"
#include "BrimtoneCore/AudioDecoder.hpp"
#include "BrimtoneCore/DecodeError.hpp"
#include "BrimtoneCore/DecodedAudio.hpp"
#include "BrimtoneCore/DeliverySpec.hpp"
#include "BrimtoneCore/Json.hpp"
#include "BrimtoneCore/MemoryBudget.hpp"
#include "BrimtoneCore/ResourceError.hpp"
#include "BrimtoneCore/ResultFormatting.hpp"
#include "BrimtoneCore/SignalReport.hpp"
#include "BrimtoneCore/SourceFormat.hpp"
#include "BrimtoneCore/TableExporter.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <system_error>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <new>
#include <numbers>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace brimtone;

constexpr int exitRead = 0;
constexpr int exitSomeFailed = 1;
constexpr int exitUsage = 2;

constexpr std::string_view usage =
    "Usage: brimtone-analyze [--no-cache] [--json | --csv | --tsv | --check] FILE...\n"
    "       brimtone-analyze --write-demo PATH\n"
    "\n"
    "Analyses each FILE and reports its key, tuning, tempo, loudness, true peak,\n"
    "signal statistics and source format. Several files are analysed at once.\n"
    "\n"
    "  --json              one JSON object per line per file:\n"
    "                      {\"file\": PATH, \"result\": {...}} or\n"
    "                      {\"file\": PATH, \"error\": RAW, \"description\": TEXT, \"suggestion\": TEXT}\n"
    "  --csv, --tsv        the table of readings of all files, comma- or tab-separated\n"
    "                      (26 columns, delivery checked against the streaming master)\n"
    "  --check             each file's delivery check against the streaming master\n"
    "  --no-cache          analyse every file again instead of answering from the\n"
    "                      application's analysis cache (nothing is stored either)\n"
    "  --write-demo PATH   write a few seconds of a chord over a beat (44.1 kHz stereo WAV)\n"
    "  --version           show the version\n"
    "  --help              show this text\n"
    "\n"
    "Exit status: 0 when every file was read, 1 when any failed, 2 for a usage error.\n";

// ---- The readable block ----

// Shown readings use the true minus sign.
std::string shown(double value, int decimals) {
    if (std::isnan(value)) return "\u2014";
    if (std::isinf(value)) return value < 0 ? "\u2212\u221e" : "+\u221e";
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, std::fabs(value));
    bool negative = value < 0 && std::string_view(text).find_first_not_of("0.") != std::string_view::npos;
    return (negative ? "\u2212" : "") + std::string(text);
}

std::string signedShown(double value, int decimals) {
    std::string text = shown(value, decimals);
    return value > 0 && !std::isinf(value) && text.find_first_not_of("0.") != std::string::npos ? "+" + text : text;
}

std::string confidenceText(const Confidence& confidence) {
    return std::string(label(confidence.level)) + " (" + confidence.explanation() + ")";
}

constexpr std::string_view separator = " \u00b7 ";

std::string readableBlock(const std::string& file, const AnalysisResult& result) {
    std::ostringstream out;
    out << file << "\n";
    auto line = [&](std::string_view label, const std::string& value) {
        out << "  " << label << std::string(label.size() < 14 ? 14 - label.size() : 1, ' ') << value << "\n";
    };
    line("Duration", ResultFormatting::duration(result.duration) + " (" + shown(result.duration, 2) + " s)");
    line("Sample rate", shown(result.sampleRate, 0) + " Hz" + std::string(separator) +
                            std::to_string(result.channelCount) +
                            (result.channelCount == 1 ? " channel" : " channels"));
    if (result.format) line("Format", result.format->codec + std::string(separator) + result.format->resolution());

    if (const auto& key = result.key) {
        line("Key", key->key.name() + std::string(separator) + key->key.camelot().description() +
                        std::string(separator) + "confidence " + confidenceText(key->confidence));
        if (key->alternative)
            line("", "runner-up " + key->alternative->name() + " (" + key->alternative->camelot().description() + ")");
        if (!key->sections.empty()) {
            std::string sections;
            for (const auto& section : key->sections)
                sections += (sections.empty() ? "" : ", ") + ResultFormatting::duration(section.start) + " " +
                            section.key.shortName();
            line("", "sections " + sections);
        }
    } else {
        line("Key", "none found");
    }
    line("Tuning", signedShown(result.tuningCents, 1) + " cents (A = " + shown(result.referencePitch(), 2) + " Hz)");

    if (const auto& tempo = result.tempo) {
        line("Tempo", shown(tempo->bpm, 2) + " BPM" + std::string(separator) + "confidence " +
                          confidenceText(tempo->confidence));
        std::string more;
        if (tempo->alternative) {
            more = "runner-up " + shown(*tempo->alternative, 2) + " BPM";
            if (tempo->alternativeRelation) more += " (" + std::string(label(*tempo->alternativeRelation)) + ")";
        }
        if (tempo->firstBeat)
            more += (more.empty() ? "" : std::string(separator)) + "first beat " + shown(*tempo->firstBeat, 3) + " s";
        if (!more.empty()) line("", more);
        if (!tempo->sections.empty()) {
            std::string sections;
            for (const auto& section : tempo->sections)
                sections += (sections.empty() ? "" : ", ") + ResultFormatting::duration(section.start) + " " +
                            shown(section.bpm, 2);
            line("", "sections " + sections + " BPM");
        }
    } else {
        line("Tempo", "none found");
    }

    if (const auto& profile = result.loudnessProfile) {
        std::string loudness =
            profile->integrated ? shown(*profile->integrated, 1) + " LUFS integrated" : "too quiet to gate";
        if (auto range = profile->range())
            loudness += std::string(separator) + "range " + shown(*range, 1) + " LU (" + shown(*profile->rangeLow, 1) +
                        " to " + shown(*profile->rangeHigh, 1) + ")";
        line("Loudness", loudness);
        std::string maxima;
        if (profile->momentaryMax) maxima = "momentary max " + shown(*profile->momentaryMax, 1) + " LUFS";
        if (profile->shortTermMax)
            maxima += (maxima.empty() ? "" : std::string(separator)) + "short-term max " +
                      shown(*profile->shortTermMax, 1) + " LUFS";
        if (!maxima.empty()) line("", maxima);
    }
    std::string peak = shown(result.truePeak, 1) + " dBTP";
    if (auto ratio = result.peakToLoudness())
        peak += std::string(separator) + "peak to loudness " + shown(*ratio, 1) + " dB";
    line("True peak", peak);
    if (const auto& signal = result.signal) {
        line("Sample peak", shown(signal->samplePeak, 1) + " dBFS" + std::string(separator) + "clipped runs " +
                                std::to_string(signal->clippedRuns));
        line("Silence",
             shown(signal->leadingSilence, 2) + " s at start, " + shown(signal->trailingSilence, 2) + " s at end");
        if (signal->correlation) line("Correlation", shown(*signal->correlation, 2));
    }
    line("Analysis", shown(result.analysisTime, 2) + " s");
    return out.str();
}

// Why a file gave no result: a decode or resource error's own texts, and the
// system's reason when the system refused to open or read the file.
struct FailureTexts {
    std::string error;  // the raw value
    std::string description;
    std::string suggestion;
    std::optional<std::string> systemReason;
};

FailureTexts failureTexts(const std::filesystem::path& file, const Analyzer::Failure& failure) {
    FailureTexts texts;
    if (const auto* decode = std::get_if<DecodeError>(&failure)) {
        texts = {std::string(rawValue(*decode)), std::string(description(*decode)),
                 std::string(recoverySuggestion(*decode)), std::nullopt};
        if (*decode != DecodeError::missing) texts.systemReason = AudioDecoder::systemReason(file);
    } else if (const auto* resource = std::get_if<ResourceError>(&failure)) {
        texts = {std::string(rawValue(*resource)), description(*resource), recoverySuggestion(*resource), std::nullopt};
    }
    return texts;
}

std::string failureBlock(const std::string& file, const FailureTexts& failure) {
    std::string block = file + "\n  " + failure.description + ": " + failure.suggestion + "\n";
    if (failure.systemReason) block += "  The system says: " + *failure.systemReason + "\n";
    return block;
}

Json::Value failureJson(const std::filesystem::path& file, const FailureTexts& failure) {
    Json::Value line = Json::Value::object();
    line["file"] = Json::path(file);
    line["error"] = failure.error;
    line["description"] = failure.description;
    line["suggestion"] = failure.suggestion;
    if (failure.systemReason) line["systemReason"] = *failure.systemReason;
    return line;
}

// ---- Reports and the cache ----

enum class Report { readable, json, csv, tsv, check };

struct Options {
    Report report = Report::readable;
    bool useCache = true;
};

bool isTable(Report report) { return report == Report::csv || report == Report::tsv; }

using Analysed = Expected<AnalysisResult, Analyzer::Failure>;

// The application's own cache, so that a file analysed before, here or in the
// application, answers at once.
std::optional<AnalysisCache> applicationCache(const Options& options) {
    if (!options.useCache) return std::nullopt;
    return AnalysisCache(AppFolder::support() / AppFolder::cacheName);
}

// A cached outcome when there is one; otherwise the analysis, whose result or
// decode failure is then stored. A failure of this computer (memory) is never
// stored, nor one where the system refused to open or read the file (no
// permission, a failing disk): the file itself may be fine, and mending that
// leaves its fingerprint as it was.
Analysed analysedThroughCache(const std::filesystem::path& path, const std::optional<AnalysisCache>& cache,
                              MemoryBudget& memory) {
    const AnalysisOptions options{};
    std::optional<AnalysisCache::Fingerprint> fingerprint;
    if (cache) fingerprint = AnalysisCache::Fingerprint::of(path);
    if (fingerprint) {
        if (auto stored = cache->lookUp(*fingerprint, options, Analyzer::version)) {
            if (stored->hasValue()) return std::move(*stored).value();
            return Analyzer::Failure(stored->error());
        }
    }
    // Admitted by what the file may take, the reservation grown or renewed as
    // its sound proves longer; held until its analysis is done.
    auto room = memory.reserve(memory.costOf(path));
    Analysed analysed = Analyzer::analyze(path, options, room);
    room.release();
    if (fingerprint) {
        if (analysed) cache->store(analysed.value(), *fingerprint, options, Analyzer::version);
        else if (const auto* decode = std::get_if<DecodeError>(&analysed.error());
                 decode && !AudioDecoder::systemReason(path))
            cache->store(*decode, *fingerprint, options, Analyzer::version);
    }
    return analysed;
}

std::string_view statusText(DeliveryCheck::Status status) {
    switch (status) {
    case DeliveryCheck::Status::pass: return "pass";
    case DeliveryCheck::Status::fail: return "FAIL";
    case DeliveryCheck::Status::info: return "info";
    }
    return {};
}

// One line per check: status, title, the file's value and the rule; then the summary.
std::string checkBlock(const std::string& file, const AnalysisResult& result) {
    const auto checks = DeliverySpec::streamingMaster.check(result);
    std::string block = file + "\n";
    for (const DeliveryCheck& check : checks) {
        std::string title = check.title;
        title.resize(std::max<std::size_t>(title.size() + 1, 18), ' ');
        block += "  " + std::string(statusText(check.status)) + "  " + title + check.value;
        if (check.requirement) block += " (" + *check.requirement + ")";
        block += "\n";
    }
    block += "  " + DeliverySpec::streamingMaster.name + ": " + DeliveryChecks::summary(checks) + "\n";
    return block;
}

std::string table(const std::vector<AnalyzedFile>& files, Report report) {
    return TableExporter::exportTable(files,
                                      report == Report::csv ? TableExporter::Format::csv : TableExporter::Format::tsv,
                                      DeliverySpec::streamingMaster);
}

// ---- The demo signal ----

void putLittleEndian(std::string& bytes, std::uint32_t value, int width) {
    for (int i = 0; i < width; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A C major chord over a kick on every beat at 120 BPM, 16-bit PCM.
bool writeDemo(const std::string& path) {
    constexpr int rate = 44100, channels = 2, seconds = 8;
    constexpr double chord[] = {261.63, 329.63, 392.00};
    constexpr double beatSeconds = 0.5;
    constexpr double twoPi = 2 * std::numbers::pi;
    const std::uint32_t frames = rate * seconds;
    const std::uint32_t dataBytes = frames * channels * 2;

    std::string bytes = "RIFF";
    putLittleEndian(bytes, 36 + dataBytes, 4);
    bytes += "WAVEfmt ";
    putLittleEndian(bytes, 16, 4);
    putLittleEndian(bytes, 1, 2);
    putLittleEndian(bytes, channels, 2);
    putLittleEndian(bytes, rate, 4);
    putLittleEndian(bytes, rate * channels * 2, 4);
    putLittleEndian(bytes, channels * 2, 2);
    putLittleEndian(bytes, 16, 2);
    bytes += "data";
    putLittleEndian(bytes, dataBytes, 4);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        double pad = 0;
        for (double frequency : chord) pad += 0.12 * std::sin(twoPi * frequency * t);
        const double sinceBeat = std::fmod(t, beatSeconds);
        const double kick = 0.5 * std::exp(-sinceBeat * 18) * std::sin(twoPi * 55 * sinceBeat);
        const double sides[channels] = {pad * 0.9 + kick, pad * 1.1 + kick};
        for (double sample : sides) {
            const auto value = static_cast<std::int16_t>(std::lround(std::clamp(sample, -1.0, 1.0) * 32767));
            putLittleEndian(bytes, static_cast<std::uint16_t>(value), 2);
        }
    }
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
}

int usageError(std::string_view problem) {
    std::cerr << "brimtone-analyze: " << problem << "\n\n" << usage;
    return exitUsage;
}

// Standard output carries the readings and nothing else, whatever a library
// prints there (libsndfile prints an error number it has no words for): the
// readings go to a duplicate of it kept for them, and standard output itself
// leads to standard error while files are read.
class ReadingsOutput {
public:
    ReadingsOutput() : descriptor_(::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1)) {
        if (::dup2(STDERR_FILENO, STDOUT_FILENO) >= 0) return;
        // Without a standard error, what a library prints goes nowhere.
        const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (nowhere < 0) return;
        ::dup2(nowhere, STDOUT_FILENO);
        ::close(nowhere);
    }
    ReadingsOutput(const ReadingsOutput&) = delete;
    ReadingsOutput& operator=(const ReadingsOutput&) = delete;
    ~ReadingsOutput() {
        if (descriptor_ >= 0) ::close(descriptor_);
    }

    // As a closed standard output would, a failed write loses the readings alone.
    void print(std::string_view text) const {
        while (!text.empty()) {
            const ssize_t written = ::write(descriptor_, text.data(), text.size());
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) return;
            text.remove_prefix(static_cast<std::size_t>(written));
        }
    }

private:
    int descriptor_ = -1;
};

struct Outcome {
    std::string text;  // for a table, only a failure's text, which goes to the error stream
    bool failed = false;
    std::optional<AnalyzedFile> row;  // for a table
};

// The file's full path for the table, as the cache names it: absolute, without
// "." and ".." segments.
std::filesystem::path fullPath(const std::filesystem::path& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.lexically_normal();
}

Outcome analyseOne(const std::string& file, const Options& options, const std::optional<AnalysisCache>& cache,
                   MemoryBudget& memory) {
    const std::filesystem::path path(file);
    auto analysed = analysedThroughCache(path, cache, memory);
    const bool json = options.report == Report::json;
    if (!analysed) {
        // Nothing here cancels, so every failure is the decoder's or this computer's.
        const FailureTexts failure = failureTexts(path, analysed.error());
        return {json ? failureJson(path, failure).dump() + "\n" : failureBlock(file, failure) + "\n", true, {}};
    }
    switch (options.report) {
    case Report::readable: return {readableBlock(file, analysed.value()) + "\n", false, {}};
    case Report::check: return {checkBlock(file, analysed.value()) + "\n", false, {}};
    case Report::csv:
    case Report::tsv: return {"", false, AnalyzedFile{fullPath(path), std::move(analysed).value()}};
    case Report::json: break;
    }
    Json::Value line = Json::Value::object();
    line["file"] = Json::path(path);
    line["result"] = toJson(analysed.value());
    return {line.dump() + "\n", false, {}};
}

// What an exception that reached a worker says of its file: out of memory,
// or else a failure without texts of its own, told as the application tells it.
FailureTexts unexpectedFailure(const std::filesystem::path& file, const std::exception_ptr& problem) {
    constexpr std::string_view unreadable = "unreadable";
    constexpr std::string_view couldNotBeRead = "Couldn\u2019t be read";
    try {
        std::rethrow_exception(problem);
    } catch (const std::bad_alloc&) {
        return failureTexts(file, ResourceError::outOfMemory());
    } catch (const std::exception& error) {
        return {std::string(unreadable), std::string(couldNotBeRead), error.what(), std::nullopt};
    } catch (...) {
        return {std::string(unreadable), std::string(couldNotBeRead), "The analysis stopped unexpectedly.",
                std::nullopt};
    }
}

// A file's outcome whatever happens while it is made, its wait for memory
// included: an exception never leaves a worker, where it would end the program
// and every other file's result.
Outcome outcomeOf(const std::string& file, const Options& options, const std::optional<AnalysisCache>& cache,
                  MemoryBudget& memory) {
    std::exception_ptr problem;
    try {
        return analyseOne(file, options, cache, memory);
    } catch (...) {
        problem = std::current_exception();
    }
    // Telling the failure may itself run out of memory: the file then fails without texts.
    try {
        const FailureTexts failure = unexpectedFailure(file, problem);
        const bool json = options.report == Report::json;
        return {json ? failureJson(file, failure).dump() + "\n" : failureBlock(file, failure) + "\n", true, {}};
    } catch (...) {
        return {"\n", true, {}};
    }
}

// Analyses up to one file per core at once, within the memory budget, and
// prints the outcomes in the order the files were given.
int analyseAll(const std::vector<std::string>& files, const Options& options, const ReadingsOutput& readings) {
    const std::size_t workers = std::min<std::size_t>(files.size(), std::max(1u, std::thread::hardware_concurrency()));
    std::vector<std::optional<Outcome>> outcomes(files.size());
    std::mutex lock;
    std::condition_variable ready;
    std::atomic<std::size_t> next{0};
    std::size_t finished = 0;
    MemoryBudget memory;
    const std::optional<AnalysisCache> cache = applicationCache(options);
    std::vector<AnalyzedFile> rows;

    auto work = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < files.size();) {
            Outcome outcome = outcomeOf(files[i], options, cache, memory);
            std::lock_guard guard(lock);
            outcomes[i] = std::move(outcome);
            ++finished;
            ready.notify_all();
        }
    };
    std::vector<std::jthread> threads;
    for (std::size_t w = 0; w < workers; ++w) {
        try {
            threads.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // no more threads to be had: those started share the files
        }
    }
    if (threads.empty()) work();

    const bool showProgress = files.size() > 1 && isatty(STDERR_FILENO);
    int status = exitRead;
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::unique_lock guard(lock);
        ready.wait(guard, [&] {
            if (showProgress) std::fprintf(stderr, "\rAnalysed %zu of %zu files", finished, files.size());
            return outcomes[i].has_value();
        });
        Outcome outcome = std::move(*outcomes[i]);
        guard.unlock();
        if (showProgress) std::fprintf(stderr, "\r\033[K");
        if (outcome.failed) status = exitSomeFailed;
        if (!isTable(options.report)) readings.print(outcome.text);
        else if (outcome.row) rows.push_back(std::move(*outcome.row));
        else std::cerr << outcome.text;
    }
    if (showProgress) std::fprintf(stderr, "\r\033[K");
    if (isTable(options.report)) readings.print(table(rows, options.report));
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::vector<std::string> files;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-") {
            files.emplace_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--help" || argument == "-h") {
            std::cout << usage;
            return exitRead;
        } else if (argument == "--version") {
            std::cout << "brimtone-analyze " << BRIMTONE_VERSION << " (analysis version " << Analyzer::version << ")\n";
            return exitRead;
        } else if (argument == "--json") {
            options.report = Report::json;
        } else if (argument == "--csv") {
            options.report = Report::csv;
        } else if (argument == "--tsv") {
            options.report = Report::tsv;
        } else if (argument == "--check") {
            options.report = Report::check;
        } else if (argument == "--no-cache") {
            options.useCache = false;
        } else if (argument == "--write-demo") {
            if (i + 1 >= argc) return usageError("--write-demo needs a path");
            if (!writeDemo(argv[++i])) {
                std::cerr << "brimtone-analyze: cannot write " << argv[i] << "\n";
                return exitSomeFailed;
            }
            return exitRead;
        } else {
            return usageError("unknown option " + std::string(argument));
        }
    }
    if (files.empty()) return usageError("no file given");

    const ReadingsOutput readings;
    return analyseAll(files, options, readings);
}
