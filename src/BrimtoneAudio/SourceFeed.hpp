#pragma once
// Streams one play of a source into the graph: a feeder thread opens the
// source, seeks to the start frame, reads on, resamples to the graph rate
// (mixing more than two channels down to stereo) and fills a ring that the
// render thread drains. Neither the thread that starts a play nor the render
// thread ever opens or reads a file, resamples or waits, unless the graph
// renders offline, where it waits for the feeder so that a render is exact.

#include "BrimtoneAudio/MusicSource.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <thread>
#include <vector>

namespace brimtone::audio {

class SourceFeed {
public:
    // Told once, on the feeder thread, whether the source could be read from
    // the start frame: opened, positioned and its first blocks read.
    using Opened = std::function<void(bool read)>;

    // Begins a play at once: the feeder opens and positions the source on its
    // own thread, and tells `opened` how that went. None only when no thread
    // can be had.
    static std::unique_ptr<SourceFeed> begin(std::shared_ptr<const MusicSource> source, std::int64_t fromFrame,
                                             Opened opened = {});
    // The same, waiting until the play's first frames are there: none when the
    // source cannot be read from that frame. A source that throws while the
    // feed runs ends it there.
    static std::unique_ptr<SourceFeed> start(const MusicSource& source, std::int64_t fromFrame);
    ~SourceFeed();

    SourceFeed(const SourceFeed&) = delete;
    SourceFeed& operator=(const SourceFeed&) = delete;

    // Withdraws the play from any thread, the feed's owner's or not: its
    // opening and reading end soon, and it lets go of its file.
    std::stop_source withdrawal() const { return stop_; }

    // Render thread: up to `frames` stereo frames into `into`; the count given.
    // With `wait`, blocks until that many are there or the source has ended.
    int read(float* into, int frames, bool wait);
    // Render thread: the play's first frames are there, or it has ended.
    bool ready() const;
    // Render thread: the source could not be read from the start frame;
    // nothing plays.
    bool failed() const;
    // Render thread: the feeder has finished and everything it made was read.
    bool ended() const;

private:
    class Resampler;
    using OpenReader = std::function<std::unique_ptr<FrameReader>(std::stop_token)>;

    SourceFeed(int channels, double rate, std::int64_t frames);
    static std::unique_ptr<SourceFeed> launch(const MusicSource& source, OpenReader open, std::int64_t fromFrame,
                                              Opened opened);
    void run(const OpenReader& open, std::int64_t fromFrame, const Opened& opened);
    // Reads, converts and writes one block; false once the source has ended
    // or the feed is withdrawn.
    bool feedOnce(FrameReader& reader, Resampler& resampler, std::vector<float>& block);
    bool write(const float* frames, std::int64_t count);
    void finish(bool failed);

    int channels_;
    double rate_;
    std::int64_t frames_;      // the source's, which a play starts before
    std::vector<float> ring_;  // stereo frames
    std::int64_t capacity_;    // frames
    alignas(64) std::atomic<std::int64_t> written_{0};
    alignas(64) std::atomic<std::int64_t> read_{0};
    std::atomic<bool> ready_{false};
    std::atomic<bool> failed_{false};
    std::atomic<bool> finished_{false};
    std::stop_source stop_;
    std::thread feeder_;
};

}  // namespace brimtone::audio
