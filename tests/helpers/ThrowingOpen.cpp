// Preloaded into a program under test: opening a file whose name holds
// "throws-on-open" throws a C++ exception out of open(), as a library the
// program calls might throw; every other open is the C library's own.

#include <dlfcn.h>
#include <fcntl.h>

#include <cstdarg>
#include <cstring>
#include <stdexcept>

namespace {

using Open = int (*)(const char*, int, ...);

int opened(const char* symbol, const char* path, int flags, mode_t mode) {
    if (path && std::strstr(path, "throws-on-open")) throw std::runtime_error("open() threw for the test.");
    static const auto plain = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "open"));
    static const auto large = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "open64"));
    return (std::strcmp(symbol, "open") == 0 ? plain : large)(path, flags, mode);
}

// The mode comes after the flags only when a file may be made.
mode_t modeArgument(int flags, va_list arguments) {
    return (flags & (O_CREAT | O_TMPFILE)) ? va_arg(arguments, mode_t) : 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    return opened("open", path, flags, mode);
}

extern "C" __attribute__((visibility("default"))) int open64(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    return opened("open64", path, flags, mode);
}
