#include "BrimtoneCore/AudioDecoder/Readers.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unistd.h>

namespace brimtone::AudioDecoder::detail {

DecodeLimits DecodeLimits::forThisMachine() {
    long pages = ::sysconf(_SC_PHYS_PAGES);
    long pageSize = ::sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0) return {std::uint64_t(1) << 31};
    return {static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) / 2};
}

void fail(DecodeError error) { throw ReaderFailure{error, false}; }

void failDecisively(DecodeError error) { throw ReaderFailure{error, true}; }

void checkSampleRate(double rate) {
    if (!(rate >= lowestSampleRate && rate <= highestSampleRate)) failDecisively(DecodeError::unsupported);
}

std::uint64_t justifiedFrames(std::uint64_t claimedFrames, double bytesPerFrame, std::uint64_t fileSize,
                              std::size_t channelCount, const DecodeLimits& limits) {
    const double storable = static_cast<double>(fileSize) / std::max(bytesPerFrame, 1e-9);
    const double frames = std::min(static_cast<double>(claimedFrames), storable);
    const double floatBytes = frames * static_cast<double>(channelCount) * sizeof(float);
    if (floatBytes > static_cast<double>(limits.maxDecodedBytes)) failDecisively(DecodeError::unsupported);
    return static_cast<std::uint64_t>(frames);
}

ChannelSink::ChannelSink(std::size_t channelCount, std::uint64_t expectedFrames, const DecodeLimits& limits)
    : channels_(channelCount),
      maxFrames_(channelCount == 0 ? 0 : limits.maxDecodedBytes / (channelCount * sizeof(float))) {
    const auto reserve = static_cast<std::size_t>(std::min(expectedFrames, maxFrames_));
    for (auto& channel : channels_) channel.reserve(reserve);
}

void ChannelSink::appendInterleaved(const float* samples, std::size_t frames) {
    if (frames == 0) return;
    if (frames > maxFrames_ - std::min(frames_, maxFrames_)) failDecisively(DecodeError::unsupported);
    const std::size_t count = channels_.size();
    // NaN and infinities would poison every later reading; no real recording holds them.
    bool finite = true;
    for (std::size_t i = 0; i < frames * count; ++i) finite &= std::fabs(samples[i]) <= std::numeric_limits<float>::max();
    if (!finite) failDecisively(DecodeError::damaged);

    const std::size_t start = static_cast<std::size_t>(frames_);
    for (std::size_t c = 0; c < count; ++c) {
        auto& channel = channels_[c];
        channel.resize(start + frames);
        float* out = channel.data() + start;
        const float* in = samples + c;
        for (std::size_t f = 0; f < frames; ++f) out[f] = in[f * count];
    }
    frames_ += frames;
}

}  // namespace brimtone::AudioDecoder::detail
