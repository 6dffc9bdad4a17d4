// brimtone-analyze: decodes and analyses audio files from the command line.
//
//   brimtone-analyze [--json] FILE...    a readable block (or one JSON line) per file
//   brimtone-analyze --write-demo PATH   writes a short demo WAV to analyse
//
// Exit status: 0 when every file was read, 1 when any failed, 2 for a usage error.

#include "BrimtoneCore/AudioDecoder.hpp"
#include "BrimtoneCore/DecodeError.hpp"
#include "BrimtoneCore/DecodedAudio.hpp"
#include "BrimtoneCore/Json.hpp"
#include "BrimtoneCore/SignalReport.hpp"
#include "BrimtoneCore/SourceFormat.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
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
    "Usage: brimtone-analyze [--json] FILE...\n"
    "       brimtone-analyze --write-demo PATH\n"
    "\n"
    "Decodes each FILE and reports its duration, sample rate, channels, signal\n"
    "statistics and source format.\n"
    "\n"
    "  --json              one JSON object per line per file:\n"
    "                      {\"file\": PATH, \"result\": {...}} or\n"
    "                      {\"file\": PATH, \"error\": RAW, \"description\": TEXT, \"suggestion\": TEXT}\n"
    "  --write-demo PATH   write a few seconds of a chord over a beat (44.1 kHz stereo WAV)\n"
    "  --help              show this text\n"
    "\n"
    "Exit status: 0 when every file was read, 1 when any failed, 2 for a usage error.\n";

// ---- The result: what exists of the analysis so far ----

Json::Value analysisResultJson(const DecodedAudio& audio) {
    Json::Value result = Json::Value::object();
    result["duration"] = Json::number(audio.duration());
    result["sampleRate"] = Json::number(audio.sampleRate);
    result["channelCount"] = static_cast<long long>(audio.channels.size());
    result["signal"] = toJson(SignalReport::measure(audio));
    if (audio.source) result["format"] = toJson(*audio.source);
    return result;
}

// Shown readings use the true minus sign.
std::string shown(double value, int decimals) {
    if (std::isinf(value)) return value < 0 ? "\u2212\u221e" : "\u221e";
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, std::fabs(value));
    bool negative = value < 0 && std::string_view(text).find_first_not_of("0.") != std::string_view::npos;
    return (negative ? "\u2212" : "") + std::string(text);
}

std::string readableBlock(const std::string& file, const Json::Value& result) {
    std::ostringstream out;
    out << file << "\n";
    auto line = [&](std::string_view label, const std::string& value) {
        out << "  " << label << std::string(16 - label.size(), ' ') << value << "\n";
    };
    line("Duration", shown(Json::readDouble(result["duration"]), 2) + " s");
    line("Sample rate", shown(Json::readDouble(result["sampleRate"]), 0) + " Hz");
    line("Channels", std::to_string(result["channelCount"].get<long long>()));
    if (result.contains("format")) {
        SourceFormat format = sourceFormatFromJson(result["format"]);
        line("Format", format.codec + " \u00b7 " + format.resolution());
    }
    SignalReport signal = signalReportFromJson(result["signal"]);
    line("Sample peak", shown(signal.samplePeak, 1) + " dBFS");
    line("Clipped runs", std::to_string(signal.clippedRuns));
    line("Silence", shown(signal.leadingSilence, 2) + " s at start, " + shown(signal.trailingSilence, 2) + " s at end");
    if (signal.correlation) line("Correlation", shown(*signal.correlation, 2));
    return out.str();
}

std::string failureBlock(const std::string& file, DecodeError error) {
    return file + "\n  " + std::string(description(error)) + ": " + std::string(recoverySuggestion(error)) + "\n";
}

Json::Value failureJson(const std::string& file, DecodeError error) {
    Json::Value line = Json::Value::object();
    line["file"] = file;
    line["error"] = std::string(rawValue(error));
    line["description"] = std::string(description(error));
    line["suggestion"] = std::string(recoverySuggestion(error));
    return line;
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

}  // namespace

int main(int argc, char** argv) {
    bool json = false;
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
        } else if (argument == "--json") {
            json = true;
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

    int status = exitRead;
    for (const auto& file : files) {
        auto decoded = AudioDecoder::decode(file);
        if (!decoded) {
            status = exitSomeFailed;
            if (json) std::cout << failureJson(file, decoded.error()).dump() << "\n";
            else std::cout << failureBlock(file, decoded.error()) << "\n";
        } else {
            const Json::Value result = analysisResultJson(decoded.value());
            if (json) {
                Json::Value line = Json::Value::object();
                line["file"] = file;
                line["result"] = result;
                std::cout << line.dump() << "\n";
            } else {
                std::cout << readableBlock(file, result) << "\n";
            }
        }
        std::cout.flush();
    }
    return status;
}
