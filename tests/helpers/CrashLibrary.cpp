// A library the crash helper loads after start-up, to crash inside it.
extern "C" __attribute__((visibility("default"), noinline)) void brimtoneCrashIn(volatile int* target) {
    *target = 1;
}
