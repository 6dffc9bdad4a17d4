#include "BrimtoneAudio/MusicSource.hpp"

#include "BrimtoneCore/AtomicFile.hpp"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace brimtone::audio {

namespace {

struct CloseSndfile {
    void operator()(SNDFILE* handle) const { sf_close(handle); }
};
using SndfileHandle = std::unique_ptr<SNDFILE, CloseSndfile>;

// The path is opened again at every play, and whatever is there by then
// may be a FIFO or a device: only a regular file is ever opened, and it goes
// on to libsndfile (which would open anything, blocking).
SndfileHandle openForReading(const std::filesystem::path& file, SF_INFO& info) {
    info = {};
    const auto descriptor = openRegularFile(file, FileLinks::follow);
    if (!descriptor) return nullptr;
    // libsndfile closes the descriptor with the handle, or at once when it refuses the file.
    return SndfileHandle(sf_open_fd(descriptor.value(), SFM_READ, &info, SF_TRUE));
}

class SndfileReader final : public FrameReader {
public:
    explicit SndfileReader(SndfileHandle handle) : handle_(std::move(handle)) {}
    bool seek(std::int64_t frame) override { return sf_seek(handle_.get(), frame, SEEK_SET) == frame; }
    std::int64_t read(float* into, std::int64_t frames) override {
        const sf_count_t got = sf_readf_float(handle_.get(), into, frames);
        return got > 0 ? got : 0;
    }

private:
    SndfileHandle handle_;
};

// Where a source's file is: moved by the main thread as the file is, read
// by the threads that open a play.
class FilePlace {
public:
    explicit FilePlace(std::filesystem::path file) : file_(std::move(file)) {}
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

class SoundFile final : public MusicSource {
public:
    SoundFile(std::filesystem::path file, const SF_INFO& info) : file_(std::move(file)), info_(info) {}
    int channels() const override { return info_.channels; }
    double sampleRate() const override { return info_.samplerate; }
    std::int64_t frames() const override { return info_.frames; }
    std::unique_ptr<FrameReader> open() const override {
        SF_INFO info;
        SndfileHandle handle = openForReading(file_.get(), info);
        if (!handle || info.channels != info_.channels || info.samplerate != info_.samplerate) return nullptr;
        return std::make_unique<SndfileReader>(std::move(handle));
    }
    void follow(const std::filesystem::path& file) override { file_.set(file); }

private:
    FilePlace file_;
    SF_INFO info_;
};

class DecodedReader final : public FrameReader {
public:
    explicit DecodedReader(std::shared_ptr<const DecodedAudio> audio) : audio_(std::move(audio)) {}
    bool seek(std::int64_t frame) override {
        position_ = std::clamp<std::int64_t>(frame, 0, static_cast<std::int64_t>(audio_->frameCount()));
        return position_ == frame;
    }
    std::int64_t read(float* into, std::int64_t frames) override {
        const auto total = static_cast<std::int64_t>(audio_->frameCount());
        const std::int64_t count = std::clamp<std::int64_t>(total - position_, 0, frames);
        const std::size_t channelCount = audio_->channels.size();
        for (std::size_t c = 0; c < channelCount; ++c) {
            const std::vector<float>& channel = audio_->channels[c];
            for (std::int64_t i = 0; i < count; ++i) {
                const auto at = static_cast<std::size_t>(position_ + i);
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
    bool seek(std::int64_t frame) override { return frame >= 0 && stream_->seek(static_cast<std::uint64_t>(frame)); }
    std::int64_t read(float* into, std::int64_t frames) override {
        return frames > 0 ? static_cast<std::int64_t>(stream_->read(into, static_cast<std::size_t>(frames))) : 0;
    }

private:
    std::unique_ptr<AudioDecoder::Stream> stream_;
};

// Each play opens the file again, with the play's own stop, its length and
// places as measured when the file was first opened.
class StreamedFile final : public MusicSource {
public:
    StreamedFile(std::filesystem::path file, const AudioDecoder::Stream& first)
        : file_(std::move(file)),
          channels_(static_cast<int>(first.channelCount())),
          rate_(first.sampleRate()),
          frames_(static_cast<std::int64_t>(first.frames())),
          memo_(first.memo()) {}
    int channels() const override { return channels_; }
    double sampleRate() const override { return rate_; }
    std::int64_t frames() const override { return frames_; }
    std::unique_ptr<FrameReader> open() const override { return open(std::stop_token{}); }
    std::unique_ptr<FrameReader> open(std::stop_token stop) const override {
        auto opened = AudioDecoder::openStream(file_.get(), std::move(stop), memo_);
        if (!opened) return nullptr;
        std::unique_ptr<AudioDecoder::Stream> stream = std::move(opened).value();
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

bool isWave(int format) {
    const int major = format & SF_FORMAT_TYPEMASK;
    return major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX || major == SF_FORMAT_RF64;
}

bool isMpeg(int format) {
    const int subtype = format & SF_FORMAT_SUBMASK;
    return subtype == SF_FORMAT_MPEG_LAYER_I || subtype == SF_FORMAT_MPEG_LAYER_II ||
           subtype == SF_FORMAT_MPEG_LAYER_III;
}

}  // namespace

std::unique_ptr<MusicSource> openSoundFile(const std::filesystem::path& file) {
    SF_INFO info;
    SndfileHandle handle = openForReading(file, info);
    if (!handle || info.channels < 1 || info.samplerate < 1 || info.frames < 0) return nullptr;
    // Played from the decoder, which reads them as the analysis does: a wave
    // whose header was never finished, where libsndfile finds no frames, and
    // MPEG in a wave, where libmpg123 reads on past the data chunk.
    if (info.frames == 0 || (isWave(info.format) && isMpeg(info.format))) return nullptr;
    return std::make_unique<SoundFile>(file, info);
}

Expected<std::unique_ptr<MusicSource>, AudioDecoder::Failure> openStreamedFile(const std::filesystem::path& file,
                                                                               std::stop_token stop) {
    auto opened = AudioDecoder::openStream(file, std::move(stop));
    if (!opened) return opened.error();
    const std::unique_ptr<AudioDecoder::Stream> stream = std::move(opened).value();
    if (stream->channelCount() < 1 || !(stream->sampleRate() >= 1) || stream->frames() == 0)
        return AudioDecoder::Failure{DecodeError::empty};
    // The stream measured here watches this opening's stop: no play reads it.
    return std::unique_ptr<MusicSource>(std::make_unique<StreamedFile>(file, *stream));
}

std::unique_ptr<MusicSource> decodedSource(std::shared_ptr<const DecodedAudio> audio) {
    if (!audio || audio->channels.empty() || !(audio->sampleRate > 0) || !std::isfinite(audio->sampleRate))
        return nullptr;
    return std::make_unique<DecodedSource>(std::move(audio));
}

}  // namespace brimtone::audio
