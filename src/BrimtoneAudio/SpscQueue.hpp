#pragma once
// A bounded lock-free queue for exactly one producer thread and one consumer
// thread: the main thread's commands to the render thread and the render
// thread's reports back. Neither side ever waits or allocates.

#include <atomic>
#include <cstddef>
#include <optional>
#include <vector>

namespace brimtone::audio {

template <typename T>
class SpscQueue {
public:
    explicit SpscQueue(std::size_t capacity) : slots_(capacity + 1) {}

    // False when the queue is full; the item is then not taken.
    bool push(const T& item) {
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        const std::size_t next = advance(tail);
        if (next == head_.load(std::memory_order_acquire)) return false;
        slots_[tail] = item;
        tail_.store(next, std::memory_order_release);
        return true;
    }

    std::optional<T> pop() {
        const std::size_t head = head_.load(std::memory_order_relaxed);
        if (head == tail_.load(std::memory_order_acquire)) return std::nullopt;
        T item = slots_[head];
        head_.store(advance(head), std::memory_order_release);
        return item;
    }

private:
    std::size_t advance(std::size_t index) const { return index + 1 == slots_.size() ? 0 : index + 1; }

    std::vector<T> slots_;
    alignas(64) std::atomic<std::size_t> head_{0};
    alignas(64) std::atomic<std::size_t> tail_{0};
};

}  // namespace brimtone::audio
