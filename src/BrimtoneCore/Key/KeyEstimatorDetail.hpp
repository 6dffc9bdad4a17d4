#pragma once
// Pieces the key estimator and the key-section finder share; not for callers.

#include "BrimtoneCore/Key/KeyEstimator.hpp"

#include <cstddef>

namespace brimtone::KeyEstimator::detail {

inline constexpr std::size_t maxMedianRadius = 8;

// Whole frames in a span of seconds (truncated); 0 for a rate that is not positive.
std::size_t framesIn(double seconds, double frameRate);

bool hasNoteEnergy(const Evidence& evidence);

// out[i] = median of in[max(0, i - radius) ... min(count - 1, i + radius)], the
// element at index n / 2 of the n values sorted ascending. radius <= maxMedianRadius.
void slidingMedian(const float* in, std::size_t count, std::size_t radius, float* out);

}  // namespace brimtone::KeyEstimator::detail
