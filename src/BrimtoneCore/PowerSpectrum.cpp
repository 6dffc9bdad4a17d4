#include "BrimtoneCore/PowerSpectrum.hpp"

#include <fftw3.h>

#include <cassert>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <numbers>

namespace brimtone {

namespace {

// FFTW's planner ends the program when its own allocations fail (its tables
// grow with the size); planning starts only when well more than it takes could
// be had, so that a computer out of memory fails the file instead.
constexpr std::size_t planningHeadroomBase = std::size_t(16) << 20;
constexpr std::size_t planningHeadroomPerPoint = 64;

template <typename T>
T* checked(T* allocated) {
    if (!allocated) throw std::bad_alloc();
    return allocated;
}

// FFTW's planner is not thread-safe, its plans are: plans are made once per
// size under a lock and then executed on any thread with each caller's own
// (equally aligned) buffers. The plans and FFTW's own tables are freed at exit.
class PlanCache {
public:
    ~PlanCache() {
        for (auto& [size, plan] : plans_) fftwf_destroy_plan(plan);
        fftwf_cleanup();
    }

    fftwf_plan plan(std::size_t size) {
        std::lock_guard guard(lock_);
        auto found = plans_.find(size);
        if (found != plans_.end()) return found->second;
        std::free(checked(std::malloc(planningHeadroomBase + planningHeadroomPerPoint * size)));
        std::unique_ptr<float, decltype(&fftwf_free)> in(checked(fftwf_alloc_real(size)), fftwf_free);
        std::unique_ptr<fftwf_complex, decltype(&fftwf_free)> out(checked(fftwf_alloc_complex(size / 2 + 1)),
                                                                  fftwf_free);
        fftwf_plan plan = checked(fftwf_plan_dft_r2c_1d(static_cast<int>(size), in.get(), out.get(), FFTW_ESTIMATE));
        try {
            plans_.emplace(size, plan);
        } catch (...) {
            fftwf_destroy_plan(plan);
            throw;
        }
        return plan;
    }

private:
    std::mutex lock_;
    std::map<std::size_t, fftwf_plan> plans_;
};

fftwf_plan sharedPlan(std::size_t size) {
    static PlanCache cache;
    return cache.plan(size);
}

}  // namespace

struct PowerSpectrum::Buffers {
    float* window = nullptr;            // N values: the periodic Hann window, or null for none
    float* frame = nullptr;             // N values: the windowed frame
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
    buffers_->frame = checked(fftwf_alloc_real(size));
    buffers_->spectrum = checked(fftwf_alloc_complex(size / 2 + 1));
    if (windowed) {
        buffers_->window = checked(fftwf_alloc_real(size));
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
