#pragma once
// Admission of analyses against a share of this computer's memory: files
// analysed at once reserve what opening them, their decoded samples and the
// analysis beside them may take, and a file that does not fit beside those in
// flight waits.
// A file is always admitted when nothing is reserved; the decoder bounds a file
// alone by itself (it refuses one that cannot fit the budget's capacity).

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stop_token>

namespace brimtone {

class MemoryBudget {
public:
    // Half of the memory this process may use: the smallest of the physical
    // memory, the memory limit of its control group (and of the groups
    // above it) and its address-space limit (ulimit -v).
    static std::uint64_t forThisMachine();

    // The lowest memory limit of the control group a process is in and of
    // the groups above it, by its /proc/PID/cgroup and /proc/PID/mountinfo
    // (version 2's memory.max, version 1's memory.limit_in_bytes); absent
    // where none is set or the files cannot be read.
    static std::optional<std::uint64_t> controlGroupLimit(const std::filesystem::path& cgroupFile,
                                                          const std::filesystem::path& mountInfoFile);

    explicit MemoryBudget(std::uint64_t capacity = forThisMachine()) : capacity_(capacity) {}
    MemoryBudget(const MemoryBudget&) = delete;
    MemoryBudget& operator=(const MemoryBudget&) = delete;

    // Bytes held against the budget until destroyed or released. The budget
    // must outlive its reservations.
    class Reservation {
    public:
        Reservation() = default;
        Reservation(Reservation&& other) noexcept;
        Reservation& operator=(Reservation&& other) noexcept;
        Reservation(const Reservation&) = delete;
        Reservation& operator=(const Reservation&) = delete;
        ~Reservation() { release(); }

        std::uint64_t bytes() const { return bytes_; }
        void release();
        // Holds `bytes` in all when they fit now beside the other
        // reservations (a reservation of no budget always grows); false, and
        // unchanged, otherwise.
        bool tryGrow(std::uint64_t bytes);
        // Lets go of what is held, then waits for `bytes` as reserve() does;
        // false, holding nothing, once `stop` is requested.
        bool renew(std::uint64_t bytes, std::stop_token stop);
        // Gives back what is held beyond `bytes`.
        void shrinkTo(std::uint64_t bytes);
        // The capacity of its budget; the most there is without one.
        std::uint64_t capacity() const;

    private:
        friend class MemoryBudget;
        Reservation(MemoryBudget* budget, std::uint64_t bytes) : budget_(budget), bytes_(bytes) {}

        MemoryBudget* budget_ = nullptr;
        std::uint64_t bytes_ = 0;
    };

    // Waits until `bytes` fit beside the reservations held, or none is held.
    Reservation reserve(std::uint64_t bytes);
    // The same, giving up (nothing) once `stop` is requested.
    std::optional<Reservation> reserve(std::uint64_t bytes, std::stop_token stop);
    // The same without waiting: nothing when the bytes do not fit now.
    std::optional<Reservation> tryReserve(std::uint64_t bytes);

    std::uint64_t capacity() const { return capacity_; }
    std::uint64_t reserved() const;

    // What analysing the file may take, at most the capacity: what opening it
    // may take beyond a look at its header (AudioDecoder::lookAtHeader), and
    // its sound and analysis (Analyzer::memoryFor), as its header states the
    // length, or as its size suggests when it states none. The decoder grows
    // the reservation when the sound proves longer. Nothing for a file whose
    // stated sound can never fit the capacity: its decode refuses it from its
    // header, without waiting for room.
    std::uint64_t costOf(const std::filesystem::path& file) const;

private:
    bool fits(std::uint64_t bytes) const {
        return reserved_ == 0 || bytes <= capacity_ - std::min(reserved_, capacity_);
    }
    void give(std::uint64_t bytes);

    const std::uint64_t capacity_;
    std::uint64_t reserved_ = 0;
    mutable std::mutex lock_;
    std::condition_variable_any freed_;
};

}  // namespace brimtone
