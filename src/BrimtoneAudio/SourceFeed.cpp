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
#include <system_error>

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
    feed->ready_.wait(false, std::memory_order_acquire);
    if (feed->failed()) return nullptr;
    return feed;
}

std::unique_ptr<SourceFeed> SourceFeed::launch(const MusicSource& source, OpenReader open, std::int64_t fromFrame,
                                               Opened opened) {
    std::unique_ptr<SourceFeed> feed(new SourceFeed(source.channels(), source.sampleRate(), source.frames()));
    try {
        feed->feeder_ = std::thread([feed = feed.get(), open = std::move(open), fromFrame, opened = std::move(opened)] {
            feed->run(open, fromFrame, opened);
        });
    } catch (const std::system_error&) {
        return nullptr;
    }
    return feed;
}

SourceFeed::SourceFeed(int channels, double rate, std::int64_t frames)
    : channels_(channels),
      rate_(rate),
      frames_(frames),
      ring_(static_cast<std::size_t>(ringSeconds * graphRate) * 2),
      capacity_(static_cast<std::int64_t>(ringSeconds * graphRate)) {}

SourceFeed::~SourceFeed() {
    stop_.request_stop();
    if (feeder_.joinable()) feeder_.join();
}

void SourceFeed::run(const OpenReader& open, std::int64_t fromFrame, const Opened& opened) {
    SignalStack::ensureForThisThread();
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), feederNice);
    const std::stop_token stop = stop_.get_token();
    // A source that throws (its file, its memory) while it is opened,
    // positioned or first read cannot be read from that frame, as one that
    // refuses; one that throws later ends the feed, as one that fails to
    // read: what it gave plays, then the music's end is reported.
    std::unique_ptr<FrameReader> reader;
    std::unique_ptr<Resampler> resampler;
    std::vector<float> block;
    bool readable = false, more = false;
    try {
        if (channels_ >= 1 && rate_ >= 1 && std::isfinite(rate_) && fromFrame >= 0 && fromFrame < frames_) {
            reader = open(stop);
            if (reader && reader->seek(fromFrame)) {
                resampler = std::make_unique<Resampler>(channels_, static_cast<int>(std::lround(rate_)));
                block.resize(static_cast<std::size_t>(readFrames) * static_cast<std::size_t>(channels_));
                more = !resampler->failed();
                for (int i = 0; more && i < prefillReads; ++i) more = feedOnce(*reader, *resampler, block);
                readable = true;
            }
        }
    } catch (...) {
        readable = false;
    }
    if (opened) {
        try {
            opened(readable && !stop.stop_requested());
        } catch (...) {}
    }
    if (readable) {
        ready_.store(true, std::memory_order_release);
        ready_.notify_all();
        try {
            while (more && feedOnce(*reader, *resampler, block)) {}
        } catch (...) {}
    }
    // The file is let go of as soon as the play has all it will get.
    reader.reset();
    finish(!readable);
}

void SourceFeed::finish(bool failed) {
    failed_.store(failed, std::memory_order_release);
    finished_.store(true, std::memory_order_release);
    ready_.store(true, std::memory_order_release);
    ready_.notify_all();
}

bool SourceFeed::feedOnce(FrameReader& reader, Resampler& resampler, std::vector<float>& block) {
    if (stop_.stop_requested()) return false;
    const std::int64_t got = reader.read(block.data(), readFrames);
    const std::vector<float>& stereo = resampler.convert(got > 0 ? block.data() : nullptr, got);
    return write(stereo.data(), static_cast<std::int64_t>(stereo.size() / 2)) && got != 0;
}

bool SourceFeed::write(const float* frames, std::int64_t count) {
    while (count > 0) {
        const std::int64_t written = written_.load(std::memory_order_relaxed);
        const std::int64_t space = capacity_ - (written - read_.load(std::memory_order_acquire));
        if (space == 0) {
            if (stop_.stop_requested()) return false;
            std::this_thread::sleep_for(fullRingWait);
            continue;
        }
        const std::int64_t n = std::min(space, count);
        for (std::int64_t i = 0; i < n; ++i) {
            const auto slot = static_cast<std::size_t>((written + i) % capacity_) * 2;
            ring_[slot] = frames[2 * i];
            ring_[slot + 1] = frames[2 * i + 1];
        }
        written_.store(written + n, std::memory_order_release);
        frames += 2 * n;
        count -= n;
    }
    return true;
}

int SourceFeed::read(float* into, int frames, bool wait) {
    const std::int64_t position = read_.load(std::memory_order_relaxed);
    std::int64_t available = 0;
    for (;;) {
        const bool finished = finished_.load(std::memory_order_acquire);
        available = written_.load(std::memory_order_acquire) - position;
        if (available >= frames || finished || !wait) break;
        std::this_thread::yield();
    }
    const auto n = static_cast<int>(std::min<std::int64_t>(available, frames));
    for (int i = 0; i < n; ++i) {
        const auto slot = static_cast<std::size_t>((position + i) % capacity_) * 2;
        into[2 * i] = ring_[slot];
        into[2 * i + 1] = ring_[slot + 1];
    }
    read_.store(position + n, std::memory_order_release);
    return n;
}

bool SourceFeed::ready() const { return ready_.load(std::memory_order_acquire); }

bool SourceFeed::failed() const { return failed_.load(std::memory_order_acquire); }

bool SourceFeed::ended() const {
    return finished_.load(std::memory_order_acquire) &&
           written_.load(std::memory_order_acquire) == read_.load(std::memory_order_relaxed);
}

}  // namespace brimtone::audio
