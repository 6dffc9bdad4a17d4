#include "BrimtoneAudio/SourceFeed.hpp"

#include "BrimtoneAudio/GraphRate.hpp"
#include "BrimtoneCore/SignalStack.hpp"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace brimtone::audio {

namespace {

constexpr double ringSeconds = 2.0;
constexpr std::int64_t readFrames = 4096;  // source frames per read of the feeder
constexpr auto fullRingWait = std::chrono::milliseconds(2);

// The feeder runs ahead of the machine's ordinary work when the system lets
// it (a loaded machine must not starve the ring); refused, it runs as it is.
constexpr int feederNice = -5;
// Blocks read before the play counts as ready, so that its first frames are
// there when the render thread first takes them, however late the feeder runs.
constexpr int prefillReads = 3;

}  // namespace

// To the graph rate and at most two channels; mono stays mono and is copied
// to both sides afterwards, so a mono file plays at full level on each side.
class SourceFeed::Resampler {
public:
    Resampler(int channels, int rate) : inChannels_(channels), outChannels_(std::min(channels, 2)) {
        if (rate == graphRate && channels <= 2) return;
        AVChannelLayout in{};
        AVChannelLayout out{};
        av_channel_layout_default(&in, inChannels_);
        av_channel_layout_default(&out, outChannels_);
        if (swr_alloc_set_opts2(&context_, &out, AV_SAMPLE_FMT_FLT, graphRate, &in, AV_SAMPLE_FMT_FLT, rate, 0,
                                nullptr) < 0 ||
            swr_init(context_) < 0)
            swr_free(&context_);
        av_channel_layout_uninit(&in);
        av_channel_layout_uninit(&out);
        failed_ = context_ == nullptr;
    }
    ~Resampler() { swr_free(&context_); }
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    bool failed() const { return failed_; }

    // Stereo frames for `frames` input frames (none: the resampler's tail).
    const std::vector<float>& convert(const float* input, std::int64_t frames) {
        const float* converted = input;
        std::int64_t count = frames;
        if (context_) {
            const int capacity = swr_get_out_samples(context_, static_cast<int>(frames)) + 32;
            scratch_.resize(static_cast<std::size_t>(capacity) * static_cast<std::size_t>(outChannels_));
            auto* out = reinterpret_cast<std::uint8_t*>(scratch_.data());
            const auto* in = reinterpret_cast<const std::uint8_t*>(input);
            const int got = swr_convert(context_, &out, capacity, input ? &in : nullptr, static_cast<int>(frames));
            converted = scratch_.data();
            count = std::max(got, 0);
        } else if (!input) {
            count = 0;
        }
        stereo_.resize(static_cast<std::size_t>(count) * 2);
        for (std::int64_t i = 0; i < count; ++i) {
            const auto at = static_cast<std::size_t>(i);
            stereo_[2 * at] = converted[at * static_cast<std::size_t>(outChannels_)];
            stereo_[2 * at + 1] = converted[at * static_cast<std::size_t>(outChannels_) + (outChannels_ - 1)];
        }
        return stereo_;
    }

private:
    int inChannels_;
    int outChannels_;
    SwrContext* context_ = nullptr;
    bool failed_ = false;
    std::vector<float> scratch_;
    std::vector<float> stereo_;
};

// What the feeder thread and the feed's owner share: the ring, the flags and
// the stop. The feeder holds it until it ends, so the owner lets go of the
// feed without waiting for an opening or a read under way.
struct SourceFeed::Feeder {
    Feeder(int sourceChannels, double sourceRate, Opened whenOpened)
        : channels(sourceChannels),
          rate(sourceRate),
          ring(static_cast<std::size_t>(ringSeconds * graphRate) * 2),
          capacity(static_cast<std::int64_t>(ringSeconds * graphRate)),
          opened(std::move(whenOpened)) {}

    void run(const OpenReader& open, std::int64_t fromFrame);
    // Reads, converts and writes one block; false once the source has ended
    // or the feed is withdrawn.
    bool feedOnce(FrameReader& reader, Resampler& resampler, std::vector<float>& block);
    bool write(const float* frames, std::int64_t count);
    void tellOpened(bool readable);
    void finish(bool failed);

