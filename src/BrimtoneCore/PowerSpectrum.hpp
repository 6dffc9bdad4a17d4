#pragma once
// A reusable power-spectrum workspace for frames of one power-of-two length.
// P[k] = 4 |X[k]|^2 for k < N/2 (the Nyquist bin is dropped), where X is the
// plain DFT of the frame times a periodic Hann window (or ones). The factor 4
// keeps the scale of the packed real transform these readings were tuned on.
//
// One object serves one thread at a time; it allocates once and nothing per
// frame. The constructor throws std::bad_alloc when memory runs out.

#include <cstddef>
#include <memory>

namespace brimtone {

class PowerSpectrum {
public:
    PowerSpectrum(std::size_t size, bool windowed);
    ~PowerSpectrum();
    PowerSpectrum(const PowerSpectrum&) = delete;
    PowerSpectrum& operator=(const PowerSpectrum&) = delete;

    std::size_t size() const { return size_; }

    // input: size() floats; output: size() / 2 floats.
    void compute(const float* input, float* output);

private:
    struct Buffers;
    std::size_t size_;
    std::unique_ptr<Buffers> buffers_;
};

}  // namespace brimtone
