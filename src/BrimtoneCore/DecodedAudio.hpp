#pragma once
// One decoded file: every channel as 32-bit float samples (full scale +-1) at
// the file's own rate, with what the file was before decoding.

#include "BrimtoneCore/SourceFormat.hpp"

#include <cstddef>
#include <optional>
#include <vector>

namespace brimtone {

struct DecodedAudio {
    double sampleRate = 0;                     // Hz, positive and finite from the decoder
    std::vector<std::vector<float>> channels;  // file's channel order, all of one length
    std::optional<SourceFormat> source;

    std::size_t frameCount() const { return channels.empty() ? 0 : channels.front().size(); }
    double duration() const { return sampleRate > 0 ? static_cast<double>(frameCount()) / sampleRate : 0.0; }
    // Present only for exactly two channels with signal in both.
    std::optional<double> stereoCorrelation() const;
    // One channel for the key and tempo work; an out-of-phase pair is mixed as
    // its difference so that it does not cancel.
    std::vector<float> mono() const;
    // The same mix a block at a time, samples first ... first + count - 1 of
    // the first channel's length; asDifference as mixesAsDifference() says.
    void mixInto(std::size_t first, std::size_t count, float* into, bool asDifference) const;
    bool mixesAsDifference() const { return mixesAsDifference(stereoCorrelation()); }
    // The same from the pair's correlation, when it is already known.
    static bool mixesAsDifference(std::optional<double> stereoCorrelation);
};

}  // namespace brimtone
