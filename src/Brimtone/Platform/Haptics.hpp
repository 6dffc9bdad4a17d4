#pragma once
// A light tick felt under the pointer when a scrub crosses a mark or a tempo
// reading is switched. Linux desktops have no haptic trackpad service, so the
// performer does nothing there; the rate limit is kept (at most one tick per
// 0.05 s, whoever asks) so that a performer plugged in behaves as designed.

#include <QDateTime>

#include <functional>

namespace brimtone::Haptics {

inline constexpr double minimumIntervalSeconds = 0.05;

// Plays a tick unless the last one was 0.05 s ago or less; true when played.
bool tick();

// Seams for tests: the clock read by tick() and what a played tick does.
void setClock(std::function<QDateTime()> now);
void setPerformer(std::function<void()> perform);
// Forgets the last tick (the distant past again).
void reset();

}  // namespace brimtone::Haptics
