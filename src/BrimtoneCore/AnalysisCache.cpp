#include "BrimtoneCore/AnalysisCache.hpp"

#include "BrimtoneCore/Analyzer.hpp"
#include "BrimtoneCore/AtomicFile.hpp"
#include "BrimtoneCore/AudioDecoder.hpp"
#include "BrimtoneCore/Base64.hpp"
#include "BrimtoneCore/DSP.hpp"
#include "BrimtoneCore/Key/KeyEstimator.hpp"
#include "BrimtoneCore/Loudness.hpp"
#include "BrimtoneCore/Tempo/TempoEstimator.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>

namespace brimtone {

namespace {

namespace fs = std::filesystem;

constexpr double nanosecondsPerSecond = 1e9;
constexpr float packedScale = 65535.0f;

timespec toTimespec(double cacheTime) {
    double whole = std::floor(cacheTime);
    timespec time{};
    time.tv_sec = static_cast<time_t>(whole) + CacheTime::unixSecondsAtReference;
    time.tv_nsec = std::min(static_cast<long>((cacheTime - whole) * nanosecondsPerSecond), 999'999'999L);
    return time;
}

double modificationTime(const struct stat& status) {
    return CacheTime::fromUnix(status.st_mtim.tv_sec, status.st_mtim.tv_nsec);
}

// The shortest decimal that reads back to the same double, always with a
// fractional part: 60 gives "60.0".
std::string boundText(double value) {
    char text[64];
    auto written = std::to_chars(text, text + sizeof text, value);
    std::string result(text, written.ptr);
    if (result.find_first_of(".eEn") == std::string::npos) result += ".0";
    return result;
}

std::string sha256Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    constexpr std::string_view hexDigits = "0123456789abcdef";
    std::string hex;
    hex.reserve(length * 2);
    for (unsigned int index = 0; index < length; ++index) {
        hex += hexDigits[digest[index] >> 4];
        hex += hexDigits[digest[index] & 15];
    }
    return hex;
}

// The ranges the engine's readings keep to. Decoded audio is held in memory
// whole, so no file it reads lasts a year, and no analysis of one runs for a
// year; tuning is the offset from the nearest semitone of the A = 440 Hz grid.
constexpr double maximumDuration = 366 * 86'400.0;       // seconds
constexpr double maximumAnalysisTime = maximumDuration;  // seconds
constexpr double maximumTuningCents = 50;
// A 32-bit float sample lies between about -897 and +771 dB of full scale
// (the smallest and the largest float), and so does every level measured
// from such samples.
constexpr double maximumLevelMagnitude = 1000;  // dB
// The correlation of a stereo pair is at most 1 in size, give or take the
// rounding of its sums.
constexpr double maximumCorrelation = 1 + 1e-9;
// No sample format is wider than this.
constexpr int maximumBitDepth = 64;
// Frames per second of the tempo's onset envelope and of the key's chroma,
// both made from the working copy.
constexpr double tempoFrameRate = Analyzer::workingRate / static_cast<double>(TempoEstimator::onsetHopLength);
constexpr double keyFrameRate = Analyzer::workingRate / static_cast<double>(KeyEstimator::frameHop);

// The most frames of `hop` working-copy samples that `seconds` of sound give:
// the working copy holds no more samples than the working rate gives, or a
// rate the resampler takes as the same one.
std::size_t mostFrames(double seconds, std::size_t hop) {
    const double samples = seconds * Analyzer::workingRate * (1 + DSP::sameRateTolerance);
    return static_cast<std::size_t>(samples / static_cast<double>(hop));
}

// Comparisons below are written so that NaN fails them.
bool isLevel(double dB) { return std::abs(dB) <= maximumLevelMagnitude; }
// The windows a reading compares are at most the windows its estimator cuts
// the file into.
bool isCount(const Confidence& confidence, std::int64_t windows) {
    return confidence.agreeing >= 0 && confidence.agreeing <= confidence.total && confidence.total <= windows;
}

// Sections as the estimators write them: none, or at least two from the start
// of the file, each starting where the one before ended and lasting at least
// the estimator's shortest section, the last ending where the estimator's
// frames end, inside the file. So they are in order, never overlap or repeat,
// and their number is bounded by the duration.
template <typename Section, typename Shortest>
bool areSections(const std::vector<Section>& sections, double duration, double frameRate, std::size_t fewestFrames,
                 Shortest shortestFrames) {
    if (sections.empty()) return true;
    if (sections.size() < 2 || sections.front().start != 0) return false;
    const double end = sections.back().end;
    if (!(end > 0 && end <= duration)) return false;
    const auto frames = static_cast<std::size_t>(std::round(end * frameRate));
    if (frames < fewestFrames) return false;
    const auto shortest = static_cast<double>(shortestFrames(frames));
    for (std::size_t index = 0; index < sections.size(); ++index) {
        const Section& section = sections[index];
        if (index > 0 && section.start != sections[index - 1].end) return false;
        if (!(std::round((section.end - section.start) * frameRate) >= shortest)) return false;
    }
    return true;
}

// What the engine writes in each reading. Times are finite and inside the
// file, counts are not negative, levels are finite levels unless listed here:
//   truePeak                      also -inf (silence) and +inf (the oversampling
//                                 overflows on samples near the float limit)
//   samplePeak                    also -inf (silence)
//   momentaryMax, shortTermMax    also +inf (a window's energy overflows)
//   shortTerm curve               never below -70, also +inf and NaN (windows
//                                 after an overflow); as many values as the
//                                 duration gives, one per second
//   loudness, integrated, range   absent when nothing passes the gates
// Rates and channel counts are what the decoders deliver; tempos lie within
// what a search in the entry's tempo range writes; confidences compare no more
// windows than the duration gives. The overview has at most its columns,
// peaks and RMS as many. A stored result that breaks any of this was not
// written by the engine, and misses.
bool isSound(const AnalysisResult& result, const TempoRange& searched) {
    if (!(result.duration >= 0 && result.duration <= maximumDuration)) return false;
    if (!(result.sampleRate >= AudioDecoder::lowestSampleRate && result.sampleRate <= AudioDecoder::highestSampleRate))
        return false;
    if (result.channelCount < 1 || result.channelCount > static_cast<std::int64_t>(AudioDecoder::mostChannels))
        return false;
    if (!(std::abs(result.tuningCents) <= maximumTuningCents)) return false;
    if (!(result.analysisTime >= 0 && result.analysisTime <= maximumAnalysisTime)) return false;
    const auto inFile = [&](double seconds) { return seconds >= 0 && seconds <= result.duration; };
    const std::size_t tempoFrames = mostFrames(result.duration, TempoEstimator::onsetHopLength);
    const std::size_t keyFrames = mostFrames(result.duration, KeyEstimator::frameHop);

    if (const auto& tempo = result.tempo) {
        const TempoRange written = TempoEstimator::writtenTempos(searched);
        const auto isTempo = [&](double bpm) { return bpm > 0 && bpm >= written.lower && bpm <= written.upper; };
        if (!isTempo(tempo->bpm) ||
            !isCount(tempo->confidence, TempoEstimator::crossCheckWindows(tempoFrames, tempoFrameRate)))
            return false;
        if (tempo->alternative && !isTempo(*tempo->alternative)) return false;
        if (tempo->firstBeat && !inFile(*tempo->firstBeat)) return false;
        for (const TempoSection& section : tempo->sections)
            if (!isTempo(section.bpm) || (section.firstBeat && !inFile(*section.firstBeat))) return false;
        if (!areSections(
                tempo->sections, result.duration, tempoFrameRate, TempoEstimator::fewestSectionedFrames(tempoFrameRate),
                [](std::size_t frames) { return TempoEstimator::shortestSectionFrames(frames, tempoFrameRate); }))
            return false;
    }
    if (const auto& key = result.key) {
        if (!isCount(key->confidence, KeyEstimator::crossCheckWindows(keyFrames, keyFrameRate))) return false;
        if (!areSections(key->sections, result.duration, keyFrameRate,
                         KeyEstimator::fewestSectionedFrames(keyFrameRate), KeyEstimator::shortestSectionFrames))
            return false;
    }

    if (!isLevel(result.truePeak) && !std::isinf(result.truePeak)) return false;
    // A signal beyond full scale overflows its energy: its loudness is +inf.
    const auto isLoudness = [](double lufs) {
        return isLevel(lufs) || lufs == std::numeric_limits<double>::infinity();
    };
    if (result.loudness && !isLoudness(*result.loudness)) return false;
    if (const auto& profile = result.loudnessProfile) {
        if (profile->integrated && !isLoudness(*profile->integrated)) return false;
        for (const auto& level : {profile->rangeLow, profile->rangeHigh})
            if (level && !isLevel(*level)) return false;
        if (profile->rangeLow && profile->rangeHigh && !(*profile->rangeLow <= *profile->rangeHigh)) return false;
        for (const auto& maximum : {profile->momentaryMax, profile->shortTermMax})
            if (maximum && !isLevel(*maximum) && *maximum != std::numeric_limits<double>::infinity()) return false;
        // The curve ties the duration to what the entry holds.
        const auto frames = static_cast<std::size_t>(std::round(result.duration * result.sampleRate));
        if (profile->shortTerm.size() != Loudness::curvePoints(frames, result.sampleRate)) return false;
        for (float level : profile->shortTerm)
            if (level < Loudness::curveFloorLUFS || (std::isfinite(level) && !isLevel(level))) return false;
    }
    if (const auto& signal = result.signal) {
        if (!isLevel(signal->samplePeak) && signal->samplePeak != -std::numeric_limits<double>::infinity())
            return false;
        // Every clipped run takes samples of its own.
        if (signal->clippedRuns < 0 || static_cast<double>(signal->clippedRuns) > result.duration * result.sampleRate)
            return false;
        if (!inFile(signal->leadingSilence) || !inFile(signal->trailingSilence)) return false;
        if (signal->correlation && !(std::abs(*signal->correlation) <= maximumCorrelation)) return false;
    }
    if (result.format && result.format->bitDepth &&
        (*result.format->bitDepth < 1 || *result.format->bitDepth > maximumBitDepth))
        return false;
    return result.waveform.peaks.size() == result.waveform.rms.size() &&
           result.waveform.peaks.size() <= Waveform::overviewColumns;
}

// What an entry file holds; either part may be absent.
struct StoredEntry {
    std::optional<AnalysisResult> result;
    std::optional<DecodeError> failure;
};

std::optional<StoredEntry> decodeEntry(const std::string& text, const TempoRange& searched) {
    Json::Value entry = Json::Value::parse(text, nullptr, false);
    if (entry.is_discarded() || !entry.is_object()) return std::nullopt;
    try {
        StoredEntry stored;
        if (const Json::Value* result = Json::optional(entry, "result")) {
            stored.result = analysisResultFromJson(*result);
            auto unpacked = [&](std::string_view key) {
                const Json::Value* packed = Json::optional(entry, key);
                if (!packed) return std::vector<float>{};
                auto bytes = Base64::decode(Json::readString(*packed));
                if (!bytes) throw Json::DecodeFailure("invalid base64");
                return WaveformPacking::unpack(*bytes);
            };
            stored.result->waveform.peaks = unpacked("peaks");
            stored.result->waveform.rms = unpacked("rms");
            if (!isSound(*stored.result, searched)) return std::nullopt;
        }
        if (const Json::Value* failure = Json::optional(entry, "failure")) {
            stored.failure = decodeError(Json::readString(*failure));
            if (!stored.failure) return std::nullopt;
        }
        return stored;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void writeEntry(const fs::path& directory, const std::string& name, const Json::Value& entry) {
    std::string text;
    try {
        text = entry.dump();
    } catch (const std::exception&) {
        return;
    }
    std::error_code ignored;
    fs::create_directories(directory, ignored);
    (void)writeFileAtomically(directory / name, text);
}

}  // namespace

double CacheTime::fromUnix(std::int64_t seconds, std::int64_t nanoseconds) {
    return static_cast<double>(seconds - unixSecondsAtReference) + static_cast<double>(nanoseconds) * 1e-9;
}

double CacheTime::now() {
    auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch);
    auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch - seconds);
    return fromUnix(seconds.count(), nanoseconds.count());
}

