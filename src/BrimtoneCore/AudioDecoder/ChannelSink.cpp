#include "BrimtoneCore/AudioDecoder/Readers.hpp"

#include "BrimtoneCore/Analyzer.hpp"
#include "BrimtoneCore/MemoryBudget.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstdint>
#include <iterator>
#include <sys/mman.h>
#include <unistd.h>

namespace brimtone::AudioDecoder::detail {

DecodeLimits DecodeLimits::forThisMachine() {
    const std::uint64_t capacity = MemoryBudget::forThisMachine();
    return {capacity, mostBytesWithoutSound, mostHeaderBytes,
            std::min(mostHeaderMemory, capacity / headerShareOfBudget)};
}

std::uint64_t DecodeLimits::headerMemoryFor(std::uint64_t fileSize) const {
    const double byItsSize = static_cast<double>(fileSize) * headerMemoryPerFileByte + leastHeaderMemory;
    return byItsSize < static_cast<double>(headerMemory) ? static_cast<std::uint64_t>(byItsSize) : headerMemory;
}

void fail(DecodeError error) { throw ReaderFailure{error, false, std::nullopt}; }

void failDecisively(DecodeError error) { throw ReaderFailure{error, true, std::nullopt}; }

void failForMemory(ResourceError error) { throw ReaderFailure{DecodeError::unreadable, true, error}; }

void checkSampleRate(double rate) {
    if (!(rate >= lowestSampleRate && rate <= highestSampleRate)) failDecisively(DecodeError::unsupported);
}

std::size_t checkedChannelCount(std::size_t channelCount) {
    if (channelCount > mostChannels) failDecisively(DecodeError::unsupported);
    return channelCount;
}

namespace {

std::uint64_t framesFitting(double bytesPerFrame, std::uint64_t fileSize) {
    const double frames = static_cast<double>(fileSize) / std::max(bytesPerFrame, 1e-9);
    return frames < 1e18 ? static_cast<std::uint64_t>(frames) : std::uint64_t(1e18);
}

}  // namespace

std::uint64_t credibleFrames(const StatedStream& stream, std::uint64_t fileSize) {
    if (stream.measured) return stream.frames;
    const std::uint64_t fitting = framesFitting(stream.storedBytesPerFrame, fileSize);
    if (stream.pcm) return std::min(stream.frames, fitting);
    // A compressed frame takes at least its least bytes: a count the file
    // cannot hold (a cut download, a frame count written wrong) says nothing
    // of the sound, which is read as it comes.
    return stream.frames <= fitting ? stream.frames : 0;
}

std::uint64_t decodedBytes(std::uint64_t frames, std::size_t channelCount) {
    const double bytes = static_cast<double>(frames) * static_cast<double>(channelCount) * sizeof(float);
    return bytes < 1.8e19 ? static_cast<std::uint64_t>(bytes) : std::numeric_limits<std::uint64_t>::max();
}

namespace {

std::uint64_t memoryFor(std::uint64_t frames, std::size_t channelCount, double sampleRate, Use use) {
    return Analyzer::memoryFor({frames, channelCount, sampleRate}, use);
}

// The most frames whose memory fits `bytes`.
std::uint64_t framesWithin(std::uint64_t bytes, std::size_t channelCount, double sampleRate, Use use) {
    std::uint64_t low = 0, high = bytes / (std::max<std::size_t>(channelCount, 1) * sizeof(float)) + 1;
    while (low + 1 < high) {
        const std::uint64_t middle = low + (high - low) / 2;
        if (memoryFor(middle, channelCount, sampleRate, use) <= bytes) low = middle;
        else high = middle;
    }
    return low;
}

}  // namespace

std::uint64_t justifiedFrames(const StatedStream& stream, std::uint64_t fileSize, const DecodeLimits& limits) {
    const std::uint64_t credible = credibleFrames(stream, fileSize);
    const std::uint64_t needed = memoryFor(credible, stream.channelCount, stream.sampleRate, limits.use);
    if (needed > limits.maxDecodedBytes) failForMemory(ResourceError::tooLong(needed, limits.maxDecodedBytes));
    return stream.measured ? credible : std::min(credible, framesFitting(stream.storedBytesPerFrame, fileSize));
}

StatedStream measuredWhereUnstated(StatedStream stream, std::uint64_t fileSize,
                                   const std::function<std::optional<double>()>& measure) {
    if (stream.pcm || credibleFrames(stream, fileSize) > 0) return stream;
    if (const auto seconds = measure()) {
        const double frames = *seconds * stream.sampleRate;
        stream.frames = frames < 1e15 ? static_cast<std::uint64_t>(frames) : std::uint64_t(1e15);
        stream.measured = true;
    }
    return stream;
}

namespace {

// One channel of an interleaved block, as a forward range.
struct StridedSamples {
    using iterator_category = std::forward_iterator_tag;
    using value_type = float;
    using difference_type = std::ptrdiff_t;
    using pointer = const float*;
    using reference = const float&;

