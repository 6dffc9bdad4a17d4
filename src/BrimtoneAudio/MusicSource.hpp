#pragma once
// What the music node plays: a sound file streamed from disk through the
// analysis decoder's streams, which read it as the analysis does; or samples
// held in memory. A source hands out readers; each play streams from a
// reader of its own, opened on the play's own thread while the source may be
// followed to a new path on another.

#include "BrimtoneCore/AudioDecoder.hpp"
#include "BrimtoneCore/DecodedAudio.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stop_token>

namespace brimtone::audio {

// Interleaved float frames at the source's own rate and channel count.
class FrameReader {
public:
    virtual ~FrameReader() = default;
    virtual bool seek(std::int64_t frame) = 0;
    // Frames read into `into` (channels × frames floats); 0 at the end or on an error.
    virtual std::int64_t read(float* into, std::int64_t frames) = 0;
};

class MusicSource {
public:
    virtual ~MusicSource() = default;
    virtual int channels() const = 0;
    virtual double sampleRate() const = 0;
    virtual std::int64_t frames() const = 0;
    // A reader at frame 0; none when the source can no longer be read, or
    // what is there now has another channel count or rate.
    virtual std::unique_ptr<FrameReader> open() const = 0;
    // The same, for a play that may be withdrawn: once `stop` is requested
    // the opening and the reader's reads end soon (a source that reads its
    // file in one short step may ignore it).
    virtual std::unique_ptr<FrameReader> open(std::stop_token /*stop*/) const { return open(); }
    // The file was moved: readers opened from now on read it there. A source
    // in memory has nothing to follow.
    virtual void follow(const std::filesystem::path& /*file*/) {}

    double duration() const { return sampleRate() > 0 ? static_cast<double>(frames()) / sampleRate() : 0.0; }
};

// The file streamed through the analysis decoder, as it reads it, whatever
// its kind (the reader it reads with, libsndfile or FFmpeg, and where each
// frame lies): its length measured first, in time proportional to the
// file's size; or why not. Ends as soon as `stop` is requested, which concerns this
// opening alone: each play opens the file again with a stop of its own.
Expected<std::unique_ptr<MusicSource>, AudioDecoder::Failure> openStreamedFile(const std::filesystem::path& file,
                                                                               std::stop_token stop);

// The decoded samples; a channel shorter than the first reads as silence past its end.
// None when there is no channel or the rate is not positive.
std::unique_ptr<MusicSource> decodedSource(std::shared_ptr<const DecodedAudio> audio);

}  // namespace brimtone::audio
