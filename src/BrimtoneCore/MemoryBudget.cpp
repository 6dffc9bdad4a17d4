#include "BrimtoneCore/MemoryBudget.hpp"

#include "BrimtoneCore/Analyzer.hpp"
#include "BrimtoneCore/AudioDecoder.hpp"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <vector>
#include <unistd.h>
#include <utility>

namespace brimtone {

namespace {

// What a file whose header states no length may take beside its decoded
// floats, a guess the decoder corrects as the sound proves longer.
constexpr double analysisShare = 2;
// How much a stored byte may grow when decoded to float, for files whose
// header states no length: PCM at most 4 times, a compressed stream far more.
constexpr double pcmGrowth = 4;
constexpr double compressedGrowth = 64;
constexpr std::uint64_t unknownMachineMemory = std::uint64_t(4) << 30;

// A control group's limit, as its file states it: none for "max" (version 2)
// or for version 1's "unlimited", the largest multiple of a page.
std::optional<std::uint64_t> statedLimit(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string text;
    if (!(in >> text)) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (value >= (std::uint64_t(1) << 62)) return std::nullopt;
    return value;
}

std::filesystem::path withoutTrailingSlash(const std::filesystem::path& folder) {
    return folder.has_filename() || !folder.has_relative_path() ? folder : folder.parent_path();
}

struct ControlGroupMount {
    std::filesystem::path root;   // the group the mount shows at its mount point
    std::filesystem::path point;  // where it is mounted
    bool version2 = false;
};

// The mounts of the memory controller: the version 2 hierarchy, and version
// 1's memory hierarchy.
std::vector<ControlGroupMount> memoryMounts(const std::filesystem::path& mountInfoFile) {
    std::vector<ControlGroupMount> mounts;
    std::ifstream in(mountInfoFile);
    for (std::string line; std::getline(in, line);) {
        // ID PARENT MAJOR:MINOR ROOT POINT OPTIONS [TAGS...] - TYPE SOURCE SUPER
        const auto dash = line.find(" - ");
        if (dash == std::string::npos) continue;
        std::istringstream head(line.substr(0, dash)), tail(line.substr(dash + 3));
        std::string id, parent, device, root, point, type, source, super;
        if (!(head >> id >> parent >> device >> root >> point) || !(tail >> type >> source >> super)) continue;
        const bool version2 = type == "cgroup2";
        const bool memory1 = type == "cgroup" && ("," + super + ",").find(",memory,") != std::string::npos;
        if (version2 || memory1) mounts.push_back({root, point, version2});
    }
    return mounts;
}

}  // namespace

std::optional<std::uint64_t> MemoryBudget::controlGroupLimit(const std::filesystem::path& cgroupFile,
                                                             const std::filesystem::path& mountInfoFile) {
    const auto mounts = memoryMounts(mountInfoFile);
    std::optional<std::uint64_t> lowest;
    std::ifstream in(cgroupFile);
    // ID:CONTROLLERS:PATH; version 2's line has ID 0 and no controllers.
    for (std::string line; std::getline(in, line);) {
        const auto first = line.find(':'), second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::filesystem::path group = line.substr(second + 1);
        const bool version2 = line.substr(0, first) == "0" && controllers.empty();
        if (!version2 && ("," + controllers + ",").find(",memory,") == std::string::npos) continue;
        for (const auto& mount : mounts) {
            if (mount.version2 != version2) continue;
            // The mount shows the hierarchy from its root down: the group's
            // folder under it, and every folder above that up to the mount.
            const auto relative = group.lexically_relative(mount.root);
            if (relative.empty() || *relative.begin() == "..") continue;
            auto folder = withoutTrailingSlash((mount.point / relative).lexically_normal());
            const auto top = withoutTrailingSlash(mount.point.lexically_normal());
            for (;;) {
                if (auto limit = statedLimit(folder / (version2 ? "memory.max" : "memory.limit_in_bytes")))
                    lowest = std::min(lowest.value_or(*limit), *limit);
                if (folder == top || !folder.has_relative_path()) break;
                folder = folder.parent_path();
            }
        }
    }
    return lowest;
}

std::uint64_t MemoryBudget::forThisMachine() {
    const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGE_SIZE);
    std::uint64_t usable = pages > 0 && pageSize > 0
                               ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize)
                               : unknownMachineMemory;
    // A process over its group's limit is killed, not refused: the smallest
    // limit is the memory there is.
    if (auto group = controlGroupLimit("/proc/self/cgroup", "/proc/self/mountinfo")) usable = std::min(usable, *group);
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        usable = std::min<std::uint64_t>(usable, limit.rlim_cur);
    return usable / 2;
}

