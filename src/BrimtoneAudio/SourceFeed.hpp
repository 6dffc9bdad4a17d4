#pragma once
// Streams one play of a source into the graph: a feeder thread opens the
// source, seeks to the start frame, reads on, resamples to the graph rate
// (mixing more than two channels down to stereo) and fills a ring that the
// render thread drains. Neither the thread that starts a play nor the render
// thread ever opens or reads a file, resamples or waits, unless the graph
// renders offline, where it waits for the feeder so that a render is exact.
// Nor does the thread that lets a feed go: the feeder ends on its own, once
// its opening or read under way returns, and lets go of the file there.

#include "BrimtoneAudio/MusicSource.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>

namespace brimtone::audio {

class SourceFeed {
public:
    // Told once, on the feeder thread, whether the source could be read from
    // the start frame: opened, positioned and its first blocks read. Never
    // told once the feed is let go.
    using Opened = std::function<void(bool read)>;

    // Begins a play at once: the feeder opens and positions the source on its
    // own thread, and tells `opened` how that went. None only when no thread
    // can be had.
    static std::unique_ptr<SourceFeed> begin(std::shared_ptr<const MusicSource> source, std::int64_t fromFrame,
                                             Opened opened = {});
    // The same, waiting until the play's first frames are there: none when the
    // source cannot be read from that frame. A source that throws while the
    // feed runs ends it there. The source is opened before this returns and
    // not used after.
    static std::unique_ptr<SourceFeed> start(const MusicSource& source, std::int64_t fromFrame);
    // Withdraws the play and returns at once; its feeder ends by itself.
    ~SourceFeed();

    SourceFeed(const SourceFeed&) = delete;
    SourceFeed& operator=(const SourceFeed&) = delete;

    // Withdraws the play from any thread, the feed's owner's or not: its
    // opening and reading end soon, and it lets go of its file.
    std::stop_source withdrawal() const;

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

    // For quitting: whether every feeder of this process, withdrawn or not,
    // has ended, waiting up to `limit` for them.
    static bool allEnded(std::chrono::milliseconds limit);

private:
    class Resampler;
    struct Feeder;

    using OpenReader = std::function<std::unique_ptr<FrameReader>(std::stop_token)>;

    explicit SourceFeed(std::shared_ptr<Feeder> feeder);
    static std::unique_ptr<SourceFeed> launch(const MusicSource& source, OpenReader open, std::int64_t fromFrame,
                                              Opened opened);

    // Shared with the feeder thread, which holds it until it ends.
    std::shared_ptr<Feeder> feeder_;
};

}  // namespace brimtone::audio
