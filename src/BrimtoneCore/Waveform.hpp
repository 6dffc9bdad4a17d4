#pragma once
// The overview of a file's mono mix: at most 1200 columns of peak and RMS,
// both scaled by the loudest column's peak.

#include "BrimtoneCore/DSP.hpp"
#include "BrimtoneCore/Json.hpp"

#include <cstddef>
#include <vector>

namespace brimtone {

struct Waveform {
    static constexpr std::size_t overviewColumns = 1200;

    std::vector<float> peaks;  // 0...1
    std::vector<float> rms;    // 0...1, same length as peaks

    // One column per sample when there are fewer samples than columns.
    static Waveform make(const std::vector<float>& samples, std::size_t columns);
    // The same from a signal read a column at a time.
    static Waveform make(std::size_t length, std::size_t columns, const DSP::SampleSource& samples);

    friend bool operator==(const Waveform&, const Waveform&) = default;
};

Json::Value toJson(const Waveform& waveform);
Waveform waveformFromJson(const Json::Value& value);

}  // namespace brimtone
