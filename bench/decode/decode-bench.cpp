// Decode speed and memory: our decoder against `ffmpeg -i FILE -f f32le -` on
// the same files, and our peak memory against the decoded float samples.
//
//   decode-bench [--runs N] FILE...
//
// Each decode runs in a child process of its own, so that its peak resident
// size (from wait4) is the decode's alone; times are wall times, best of N.

#include "BrimtoneCore/AudioDecoder.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Passed to posix_spawnp so that ffmpeg gets this process's environment, including the PATH it is
// looked up on.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// One timed child decode. A failed pipe or spawn returns it as default-constructed, with ok false.
struct ChildRun {
    double seconds = 0;
    double peakMiB = 0;
    bool ok = false;
};

// Wall time elapsed since start, in seconds.
double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Blocks until the child ends. wait4 reports that child's own peak resident size, and dividing
// ru_maxrss by 1024 reads it as kibibytes, its unit on Linux. ok needs a normal exit with status
// 0, so a crash or signal counts as a failure.
ChildRun waitFor(pid_t child, Clock::time_point start) {
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    return {since(start), usage.ru_maxrss / 1024.0, WIFEXITED(status) && WEXITSTATUS(status) == 0};
}

// Decodes in a child; the child sends back the decoded float size in bytes.
ChildRun ourDecode(const std::string& file, double& decodedMiB) {
    // The 8-byte reply fits in the pipe buffer, so the child never blocks on it while the parent
    // waits in wait4.
    int ends[2];
    if (pipe(ends) != 0) return {};
    // The clock starts before fork, so the time includes starting the child, as ffmpeg's does.
    auto start = Clock::now();
    pid_t child = fork();
    if (child == 0) {
        close(ends[0]);
        auto decoded = brimtone::AudioDecoder::decode(file);
        // The decoded size is frames × channels × 4 bytes. For example, 10,000,000 stereo frames
        // give 80,000,000 bytes, or about 76.3 MiB. The value is -1 when decoding failed.
        double bytes =
            decoded ? static_cast<double>(decoded->frameCount() * decoded->channels.size() * sizeof(float)) : -1;
        ssize_t written = write(ends[1], &bytes, sizeof bytes);
        // _exit skips atexit handlers and stdio flushing, so output the parent had buffered is not
        // printed twice.
        _exit(decoded && written == sizeof bytes ? 0 : 1);
    }
    close(ends[1]);
    ChildRun run = waitFor(child, start);
    double bytes = -1;
    // A missing or short reply leaves bytes at -1 and marks the run failed.
    if (read(ends[0], &bytes, sizeof bytes) != sizeof bytes) run.ok = false;
    close(ends[0]);
    decodedMiB = bytes / (1024.0 * 1024.0);
    return run;
}

ChildRun ffmpegDecode(const std::string& file) {
    std::vector<std::string> args{"ffmpeg", "-v", "error", "-nostdin", "-i", file, "-f", "f32le", "-"};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Output goes to /dev/null, so ffmpeg pays for writing the floats but nothing stores them.
    // Without -ac or -ar it keeps the file's own layout and rate.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    auto start = Clock::now();
    pid_t child = 0;
    int spawned = posix_spawnp(&child, "ffmpeg", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return {};
    return waitFor(child, start);
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 3;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        // --runs takes the next argument. A value atoi cannot read, or anything below 1, becomes
        // 1. A trailing --runs with no value is taken as a file name.
        if (argument == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
        else files.push_back(argument);
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: decode-bench [--runs N] FILE...\n");
        return 2;
    }

    std::printf("%-28s %9s %9s %7s %10s %10s %7s\n", "file", "ours s", "ffmpeg s", "ratio", "peak MiB", "float MiB",
                "ratio");
    bool allOk = true;
    for (const auto& file : files) {
        // The bests start at 1e9 so the first run replaces them. decodedMiB keeps the last run's
        // size.
        double bestOurs = 1e9, bestFfmpeg = 1e9, peak = 1e9, decodedMiB = 0;
        bool ok = true;
        for (int run = 0; run < runs; ++run) {
            ChildRun ours = ourDecode(file, decodedMiB);
            ChildRun theirs = ffmpegDecode(file);
            // A file counts as good only if every run of both decoders succeeded.
            ok = ok && ours.ok && theirs.ok;
            bestOurs = std::min(bestOurs, ours.seconds);
            bestFfmpeg = std::min(bestFfmpeg, theirs.seconds);
            peak = std::min(peak, ours.peakMiB);
        }
        allOk = allOk && ok;
        // With no slash, npos + 1 wraps to 0 and the whole path is kept.
        std::string name = file.substr(file.find_last_of('/') + 1);
        std::printf("%-28s %9.3f %9.3f %7.2f %10.1f %10.1f %7.2f%s\n", name.c_str(), bestOurs, bestFfmpeg,
                    bestOurs / bestFfmpeg, peak, decodedMiB, peak / decodedMiB, ok ? "" : "  (a decode failed)");
    }
    // The targets are only printed. The exit status reflects decode failures alone.
    std::printf("targets: time ratio <= 1.10, peak memory <= 1.25 x decoded float size\n");
    return allOk ? 0 : 1;
}