MemoryBudget::Reservation::Reservation(Reservation&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}

MemoryBudget::Reservation& MemoryBudget::Reservation::operator=(Reservation&& other) noexcept {
    if (this != &other) {
        release();
        budget_ = std::exchange(other.budget_, nullptr);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

void MemoryBudget::Reservation::release() {
    if (budget_) std::exchange(budget_, nullptr)->give(std::exchange(bytes_, 0));
}

bool MemoryBudget::Reservation::tryGrow(std::uint64_t bytes) {
    if (!budget_) return true;
    if (bytes <= bytes_) return true;
    std::lock_guard guard(budget_->lock_);
    const std::uint64_t others = budget_->reserved_ - bytes_;
    if (bytes > budget_->capacity_ || others > budget_->capacity_ - bytes) return false;
    budget_->reserved_ += bytes - bytes_;
    bytes_ = bytes;
    return true;
}

bool MemoryBudget::Reservation::renew(std::uint64_t bytes, std::stop_token stop) {
    MemoryBudget* budget = budget_;
    if (!budget) return !stop.stop_requested();
    release();
    auto renewed = budget->reserve(bytes, stop);
    if (!renewed) return false;
    *this = std::move(*renewed);
    return true;
}

void MemoryBudget::Reservation::shrinkTo(std::uint64_t bytes) {
    if (!budget_ || bytes >= bytes_) return;
    const std::uint64_t freed = bytes_ - bytes;
    bytes_ = bytes;
    budget_->give(freed);
}

std::uint64_t MemoryBudget::Reservation::capacity() const {
    return budget_ ? budget_->capacity() : std::numeric_limits<std::uint64_t>::max();
}

MemoryBudget::Reservation MemoryBudget::reserve(std::uint64_t bytes) {
    // A stop token of no source is never requested: this waits until the bytes fit.
    return *reserve(bytes, std::stop_token());
}

std::optional<MemoryBudget::Reservation> MemoryBudget::reserve(std::uint64_t bytes, std::stop_token stop) {
    std::unique_lock guard(lock_);
    if (!freed_.wait(guard, stop, [&] { return fits(bytes); })) return std::nullopt;
    reserved_ += bytes;
    return Reservation(this, bytes);
}

std::optional<MemoryBudget::Reservation> MemoryBudget::tryReserve(std::uint64_t bytes) {
    std::lock_guard guard(lock_);
    if (!fits(bytes)) return std::nullopt;
    reserved_ += bytes;
    return Reservation(this, bytes);
}

std::uint64_t MemoryBudget::reserved() const {
    std::lock_guard guard(lock_);
    return reserved_;
}

void MemoryBudget::give(std::uint64_t bytes) {
    {
        std::lock_guard guard(lock_);
        reserved_ -= bytes;
    }
    freed_.notify_all();
}

std::uint64_t MemoryBudget::costOf(const std::filesystem::path& file) const {
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    if (error) return 0;
    const auto look = AudioDecoder::lookAtHeader(file);
    double sound = 0;
    if (look.sound) {
        sound = static_cast<double>(Analyzer::memoryFor(*look.sound, AudioDecoder::Use::analysis));
        // Refused from its header before anything is held, it waits for no other file.
        if (sound > static_cast<double>(capacity_)) return 0;
    } else if (look.opening == 0) {
        const auto type = AudioDecoder::sniffType(file);
        const bool pcm = type && (*type == fourCC("WAVE") || *type == fourCC("AIFF") || *type == fourCC("caff"));
        sound = static_cast<double>(size) * (pcm ? pcmGrowth : compressedGrowth) * analysisShare;
    }
    // Where the look could not read the whole header, the sound's length is
    // known once the file is opened in the room held for that.
    return static_cast<std::uint64_t>(
        std::min(static_cast<double>(look.opening) + sound, static_cast<double>(capacity_)));
}

}  // namespace brimtone
