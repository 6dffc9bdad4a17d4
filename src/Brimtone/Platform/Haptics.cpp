/*
 * Rate-limits ticks against one process-wide State that holds a replaceable clock, a replaceable
 * performer and the time of the last played tick.
 */
#include "Brimtone/Platform/Haptics.hpp"

#include <optional>

namespace brimtone::Haptics {

namespace {
struct State {
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
    std::function<void()> perform = [] {};  // no haptic service on this desktop
    std::optional<QDateTime> last;
};
State& state() {
    static State s;
    return s;
}
}  // namespace

bool tick() {
    State& s = state();
    const QDateTime now = s.now();
    // With the last tick at 0 ms, a tick at 50 ms is refused (50 <= 50) and one at 51 ms plays.
    if (s.last && s.last->msecsTo(now) <= static_cast<qint64>(minimumIntervalSeconds * 1000)) return false;
    s.last = now;
    s.perform();
    return true;
}

void setClock(std::function<QDateTime()> now) {
    // Passing an empty function restores the default rather than leaving nothing to call.
    state().now = now ? std::move(now) : [] { return QDateTime::currentDateTimeUtc(); };
}
void setPerformer(std::function<void()> perform) {
    state().perform = perform ? std::move(perform) : [] {};
}
void reset() { state().last.reset(); }

}  // namespace brimtone::Haptics
