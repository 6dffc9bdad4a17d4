#include "BrimtoneCore/MemoryBudget.hpp"

#include "BrimtoneCore/AudioDecoder.hpp"

#include <algorithm>
#include <sys/resource.h>
#include <unistd.h>
#include <utility>

namespace brimtone {

namespace {

// What a file's decoded floats are, next to the analysis running beside them.
constexpr double analysisShare = 2;
// How much a stored byte may grow when decoded to float, for files whose
// header states no length: PCM at most 4 times, a compressed stream far more.
constexpr double pcmGrowth = 4;
constexpr double compressedGrowth = 64;
constexpr std::uint64_t unknownMachineMemory = std::uint64_t(4) << 30;

}  // namespace

std::uint64_t MemoryBudget::forThisMachine() {
    const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGE_SIZE);
    std::uint64_t usable = pages > 0 && pageSize > 0
                               ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize)
                               : unknownMachineMemory;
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
    double decoded = 0;
    if (auto stated = AudioDecoder::statedDecodedBytes(file)) {
        decoded = static_cast<double>(*stated);
    } else {
        std::error_code error;
        const auto size = std::filesystem::file_size(file, error);
        if (error) return 0;
        const auto type = AudioDecoder::sniffType(file);
        const bool pcm = type && (*type == fourCC("WAVE") || *type == fourCC("AIFF") || *type == fourCC("caff"));
        decoded = static_cast<double>(size) * (pcm ? pcmGrowth : compressedGrowth);
    }
    return static_cast<std::uint64_t>(std::min(decoded * analysisShare, static_cast<double>(capacity_)));
}

}  // namespace brimtone