    const int channels;
    const double rate;
    std::vector<float> ring;      // stereo frames
    const std::int64_t capacity;  // frames
    alignas(64) std::atomic<std::int64_t> written{0};
    alignas(64) std::atomic<std::int64_t> read{0};
    std::atomic<bool> ready{false};
    std::atomic<bool> failed{false};
    std::atomic<bool> finished{false};
    std::stop_source stop;

    // The owner's word of the opening, never told once the owner let go.
    std::mutex openedLock;
    Opened opened;
};

namespace {

// The feeders still running in this process, withdrawn or not.
struct RunningFeeders {
    std::mutex lock;
    std::condition_variable ended;
    int count = 0;
};

RunningFeeders& runningFeeders() {
    static RunningFeeders* const running = new RunningFeeders;  // outlives every feeder
    return *running;
}

}  // namespace

std::unique_ptr<SourceFeed> SourceFeed::begin(std::shared_ptr<const MusicSource> source, std::int64_t fromFrame,
                                              Opened opened) {
    if (!source) return nullptr;
    const MusicSource& of = *source;
    return launch(
        of, [source = std::move(source)](std::stop_token stop) { return source->open(std::move(stop)); }, fromFrame,
        std::move(opened));
}

std::unique_ptr<SourceFeed> SourceFeed::start(const MusicSource& source, std::int64_t fromFrame) {
    // The source is read only until the feed is ready, which this waits for.
    std::unique_ptr<SourceFeed> feed =
        launch(source, [&source](std::stop_token stop) { return source.open(std::move(stop)); }, fromFrame, {});
    if (!feed) return nullptr;
    feed->feeder_->ready.wait(false, std::memory_order_acquire);
    if (feed->failed()) return nullptr;
    return feed;
}

std::unique_ptr<SourceFeed> SourceFeed::launch(const MusicSource& source, OpenReader open, std::int64_t fromFrame,
                                               Opened opened) {
    auto feeder = std::make_shared<Feeder>(source.channels(), source.sampleRate(), std::move(opened));
    RunningFeeders& running = runningFeeders();
    {
        std::lock_guard guard(running.lock);
        ++running.count;
    }
    try {
        std::thread([feeder, open = std::move(open), fromFrame] {
            feeder->run(open, fromFrame);
            RunningFeeders& feeders = runningFeeders();
            std::lock_guard guard(feeders.lock);
            --feeders.count;
            feeders.ended.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        std::lock_guard guard(running.lock);
        --running.count;
        return nullptr;
    }
    return std::unique_ptr<SourceFeed>(new SourceFeed(std::move(feeder)));
}

SourceFeed::SourceFeed(std::shared_ptr<Feeder> feeder) : feeder_(std::move(feeder)) {}

SourceFeed::~SourceFeed() {
    feeder_->stop.request_stop();
    // Past this the owner hears nothing more of the opening; one being told
    // now is told before this returns (it only posts a word).
    std::lock_guard guard(feeder_->openedLock);
    feeder_->opened = nullptr;
}

bool SourceFeed::allEnded(std::chrono::milliseconds limit) {
    RunningFeeders& running = runningFeeders();
    std::unique_lock guard(running.lock);
    return running.ended.wait_for(guard, limit, [&] { return running.count == 0; });
}

std::stop_source SourceFeed::withdrawal() const { return feeder_->stop; }

void SourceFeed::Feeder::run(const OpenReader& open, std::int64_t fromFrame) {
    SignalStack::ensureForThisThread();
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), feederNice);
    const std::stop_token token = stop.get_token();
    // A source that throws (its file, its memory) while it is opened,
    // positioned or first read cannot be read from that frame, as one that
    // refuses; one that throws later ends the feed, as one that fails to
    // read: what it gave plays, then the music's end is reported. Whether
    // the frame lies within the sound is the reader's to say: a source's
    // own length may be short of what its sound holds.
    std::unique_ptr<FrameReader> reader;
    std::unique_ptr<Resampler> resampler;
    std::vector<float> block;
    bool readable = false, more = false;
    try {
        if (channels >= 1 && rate >= 1 && std::isfinite(rate) && fromFrame >= 0) {
            reader = open(token);
            if (reader && reader->seek(fromFrame)) {
                resampler = std::make_unique<Resampler>(channels, static_cast<int>(std::lround(rate)));
                block.resize(static_cast<std::size_t>(readFrames) * static_cast<std::size_t>(channels));
                more = !resampler->failed();
                for (int i = 0; more && i < prefillReads; ++i) more = feedOnce(*reader, *resampler, block);
                readable = true;
            }
        }
    } catch (...) {
        readable = false;
    }
    tellOpened(readable && !token.stop_requested());
    if (readable) {
        ready.store(true, std::memory_order_release);
        ready.notify_all();
        try {
            while (more && feedOnce(*reader, *resampler, block)) {}
        } catch (...) {}
    }
    // The file is let go of here, as soon as the play has all it will get.
    reader.reset();
    finish(!readable);
}

