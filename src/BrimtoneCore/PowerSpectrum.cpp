#include "BrimtoneCore/PowerSpectrum.hpp"

#include <fftw3.h>

#include <cassert>
#include <cmath>
#include <map>
#include <mutex>
#include <numbers>

namespace brimtone {

namespace {

// FFTW's planner is not thread-safe, its plans are: plans are made once per
// size under a lock and then executed on any thread with each caller's own
// (equally aligned) buffers.
fftwf_plan sharedPlan(std::size_t size) {
    static std::mutex lock;
    static std::map<std::size_t, fftwf_plan> plans;
    std::lock_guard guard(lock);
    auto found = plans.find(size);
    if (found != plans.end()) return found->second;
    float* in = fftwf_alloc_real(size);
    fftwf_complex* out = fftwf_alloc_complex(size / 2 + 1);
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(static_cast<int>(size), in, out, FFTW_ESTIMATE);
    fftwf_free(in);
    fftwf_free(out);
    assert(plan && "FFTW could not plan a transform of this size");
    plans.emplace(size, plan);
    return plan;
}

}  // namespace

struct PowerSpectrum::Buffers {
    float* window = nullptr;    // N values: the periodic Hann window, or null for none
    float* frame = nullptr;     // N values: the windowed frame
    fftwf_complex* spectrum = nullptr;  // N/2 + 1 values
    fftwf_plan plan = nullptr;

    ~Buffers() {
        fftwf_free(window);
        fftwf_free(frame);
        fftwf_free(spectrum);
    }
};

PowerSpectrum::PowerSpectrum(std::size_t size, bool windowed) : size_(size), buffers_(std::make_unique<Buffers>()) {
    assert(size >= 2 && (size & (size - 1)) == 0 && "sizes are fixed powers of two");
    buffers_->frame = fftwf_alloc_real(size);
    buffers_->spectrum = fftwf_alloc_complex(size / 2 + 1);
    if (windowed) {
        buffers_->window = fftwf_alloc_real(size);
        for (std::size_t n = 0; n < size; ++n)
            buffers_->window[n] = static_cast<float>(
                0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * static_cast<double>(n) / static_cast<double>(size))));
    }
    buffers_->plan = sharedPlan(size);
}

PowerSpectrum::~PowerSpectrum() = default;

void PowerSpectrum::compute(const float* input, float* output) {
    float* frame = buffers_->frame;
    if (const float* window = buffers_->window)
        for (std::size_t n = 0; n < size_; ++n) frame[n] = input[n] * window[n];
    else
        for (std::size_t n = 0; n < size_; ++n) frame[n] = input[n];
    fftwf_execute_dft_r2c(buffers_->plan, frame, buffers_->spectrum);
    const fftwf_complex* spectrum = buffers_->spectrum;
    const std::size_t half = size_ / 2;
    for (std::size_t k = 0; k < half; ++k) {
        float re = spectrum[k][0], im = spectrum[k][1];
        output[k] = 4.0f * (re * re + im * im);
    }
}

}  // namespace brimtone
