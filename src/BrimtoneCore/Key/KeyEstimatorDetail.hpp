#pragma once
// Pieces the key estimator and the key-section finder share; not for callers.

#include "BrimtoneCore/Key/KeyEstimator.hpp"

#include <cstddef>

namespace brimtone::KeyEstimator::detail {

// Whole frames in a span of seconds (truncated); 0 for a rate that is not positive.
std::size_t framesIn(double seconds, double frameRate);

bool hasNoteEnergy(const Evidence& evidence);

// Medians are the element at index n / 2 of the n values sorted ascending (the
// upper middle for an even n).
float upperMedian(float* values, std::size_t count);

// Medians of pairs of neighbouring windows of `count` values (odd, at most 33).
// Pair p reads first[p * pairStep + o * valueStep]: its first window is
// o = 0 ... count - 1, its second o = 1 ... count. The medians go to
// out[p * outStep] and out[p * outStep + secondOffset].
void pairedMedians(const float* first, std::ptrdiff_t pairStep, std::ptrdiff_t valueStep, std::size_t count,
                   std::size_t pairs, float* out, std::ptrdiff_t outStep, std::ptrdiff_t secondOffset);

}  // namespace brimtone::KeyEstimator::detail