std::string WaveformPacking::pack(const std::vector<float>& values) {
    std::string bytes;
    bytes.reserve(values.size() * 2);
    for (float value : values) {
        // Written so that NaN, which the overview never holds, packs as 0.
        std::uint16_t code =
            value > 0 ? static_cast<std::uint16_t>(std::lround(std::min(value, 1.0f) * packedScale)) : 0;
        bytes += static_cast<char>(code & 255);
        bytes += static_cast<char>(code >> 8);
    }
    return bytes;
}

std::vector<float> WaveformPacking::unpack(std::string_view bytes) {
    std::vector<float> values(bytes.size() / 2);
    for (std::size_t index = 0; index < values.size(); ++index) {
        unsigned code = unsigned(std::uint8_t(bytes[2 * index])) | unsigned(std::uint8_t(bytes[2 * index + 1])) << 8;
        values[index] = static_cast<float>(code) / packedScale;
    }
    return values;
}

std::optional<AnalysisCache::Fingerprint> AnalysisCache::Fingerprint::of(const fs::path& file) {
    std::error_code error;
    fs::path absolute = fs::absolute(file, error);
    if (error) return std::nullopt;
    Fingerprint fingerprint;
    fingerprint.path = absolute.lexically_normal();
    struct stat status {};
    if (::stat(fingerprint.path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    fingerprint.size = std::max<std::int64_t>(status.st_size, 0);
    fingerprint.modified = modificationTime(status);
    return fingerprint;
}

std::string AnalysisCache::name(const Fingerprint& fingerprint, const AnalysisOptions& options, std::int64_t version) {
    constexpr char separator = '\0';
    std::string key = fingerprint.path.native();
    key += separator;
    key += std::to_string(fingerprint.size);
    key += separator;
    key += std::to_string(std::bit_cast<std::uint64_t>(fingerprint.modified));
    key += separator;
    key += boundText(options.tempoRange.lower);
    key += separator;
    key += boundText(options.tempoRange.upper);
    key += separator;
    key += std::to_string(version);
    return sha256Hex(key) + ".json";
}

std::optional<AnalysisCache::Outcome> AnalysisCache::lookUp(const Fingerprint& fingerprint,
                                                            const AnalysisOptions& options, std::int64_t version,
                                                            double now) const {
    fs::path file = directory_ / name(fingerprint, options, version);
    // Not through a link, never waiting on a FIFO, never more than an entry
    // can hold: whatever stands at an entry's name is read at once or not at all.
    auto text = readRegularFile(file, maximumEntryBytes, FileLinks::refuse);
    if (!text) {
        // What cannot be read now never will be: it goes, so that it is not met
        // again on every run and the next store takes its place.
        const std::error_code error = text.error();
        if (error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory) {
            std::error_code ignored;
            fs::remove(file, ignored);
        }
        return std::nullopt;
    }
    auto stored = decodeEntry(text.value(), options.tempoRange);
    if (!stored) return std::nullopt;
    // The modification time marks the last use, refreshed at most once a day
    // so that look-ups do not write metadata on every hit.
    struct stat status {};
    if (::lstat(file.c_str(), &status) == 0 && now - modificationTime(status) > touchInterval) {
        timespec times[2] = {toTimespec(now), toTimespec(now)};
        ::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
    if (stored->failure) return Outcome(*stored->failure);
    if (stored->result) return Outcome(std::move(*stored->result));
    return std::nullopt;
}

std::optional<AnalysisResult> AnalysisCache::reading(const Fingerprint& fingerprint, const AnalysisOptions& options,
                                                     std::int64_t version) const {
    auto outcome = lookUp(fingerprint, options, version);
    if (!outcome || !outcome->hasValue()) return std::nullopt;
    return std::move(*outcome).value();
}

void AnalysisCache::store(const AnalysisResult& result, const Fingerprint& fingerprint, const AnalysisOptions& options,
                          std::int64_t version) const {
    AnalysisResult withoutWaveform = result;
    withoutWaveform.waveform = {};
    Json::Value entry = Json::Value::object();
    entry["result"] = toJson(withoutWaveform);
    entry["peaks"] = Base64::encode(WaveformPacking::pack(result.waveform.peaks));
    entry["rms"] = Base64::encode(WaveformPacking::pack(result.waveform.rms));
    writeEntry(directory_, name(fingerprint, options, version), entry);
}

void AnalysisCache::store(DecodeError failure, const Fingerprint& fingerprint, const AnalysisOptions& options,
                          std::int64_t version) const {
    if (failure == DecodeError::missing) return;
    Json::Value entry = Json::Value::object();
    entry["failure"] = std::string(rawValue(failure));
    entry["peaks"] = "";
    entry["rms"] = "";
    writeEntry(directory_, name(fingerprint, options, version), entry);
}

void AnalysisCache::move(const Fingerprint& from, const Fingerprint& to, const AnalysisOptions& options,
                         std::int64_t version) const {
    fs::path source = directory_ / name(from, options, version);
    fs::path target = directory_ / name(to, options, version);
    std::error_code ignored;
    if (source == target || !fs::exists(source, ignored)) return;
    fs::remove(target, ignored);
    fs::rename(source, target, ignored);
}

std::vector<AnalysisCache::Entry> AnalysisCache::entries() const {
    std::vector<Entry> list;
    forEachItem(directory_, [&](const fs::path& file) {
        std::string name = file.filename().native();
        if (name.starts_with('.') || file.extension().native() != ".json") return;
        Entry entry{file, CacheTime::distantPast, 0};
        struct stat status {};
        if (::stat(file.c_str(), &status) == 0) {
            if (S_ISDIR(status.st_mode)) return;
            entry.lastUse = modificationTime(status);
            constexpr std::int64_t bytesPerBlock = 512;
            entry.bytes = static_cast<std::int64_t>(status.st_blocks) * bytesPerBlock;
        }
        list.push_back(std::move(entry));
    });
    return list;
}

// Hidden temporary files of stores into the folder, with their modification times.
std::vector<AnalysisCache::Entry> AnalysisCache::temporaries() const {
    std::vector<Entry> list;
    forEachItem(directory_, [&](const fs::path& file) {
        const std::string name = file.filename().native();  // the view below points into it
        const auto target = atomicWriteTarget(name);
        if (!target || target->starts_with('.') || !target->ends_with(".json")) return;
        Entry temporary{file, CacheTime::distantPast, 0};
        struct stat status {};
        if (::lstat(temporary.file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return;
        temporary.lastUse = modificationTime(status);
        list.push_back(std::move(temporary));
    });
    return list;
}

void AnalysisCache::prune(double maxAge, std::int64_t maxCount, double now) const {
    std::error_code ignoredError;
    for (const Entry& temporary : temporaries())
        if (now - temporary.lastUse > abandonedWriteAge) fs::remove(temporary.file, ignoredError);
    auto list = entries();
    std::stable_sort(list.begin(), list.end(), [](const Entry& a, const Entry& b) { return a.lastUse > b.lastUse; });
    std::error_code ignored;
    for (std::size_t position = 0; position < list.size(); ++position) {
        bool beyondCount = static_cast<std::int64_t>(position) >= maxCount;
        // An age that is not a number keeps the entry: the comparison is false.
        if (beyondCount || now - list[position].lastUse > maxAge) fs::remove(list[position].file, ignored);
    }
}

void AnalysisCache::clear() const {
    std::error_code ignored;
    for (const Entry& entry : entries()) fs::remove(entry.file, ignored);
    for (const Entry& temporary : temporaries()) fs::remove(temporary.file, ignored);
}

AnalysisCache::Usage AnalysisCache::usage() const {
    Usage total;
    for (const Entry& entry : entries()) {
        ++total.entries;
        total.bytes += entry.bytes;
    }
    return total;
}

}  // namespace brimtone
