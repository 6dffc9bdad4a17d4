// A library the crash helper loads after start-up, to crash inside it.
extern "C" __attribute__((visibility("default"), noinline, no_sanitize_undefined)) void brimtoneCrashIn(
    volatile int* target) {
    *target = 1;
}
