#pragma once
// Streams one play of a source into the graph: a feeder thread reads the
// source from a start frame, resamples it to the graph rate (mixing more than
// two channels down to stereo) and fills a ring that the render thread drains.
// The render thread never reads files, resamples or waits, unless the graph
// renders offline, where it waits for the feeder so that a render is exact.

#include "BrimtoneAudio/MusicSource.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace brimtone::audio {

class SourceFeed {
public:
    // None when the source cannot be read from that frame. A source that
    // throws while the feed runs ends it there.
    static std::unique_ptr<SourceFeed> start(const MusicSource& source, std::int64_t fromFrame);
    ~SourceFeed();

    SourceFeed(const SourceFeed&) = delete;
    SourceFeed& operator=(const SourceFeed&) = delete;

    // Render thread: up to `frames` stereo frames into `into`; the count given.
    // With `wait`, blocks until that many are there or the source has ended.
    int read(float* into, int frames, bool wait);
    // Render thread: the feeder has finished and everything it made was read.
    bool ended() const;

private:
    class Resampler;

    SourceFeed(std::unique_ptr<FrameReader> reader, int channels, double rate);
    // Reads, converts and writes one block; false once the source has ended
    // or the feed is cancelled.
    bool feedOnce(Resampler& resampler, std::vector<float>& block);
    bool write(const float* frames, std::int64_t count);

    std::unique_ptr<FrameReader> reader_;
    std::vector<float> ring_;  // stereo frames
    std::int64_t capacity_;    // frames
    alignas(64) std::atomic<std::int64_t> written_{0};
    alignas(64) std::atomic<std::int64_t> read_{0};
    std::atomic<bool> finished_{false};
    std::atomic<bool> cancelled_{false};
    std::thread feeder_;
};

}  // namespace brimtone::audio
