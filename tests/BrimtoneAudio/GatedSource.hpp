#pragma once
// A source whose openings wait at a gate until the test lets them go, each
// ending at once (with no reader) when its play is withdrawn; a guard ends a
// wait no one ends, and says so.

#include "BrimtoneAudio/MusicSource.hpp"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>

namespace brimtone::audio::test {

class GatedSource final : public MusicSource {
public:
    // Plays `audio` once let go; with `refuses`, gives no reader even then.
    explicit GatedSource(std::shared_ptr<DecodedAudio> audio, bool refuses = false)
        : inner_(decodedSource(std::move(audio))), refuses_(refuses) {}
    int channels() const override { return inner_->channels(); }
    double sampleRate() const override { return inner_->sampleRate(); }
    std::int64_t frames() const override { return inner_->frames(); }
    std::unique_ptr<FrameReader> open() const override { return open(std::stop_token{}); }
    std::unique_ptr<FrameReader> open(std::stop_token stop) const override {
        std::unique_lock guard(lock_);
        ++openings_;
        changed_.notify_all();
        if (!changed_.wait_for(guard, stop, std::chrono::seconds(30), [&] { return letGo_; })) {
            if (!stop.stop_requested()) guarded_ = true;
            return nullptr;
        }
        return refuses_ ? nullptr : inner_->open();
    }
    void letGo() {
        std::lock_guard guard(lock_);
        letGo_ = true;
        changed_.notify_all();
    }
    int openings() const {
        std::lock_guard guard(lock_);
        return openings_;
    }
    // Whether an opening was still held when its guard ran out.
    bool guarded() const {
        std::lock_guard guard(lock_);
        return guarded_;
    }

private:
    std::unique_ptr<MusicSource> inner_;
    bool refuses_;
    mutable std::mutex lock_;
    mutable std::condition_variable_any changed_;
    mutable int openings_ = 0;
    mutable bool guarded_ = false;
    bool letGo_ = false;
};

}  // namespace brimtone::audio::test
