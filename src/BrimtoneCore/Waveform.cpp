/*
 * Builds a peak and RMS overview by splitting a signal into at most `columns` near-equal spans.
 * Each span is read through a SampleSource callback into one reusable buffer, and every column is
 * then divided by the loudest column's peak. The vector overload wraps copy_n as the source. The
 * JSON pair writes and reads both lists and rejects lists of different lengths.
 */
#include "BrimtoneCore/Waveform.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace brimtone {

namespace {
constexpr float smallestScale = 1e-6f;  // keeps silence at 0 rather than dividing by 0
}

Waveform Waveform::make(const std::vector<float>& samples, std::size_t columns) {
    return make(samples.size(), columns, [&samples](std::size_t first, std::size_t count, float* into) {
        std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(first), count, into);
    });
}

Waveform Waveform::make(std::size_t length, std::size_t columns, const DSP::SampleSource& samples) {
    if (length == 0 || columns == 0) return {};
    // 64-bit index arithmetic: columns x samples overflows 32 bits on long files.
    const std::uint64_t N = length;
    // With fewer samples than columns, n = N and each column holds one sample.
    const std::uint64_t n = std::min<std::uint64_t>(N, columns);
    Waveform waveform;
    waveform.peaks.resize(n);
    waveform.rms.resize(n);
    // Spans differ from N/n by at most one sample, so N/n + 1 floats hold the longest span.
    std::vector<float> column(N / n + 1);
    float scale = 0;
    for (std::uint64_t i = 0; i < n; ++i) {
        // Span i runs from i*N/n to (i+1)*N/n. For example, N = 10 and n = 4 give spans 0–2, 2–5,
        // 5–7 and 7–10. The max guarantees at least one sample per span.
        const std::uint64_t start = i * N / n;
        const std::uint64_t end = std::max(start + 1, (i + 1) * N / n);
        samples(start, end - start, column.data());
        float peak = 0, sum = 0;
        for (std::uint64_t s = 0; s < end - start; ++s) {
            float value = column[s];
            peak = std::max(peak, std::abs(value));
            sum += value * value;
        }
        waveform.peaks[i] = peak;
        waveform.rms[i] = std::sqrt(sum / static_cast<float>(end - start));
        scale = std::max(scale, peak);
    }
    // Silence keeps a tiny divisor, so all-zero columns stay 0 instead of becoming NaN.
    if (!(scale > smallestScale)) scale = smallestScale;
    for (std::uint64_t i = 0; i < n; ++i) {
        waveform.peaks[i] /= scale;
        // Peaks are at most 1 after division by the largest peak. RMS can never exceed its
        // column's peak, but it is still clamped to 1.
        waveform.rms[i] = std::min(waveform.rms[i] / scale, 1.0f);
    }
    return waveform;
}

Json::Value toJson(const Waveform& waveform) {
    return {{"peaks", Json::numbers(waveform.peaks)}, {"rms", Json::numbers(waveform.rms)}};
}

Waveform waveformFromJson(const Json::Value& value) {
    Waveform waveform{Json::readFloats(Json::required(value, "peaks")), Json::readFloats(Json::required(value, "rms"))};
    // Throws on lists of different lengths, which keeps the same-length rule that make guarantees.
    if (waveform.peaks.size() != waveform.rms.size()) throw Json::DecodeFailure("waveform lists differ in length");
    return waveform;
}

}  // namespace brimtone
