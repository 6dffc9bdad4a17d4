#pragma once
// Small numeric rules the tempo code shares.

#include <cmath>
#include <cstddef>

namespace brimtone::TempoGrid {

// "Rounded to hundredths", halves away from zero.
inline double roundedToHundredths(double value) { return std::round(value * 100) / 100; }

// Visits start + i x step (one fused multiply-add each, never a running sum)
// while below end, then end itself only when a value lands on it exactly.
template <typename Visit>
void scan(double start, double end, double step, Visit visit) {
    if (!(step > 0) || !std::isfinite(start) || !std::isfinite(end)) return;
    for (std::size_t i = 0;; ++i) {
        double value = std::fma(static_cast<double>(i), step, start);
        if (value < end) {
            visit(value);
            continue;
        }
        if (value == end) visit(end);
        return;
    }
}

}  // namespace brimtone::TempoGrid
