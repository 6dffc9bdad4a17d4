#pragma once
// Sample-rate conversion for the 22,050 Hz working copy: integer decimation
// behind a windowed-sinc low-pass, then a fractional polyphase resample.
// Both filters are built anew on every call; neither keeps state. Input that
// the resampler gives back unchanged is moved through: pass it an rvalue. A
// signal read through a SampleSource is never held whole, only the result.

#include <cstddef>
#include <functional>
#include <vector>

namespace brimtone::DSP {

// Keeps every factor-th sample after a centred Blackman-windowed sinc low-pass
// (16 x factor + 1 taps, cut-off 0.45 / factor): y[k] lines up with x[k * factor].
// A factor below 2 returns the input; fewer samples than the factor give none.
std::vector<float> decimate(const std::vector<float>& samples, int factor);

// Writes samples first ... first + count - 1 of a signal to `into`.
using SampleSource = std::function<void(std::size_t first, std::size_t count, float* into)>;

// The same decimation of a signal of `length` samples read a block at a time,
// for signals that are never held whole (a mix made on the fly).
std::vector<float> decimate(std::size_t length, int factor, const SampleSource& samples);

// Rates that agree within this share are the same rate to the resampler.
inline constexpr double sameRateTolerance = 1e-9;

// Converts from one rate to another through a 513-phase, 32-tap windowed-sinc
// table (nearest phase, no interpolation). Returns the input unchanged when a
// rate is not positive, the input is empty, or the rates agree within
// sameRateTolerance.
std::vector<float> resample(std::vector<float> samples, double from, double to);

// The same conversion of a signal of `length` samples read a block at a time:
// only the output is held whole.
std::vector<float> resample(std::size_t length, const SampleSource& samples, double from, double to);

// decimate() then resample() of a signal read a block at a time, without
// holding the decimated signal: the same samples as the two calls in turn.
std::vector<float> decimateAndResample(std::size_t length, int factor, const SampleSource& samples, double from,
                                       double to);

}  // namespace brimtone::DSP
