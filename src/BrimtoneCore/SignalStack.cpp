#include "BrimtoneCore/SignalStack.hpp"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>

namespace brimtone::SignalStack {

namespace {

// Room for the crash handler: its backtrace and its write buffer. The pages
// are only reserved until a handler touches them.
constexpr std::size_t stackBytes = 256 * 1024;

// The stack of one thread, with a guard page below it so that a handler that
// runs out of it faults instead of writing over other memory.
class ThreadStack {
public:
    ThreadStack() {
        stack_t current{};
        if (sigaltstack(nullptr, &current) != 0 || !(current.ss_flags & SS_DISABLE)) return;
        const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        void* memory =
            mmap(nullptr, stackBytes + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
        if (memory == MAP_FAILED) return;
        mprotect(memory, page, PROT_NONE);
        stack_t stack{};
        stack.ss_sp = static_cast<char*>(memory) + page;
        stack.ss_size = stackBytes;
        if (sigaltstack(&stack, nullptr) != 0) {
            munmap(memory, stackBytes + page);
            return;
        }
        memory_ = memory;
        mapped_ = stackBytes + page;
    }

    ~ThreadStack() {
        if (!memory_) return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        if (sigaltstack(&off, nullptr) == 0) munmap(memory_, mapped_);
    }

    ThreadStack(const ThreadStack&) = delete;
    ThreadStack& operator=(const ThreadStack&) = delete;

private:
    void* memory_ = nullptr;
    std::size_t mapped_ = 0;
};

}  // namespace

void ensureForThisThread() { [[maybe_unused]] thread_local ThreadStack stack; }

}  // namespace brimtone::SignalStack
