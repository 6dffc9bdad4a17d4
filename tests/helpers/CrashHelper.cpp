// Installs the crash handler, then crashes the way the first argument says,
// writing its report into the folder named second:
//   segv [address]     writes to the address (0 when not given)
//   abort              calls abort()
//   kill, sigqueue     sends itself SIGSEGV, as another process could
//   overflow-thread    overflows the stack of a thread that took its signal stack
//   overflow-parallel  overflows the stack of a parallelFor worker thread
//   late-library path  loads the library after start-up and crashes in it
#include "Brimtone/Diagnostics/CrashHandler.hpp"
#include "BrimtoneCore/Parallel.hpp"
#include "BrimtoneCore/SignalStack.hpp"

#include <dlfcn.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>

namespace {

volatile bool deepEnough = false;  // never set: the recursion ends only in the overflow

// Recursion the compiler can neither flatten nor turn into a loop.
int overflow(int depth) {
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    if (deepEnough) return frame[0];
    return overflow(depth + 1) + frame[0];
}

// The store that crashes; the undefined-behaviour checks would stop the
// program before the signal does.
[[gnu::noinline, gnu::no_sanitize_undefined]] void writeTo(volatile int* target) { *target = 1; }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);  // leave no core file behind
    if (!brimtone::CrashHandler::install({argv[2], "Brimtone", "1.2", "34", "com.brimtone.Brimtone"})) return 3;
    const std::string_view how = argv[1];
    if (how == "abort") std::abort();
    if (how == "kill") ::kill(::getpid(), SIGSEGV);
    if (how == "sigqueue") ::sigqueue(::getpid(), SIGSEGV, sigval{});
    if (how == "overflow-thread") {
        std::thread([] {
            brimtone::SignalStack::ensureForThisThread();
            overflow(0);
        }).join();
    }
    if (how == "overflow-parallel") {
        brimtone::parallelFor(2, [](std::size_t part) {
            if (part == 1) overflow(0);
        });
    }
    if (how == "late-library") {
        void* library = dlopen(argc > 3 ? argv[3] : "", RTLD_NOW);
        if (!library) return 4;
        brimtone::CrashHandler::refreshImages();
        auto* crash = reinterpret_cast<void (*)(volatile int*)>(dlsym(library, "brimtoneCrashIn"));
        if (!crash) return 5;
        crash(nullptr);
    }
    if (how != "segv") return 6;
    // The address comes from outside so the compiler cannot see the null.
    auto* target = reinterpret_cast<volatile int*>(std::strtoull(argc > 3 ? argv[3] : "0", nullptr, 10));
    writeTo(target);
    return 0;
}
