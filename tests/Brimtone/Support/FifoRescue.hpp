#pragma once
// A guard for tests that put a FIFO where the program might open a file.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

namespace brimtone::test {

// Opens the writing end of a FIFO, again and again, should the case still be
// running after a generous limit: a reader stopped in its open then goes on
// (and reads nothing), so a case that would wait for good fails instead.
class FifoRescue {
public:
    explicit FifoRescue(std::filesystem::path fifo)
        : fifo_(std::move(fifo)), watch_([this] {
              std::unique_lock lock(mutex_);
              if (done_.wait_for(lock, limit, [this] { return over_; })) return;
              rescued_ = true;
              do {
                  if (const int end = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK); end >= 0) ::close(end);
              } while (!done_.wait_for(lock, std::chrono::milliseconds(50), [this] { return over_; }));
          }) {}
    ~FifoRescue() { finish(); }

    // Whether the case needed the rescue; ends the watch.
    bool rescued() {
        finish();
        return rescued_;
    }

private:
    static constexpr auto limit = std::chrono::seconds(30);
    void finish() {
        {
            std::lock_guard lock(mutex_);
            over_ = true;
        }
        done_.notify_all();
        if (watch_.joinable()) watch_.join();
    }

    std::filesystem::path fifo_;
    std::mutex mutex_;
    std::condition_variable done_;
    bool over_ = false;
    bool rescued_ = false;
    std::thread watch_;
};

}  // namespace brimtone::test
