#pragma once
// The outcome of analysing one version of one file, kept on disk so that a
// file analysed before answers at once. One small JSON file per outcome; its
// name is the SHA-256 of everything that decides the outcome (path, size,
// modification time, tempo range, analyzer version), so a changed file or a
// new analyzer never finds a stale outcome. Stale entries leave by pruning.
//
// No operation throws or reports: a look-up that meets any problem misses,
// and a failed store, move, prune or clear leaves the cache as far as it got.
// No lock and no shared state: entries are replaced only by atomic writes, so
// any number of threads may look up and store at once.

#include "BrimtoneCore/AnalysisResult.hpp"
#include "BrimtoneCore/AtomicFile.hpp"
#include "BrimtoneCore/DecodeError.hpp"
#include "BrimtoneCore/Expected.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brimtone {

// Times in the cache are seconds since 2001-01-01 00:00:00 UTC as a double;
// the bits of a file's modification time enter the entry's name.
namespace CacheTime {
inline constexpr std::int64_t unixSecondsAtReference = 978'307'200;
// 0001-01-01: the last use of an entry whose time cannot be read.
inline constexpr double distantPast = -63'113'904'000.0;

double fromUnix(std::int64_t seconds, std::int64_t nanoseconds);
double now();
}  // namespace CacheTime

class AnalysisCache {
public:
    using Outcome = Expected<AnalysisResult, DecodeError>;

    // One version of one file.
    struct Fingerprint {
        std::filesystem::path path;  // absolute, without "." and ".." segments
        std::int64_t size = 0;       // bytes
        double modified = 0;         // CacheTime seconds

        // None when the file is gone, is not a regular file or has no modification time.
        static std::optional<Fingerprint> of(const std::filesystem::path& file);

        friend bool operator==(const Fingerprint&, const Fingerprint&) = default;
    };

    struct Entry {
        std::filesystem::path file;
        double lastUse = 0;      // CacheTime seconds
        std::int64_t bytes = 0;  // space on disk
    };

    struct Usage {
        std::int64_t entries = 0;
        std::int64_t bytes = 0;
        friend bool operator==(const Usage&, const Usage&) = default;
    };

    // The launch prune: entries unused for 90 days, and the least recently used beyond 5,000.
    static constexpr double launchPruneMaxAge = 7'776'000;
    static constexpr std::int64_t launchPruneMaxCount = 5'000;
    // A look-up refreshes an entry's last use at most this often.
    static constexpr double touchInterval = 86'400;
    // Entry files are small (a day-long file's loudness profile is under
    // 1 MiB); a larger one was not written here, and is never read whole.
    static constexpr std::size_t maximumEntryBytes = 8 * 1024 * 1024;
    // A store's hidden temporary file older than this was left by a writer
    // that died before its rename; prune removes it.
    static constexpr double abandonedWriteAge = std::chrono::duration<double>(brimtone::abandonedWriteAge).count();

    explicit AnalysisCache(std::filesystem::path directory) : directory_(std::move(directory)) {}

    const std::filesystem::path& directory() const { return directory_; }

    static std::string name(const Fingerprint& fingerprint, const AnalysisOptions& options, std::int64_t version);

    // None for a miss; `now` decides whether the entry's last use is refreshed.
    // An entry file that cannot be read (a link, a FIFO or other non-regular
    // file, one over the size limit, a read error) is removed.
    std::optional<Outcome> lookUp(const Fingerprint& fingerprint, const AnalysisOptions& options, std::int64_t version,
                                  double now = CacheTime::now()) const;
    // The stored result; none for a miss or a stored failure.
    std::optional<AnalysisResult> reading(const Fingerprint& fingerprint, const AnalysisOptions& options,
                                          std::int64_t version) const;

    void store(const AnalysisResult& result, const Fingerprint& fingerprint, const AnalysisOptions& options,
               std::int64_t version) const;
    // A missing file is never stored: it may come back.
    void store(DecodeError failure, const Fingerprint& fingerprint, const AnalysisOptions& options,
               std::int64_t version) const;

    // After a rename: the entry follows the file to its new fingerprint.
    void move(const Fingerprint& from, const Fingerprint& to, const AnalysisOptions& options,
              std::int64_t version) const;

    // Keeps at most maxCount of the most recently used entries, and of these
    // only the ones used within maxAge seconds of now; also removes stores'
    // temporary files older than abandonedWriteAge.
    void prune(double maxAge, std::int64_t maxCount, double now) const;
    // Removes every entry and every store's temporary file.
    void clear() const;
    Usage usage() const;

    // The entry files ("*.json", not hidden) in listing order.
    std::vector<Entry> entries() const;

private:
    std::vector<Entry> temporaries() const;

    std::filesystem::path directory_;
};

// The overview waveform travels packed: two bytes per value, 0...1 as a
// little-endian 16-bit code of value × 65535.
namespace WaveformPacking {
std::string pack(const std::vector<float>& values);
std::vector<float> unpack(std::string_view bytes);
}  // namespace WaveformPacking

}  // namespace brimtone

template <>
struct std::hash<brimtone::AnalysisCache::Fingerprint> {
    std::size_t operator()(const brimtone::AnalysisCache::Fingerprint& fingerprint) const noexcept {
        std::size_t seed = std::hash<std::string>{}(fingerprint.path.native());
        for (std::size_t part :
             {std::hash<std::int64_t>{}(fingerprint.size), std::hash<double>{}(fingerprint.modified)})
            seed ^= part + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
        return seed;
    }
};