void SourceFeed::Feeder::tellOpened(bool readable) {
    std::lock_guard guard(openedLock);
    if (!opened) return;
    try {
        opened(readable);
    } catch (...) {}
    opened = nullptr;
}

void SourceFeed::Feeder::finish(bool failedToOpen) {
    failed.store(failedToOpen, std::memory_order_release);
    finished.store(true, std::memory_order_release);
    ready.store(true, std::memory_order_release);
    ready.notify_all();
}

bool SourceFeed::Feeder::feedOnce(FrameReader& reader, Resampler& resampler, std::vector<float>& block) {
    if (stop.stop_requested()) return false;
    const std::int64_t got = reader.read(block.data(), readFrames);
    const std::vector<float>& stereo = resampler.convert(got > 0 ? block.data() : nullptr, got);
    return write(stereo.data(), static_cast<std::int64_t>(stereo.size() / 2)) && got != 0;
}

bool SourceFeed::Feeder::write(const float* frames, std::int64_t count) {
    while (count > 0) {
        const std::int64_t at = written.load(std::memory_order_relaxed);
        const std::int64_t space = capacity - (at - read.load(std::memory_order_acquire));
        if (space == 0) {
            if (stop.stop_requested()) return false;
            std::this_thread::sleep_for(fullRingWait);
            continue;
        }
        const std::int64_t n = std::min(space, count);
        for (std::int64_t i = 0; i < n; ++i) {
            const auto slot = static_cast<std::size_t>((at + i) % capacity) * 2;
            ring[slot] = frames[2 * i];
            ring[slot + 1] = frames[2 * i + 1];
        }
        written.store(at + n, std::memory_order_release);
        frames += 2 * n;
        count -= n;
    }
    return true;
}

int SourceFeed::read(float* into, int frames, bool wait) {
    Feeder& f = *feeder_;
    const std::int64_t position = f.read.load(std::memory_order_relaxed);
    std::int64_t available = 0;
    for (;;) {
        const bool finished = f.finished.load(std::memory_order_acquire);
        available = f.written.load(std::memory_order_acquire) - position;
        if (available >= frames || finished || !wait) break;
        std::this_thread::yield();
    }
    const auto n = static_cast<int>(std::min<std::int64_t>(available, frames));
    for (int i = 0; i < n; ++i) {
        const auto slot = static_cast<std::size_t>((position + i) % f.capacity) * 2;
        into[2 * i] = f.ring[slot];
        into[2 * i + 1] = f.ring[slot + 1];
    }
    f.read.store(position + n, std::memory_order_release);
    return n;
}

bool SourceFeed::ready() const { return feeder_->ready.load(std::memory_order_acquire); }

bool SourceFeed::failed() const { return feeder_->failed.load(std::memory_order_acquire); }

bool SourceFeed::ended() const {
    return feeder_->finished.load(std::memory_order_acquire) &&
           feeder_->written.load(std::memory_order_acquire) == feeder_->read.load(std::memory_order_relaxed);
}

}  // namespace brimtone::audio
