#pragma once
// An alternate signal stack for the calling thread. A thread that overflows
// its own stack can run a signal handler only on a stack of its own, and a
// new thread starts without one, so every thread the program starts calls
// this first: the crash handler can then report a crash on any of them.

namespace brimtone::SignalStack {

// Gives the calling thread an alternate signal stack unless it has one; the
// stack is released when the thread ends. Cheap to call again on the same
// thread, so a pool's jobs may each call it.
void ensureForThisThread();

}  // namespace brimtone::SignalStack
