// Installs the crash handler, then crashes the way the first argument says
// ("segv" or "abort"), writing its report into the folder named second.
#include "Brimtone/Diagnostics/CrashHandler.hpp"

#include <sys/resource.h>

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);  // leave no core file behind
    if (!brimtone::CrashHandler::install({argv[2], "Brimtone", "1.2", "34", "com.brimtone.Brimtone"})) return 3;
    if (std::strcmp(argv[1], "abort") == 0) std::abort();
    // The address comes from outside so the compiler cannot see the null.
    auto* target = reinterpret_cast<volatile int*>(std::strtoull(argc > 3 ? argv[3] : "0", nullptr, 10));
    *target = 1;
    return 0;
}
