/*
 * Builds the two MusicSource kinds: samples held in memory, and a file streamed through
 * AudioDecoder. Every open() hands out a new FrameReader with its own position, so plays share a
 * source but never a read position. openStreamedFile measures the file once (channels, rate,
 * length and a memo of where frames lie). Each later play reopens the file at the path in
 * FilePlace, which follow() may change from another thread. A reopening whose channel count or
 * rate differs from that first measurement yields no reader.
 */
#include "BrimtoneAudio/MusicSource.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace brimtone::audio {

namespace {

// Where a source's file is: moved by the main thread as the file is, read
// by the threads that open a play.
class FilePlace {
public:
    explicit FilePlace(std::filesystem::path file) : file_(std::move(file)) {}
    // Returns a copy made under the lock, so a reader never sees a path that set is halfway
    // through assigning.
    std::filesystem::path get() const {
        std::lock_guard guard(lock_);
        return file_;
    }
    void set(const std::filesystem::path& file) {
        std::lock_guard guard(lock_);
        file_ = file;
    }

private:
    mutable std::mutex lock_;
    std::filesystem::path file_;
};

class DecodedReader final : public FrameReader {
public:
    explicit DecodedReader(std::shared_ptr<const DecodedAudio> audio) : audio_(std::move(audio)) {}
    // A play starts before the sound's last frame, or not at all.
    bool seek(std::int64_t frame) override {
        // The frame is clamped into [0, frameCount], and it succeeds only for a frame already
        // inside it that is not the end. For example, with 100 frames, seek(100) leaves the
        // position at 100 but returns false, and seek(-5) leaves it at 0 and returns false.
        position_ = std::clamp<std::int64_t>(frame, 0, static_cast<std::int64_t>(audio_->frameCount()));
        return position_ == frame && frame < static_cast<std::int64_t>(audio_->frameCount());
    }
    std::int64_t read(float* into, std::int64_t frames) override {
        const auto total = static_cast<std::int64_t>(audio_->frameCount());
        // Frames left, capped at the request. For example, with 100 total, position 90 and a
        // request of 32, count is 10; a non-positive request reads nothing.
        const std::int64_t count = std::clamp<std::int64_t>(total - position_, 0, frames);
        const std::size_t channelCount = audio_->channels.size();
        for (std::size_t c = 0; c < channelCount; ++c) {
            const std::vector<float>& channel = audio_->channels[c];
            for (std::int64_t i = 0; i < count; ++i) {
                const auto at = static_cast<std::size_t>(position_ + i);
                // Frame i of channel c lands at i*channelCount + c, and a channel shorter than
                // frameCount() gives zeros past its end.
                into[static_cast<std::size_t>(i) * channelCount + c] = at < channel.size() ? channel[at] : 0.0f;
            }
        }
        position_ += count;
        return count;
    }

private:
    std::shared_ptr<const DecodedAudio> audio_;
    std::int64_t position_ = 0;
};

class DecodedSource final : public MusicSource {
public:
    explicit DecodedSource(std::shared_ptr<const DecodedAudio> audio) : audio_(std::move(audio)) {}
    int channels() const override { return static_cast<int>(audio_->channels.size()); }
    double sampleRate() const override { return audio_->sampleRate; }
    std::int64_t frames() const override { return static_cast<std::int64_t>(audio_->frameCount()); }
    std::unique_ptr<FrameReader> open() const override { return std::make_unique<DecodedReader>(audio_); }

private:
    std::shared_ptr<const DecodedAudio> audio_;
};

class StreamReader final : public FrameReader {
public:
    explicit StreamReader(std::unique_ptr<AudioDecoder::Stream> stream) : stream_(std::move(stream)) {}
    // A negative frame fails here rather than wrapping when cast to unsigned.
    bool seek(std::int64_t frame) override { return frame >= 0 && stream_->seek(static_cast<std::uint64_t>(frame)); }
    std::int64_t read(float* into, std::int64_t frames) override {
        // A non-positive request returns 0 before the size_t cast could turn it into a huge count.
        return frames > 0 ? static_cast<std::int64_t>(stream_->read(into, static_cast<std::size_t>(frames))) : 0;
    }

private:
    std::unique_ptr<AudioDecoder::Stream> stream_;
};

// Each play opens the file again, with the play's own stop, its length and
// places as measured when the file was first opened.
class StreamedFile final : public MusicSource {
public:
    // Copies the first stream's measurement; only its memo is kept, not the stream itself.
    StreamedFile(std::filesystem::path file, const AudioDecoder::Stream& first)
        : file_(std::move(file)),
          channels_(static_cast<int>(first.channelCount())),
          rate_(first.sampleRate()),
          frames_(static_cast<std::int64_t>(first.frames())),
          memo_(first.memo()) {}
    int channels() const override { return channels_; }
    double sampleRate() const override { return rate_; }
    std::int64_t frames() const override { return frames_; }
    // A default stop_token can never be requested, so this opening cannot be withdrawn.
    std::unique_ptr<FrameReader> open() const override { return open(std::stop_token{}); }
    std::unique_ptr<FrameReader> open(std::stop_token stop) const override {
        auto opened = AudioDecoder::openStream(file_.get(), std::move(stop), memo_);
        if (!opened) return nullptr;
        std::unique_ptr<AudioDecoder::Stream> stream = std::move(opened).value();
        // A mismatch means the file at the path has changed since it was measured, and the play
        // gets no reader rather than misread samples.
        if (static_cast<int>(stream->channelCount()) != channels_ || stream->sampleRate() != rate_) return nullptr;
        return std::make_unique<StreamReader>(std::move(stream));
    }
    void follow(const std::filesystem::path& file) override { file_.set(file); }

private:
    FilePlace file_;
    int channels_;
    double rate_;
    std::int64_t frames_;
    // What the first opening learnt of the file (where its frames lie), for every play's.
    std::shared_ptr<const AudioDecoder::StreamMemo> memo_;
};

}  // namespace

Expected<std::unique_ptr<MusicSource>, AudioDecoder::Failure> openStreamedFile(const std::filesystem::path& file,
                                                                               std::stop_token stop) {
    auto opened = AudioDecoder::openStream(file, std::move(stop));
    if (!opened) return opened.error();
    const std::unique_ptr<AudioDecoder::Stream> stream = std::move(opened).value();
    // Writing !(rate >= 1) rejects NaN as well as rates below 1; no channels, or zero frames, also
    // count as empty.
    if (stream->channelCount() < 1 || !(stream->sampleRate() >= 1) || stream->frames() == 0)
        return AudioDecoder::Failure{DecodeError::empty};
    // The stream measured here watches this opening's stop: no play reads it.
    return std::unique_ptr<MusicSource>(std::make_unique<StreamedFile>(file, *stream));
}

std::unique_ptr<MusicSource> decodedSource(std::shared_ptr<const DecodedAudio> audio) {
    // Writing !(rate > 0) also rejects NaN, and isfinite rejects infinity, so a source never
    // reports a rate that cannot be used.
    if (!audio || audio->channels.empty() || !(audio->sampleRate > 0) || !std::isfinite(audio->sampleRate))
        return nullptr;
    return std::make_unique<DecodedSource>(std::move(audio));
}

}  // namespace brimtone::audio
