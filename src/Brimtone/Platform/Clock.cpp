/*
 * Hands out one process-wide system clock, made on first call.
 */
#include "Brimtone/Platform/Clock.hpp"

namespace brimtone {

Clock& Clock::shared() {
    static SystemClock system;
    return system;
}

}  // namespace brimtone
