// anchor-aubio-tempo FILE…: aubio's beat tracker ("default" method, window
// 1024, hop 512 at 44.1 kHz) on the mono mix. One line per file:
//   {"file": F, "bpm": b or null, "seconds": t}
// b being 60 over the median interval between the tracked beats.

#include "AnchorMain.hpp"

#include <aubio/aubio.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

using brimtone::bench::Line;

constexpr int sampleRate = brimtone::bench::anchorSampleRate;
constexpr uint_t windowSize = 1024;
constexpr uint_t hopSize = 512;

struct TempoDeleter {
    void operator()(aubio_tempo_t* tempo) const { del_aubio_tempo(tempo); }
};
struct VectorDeleter {
    void operator()(fvec_t* vector) const { del_fvec(vector); }
};

Line tempoOf(const std::vector<float>& mono) {
    char method[] = "default";
    std::unique_ptr<aubio_tempo_t, TempoDeleter> tempo(new_aubio_tempo(method, windowSize, hopSize, sampleRate));
    std::unique_ptr<fvec_t, VectorDeleter> input(new_fvec(hopSize));
    std::unique_ptr<fvec_t, VectorDeleter> output(new_fvec(2));
    if (!tempo || !input || !output) throw std::runtime_error("aubio could not make its tracker");

    std::vector<double> beats;
    for (std::size_t start = 0; start < mono.size(); start += hopSize) {
        const std::size_t available = std::min<std::size_t>(hopSize, mono.size() - start);
        std::copy_n(mono.begin() + static_cast<std::ptrdiff_t>(start), available, input->data);
        std::fill(input->data + available, input->data + hopSize, 0.0f);
        aubio_tempo_do(tempo.get(), input.get(), output.get());
        if (output->data[0] != 0) beats.push_back(aubio_tempo_get_last_s(tempo.get()));
    }
    return brimtone::bench::bpmOfBeats(beats);
}

}  // namespace

int main(int argc, char** argv) {
    return brimtone::bench::runAnchor(argc, argv, "anchor-aubio-tempo FILE...", "bpm", tempoOf);
}
