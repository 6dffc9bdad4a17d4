/*
 * Renders the graph on the caller's demand, with no device behind it; start, the device fields and
 * the counters let a test script outcomes and check how often start and setCurrentDevice ran.
 */
#include "BrimtoneAudio/ManualDriver.hpp"

#include "BrimtoneAudio/GraphRate.hpp"

namespace brimtone::audio {

bool ManualDriver::start() {
    if (failsToStart) return false;
    running_ = true;
    ++starts;
    return true;
}

void ManualDriver::setCurrentDevice(std::uint32_t id) {
    current = id;
    ++deviceSets;
}

std::vector<float> ManualDriver::render(long long frames) {
    if (!running_ || frames <= 0) return {};
    // Two floats per frame, interleaved stereo.
    std::vector<float> out(static_cast<std::size_t>(frames) * 2);
    graph_.render(out.data(), static_cast<int>(frames));
    return out;
}

std::vector<float> ManualDriver::advance(double seconds) { return render(framesOf(seconds)); }

}  // namespace brimtone::audio
