#include "Brimtone/Platform/Clock.hpp"

namespace brimtone {

namespace {
Clock* injected = nullptr;
}

Clock& Clock::shared() {
    if (injected) return *injected;
    static SystemClock system;
    return system;
}

void Clock::setShared(Clock* clock) { injected = clock; }

}  // namespace brimtone