    const float* at = nullptr;
    std::size_t stride = 1;

    reference operator*() const { return *at; }
    StridedSamples& operator++() {
        at += stride;
        return *this;
    }
    StridedSamples operator++(int) {
        StridedSamples before = *this;
        at += stride;
        return before;
    }
    friend bool operator==(const StridedSamples& a, const StridedSamples& b) { return a.at == b.at; }
};

// Long files fault in their channels a 4 KiB page at a time, which costs more
// than decoding a WAV; huge pages cut that to one fault per 2 MiB.
void preferHugePages(std::vector<float>& channel) {
    constexpr std::uintptr_t hugePage = std::uintptr_t(2) << 20;
    const auto begin = reinterpret_cast<std::uintptr_t>(channel.data());
    const auto end = begin + channel.capacity() * sizeof(float);
    const std::uintptr_t first = (begin + hugePage - 1) & ~(hugePage - 1);
    const std::uintptr_t last = end & ~(hugePage - 1);
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace

ChannelSink::ChannelSink(std::size_t channelCount, double sampleRate, std::uint64_t expectedFrames,
                         const DecodeLimits& limits, std::function<double()> shareRead, std::uint64_t heldBeside)
    : channels_(checkedChannelCount(channelCount)),
      sampleRate_(sampleRate),
      limits_(&limits),
      shareRead_(std::move(shareRead)),
      heldBeside_(heldBeside),
      maxFrames_(channelCount == 0 ? 0 : framesWithin(limits.maxDecodedBytes, channelCount, sampleRate, limits.use)) {
    // A reservation renewed for a sound that proved longer than its header
    // said holds room for all of it.
    std::uint64_t frames = expectedFrames;
    if (limits.room && channelCount > 0)
        frames = std::max(frames, framesWithin(limits.room->bytes() - std::min(limits.room->bytes(), heldBeside),
                                               channelCount, sampleRate, limits.use));
    makeRoom(std::min(frames, maxFrames_));
}

std::uint64_t ChannelSink::memoryFor(std::uint64_t frames) const {
    return detail::memoryFor(frames, channels_.size(), sampleRate_, limits_->use);
}

// Room for `frames` in every channel, held in the reservation first beside
// what opening the file keeps. Making room copies the channels: the old and
// the new room are held at once. A sound that fits the capacity alone is held
// in all of it, whatever its opening keeps beside.
void ChannelSink::makeRoom(std::uint64_t frames) {
    if (frames <= room_ || channels_.empty()) return;
    const std::uint64_t sampleBytes = channels_.size() * sizeof(float);
    const auto held = [&](std::uint64_t bytes) {
        return std::min(bytes > ~heldBeside_ ? ~std::uint64_t(0) : bytes + heldBeside_, limits_->room->capacity());
    };
    if (limits_->room && !limits_->room->tryGrow(held(std::max(memoryFor(frames), (room_ + frames) * sampleBytes)))) {
        // Read again from the start once room for the whole sound is free;
        // the copy will not be needed then.
        throw ReaderFailure{DecodeError::unreadable, true, std::nullopt,
                            std::max(held(memoryFor(frames)), limits_->room->bytes() + 1)};
    }
    for (auto& channel : channels_) {
        channel.reserve(static_cast<std::size_t>(frames));
        preferHugePages(channel);
    }
    room_ = frames;
}

void ChannelSink::appendInterleaved(const float* samples, std::size_t frames) {
    if (frames == 0) return;
    if (frames > maxFrames_ - std::min(frames_, maxFrames_))
        failForMemory(ResourceError::tooLong(0, limits_->maxDecodedBytes));
    if (frames_ + frames > room_) {
        // Room for what the share read so far suggests the whole sound is,
        // or half as much again.
        std::uint64_t wanted = std::max<std::uint64_t>(frames_ + frames, room_ + room_ / 2);
        const double share = shareRead_ ? shareRead_() : 0;
        if (share > 0.01 && share < 1)
            wanted = std::max(wanted, static_cast<std::uint64_t>(static_cast<double>(frames_ + frames) / share * 1.02));
        makeRoom(std::min(wanted, maxFrames_));
    }
    const std::size_t count = channels_.size();
    // NaN and infinities would poison every later reading; no real recording holds them.
    bool finite = true;
    for (std::size_t i = 0; i < frames * count; ++i)
        finite &= std::fabs(samples[i]) <= std::numeric_limits<float>::max();
    if (!finite) failDecisively(DecodeError::damaged);

    for (std::size_t c = 0; c < count; ++c) {
        auto& channel = channels_[c];
        if (count == 1) {
            channel.insert(channel.end(), samples, samples + frames);
        } else {
            // Appending through a strided iterator writes each sample once; resize
            // would first zero the new room, a second pass over every page.
            channel.insert(channel.end(), StridedSamples{samples + c, count},
                           StridedSamples{samples + c + frames * count, count});
        }
    }
    frames_ += frames;
}

}  // namespace brimtone::AudioDecoder::detail
