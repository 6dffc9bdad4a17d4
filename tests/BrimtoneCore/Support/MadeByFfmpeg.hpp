#pragma once
// Test files of minutes made at test time by the ffmpeg command (installed
// with the test tools), where a fixture of a few kilobytes would fit in
// every buffer on the path under test.

#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace brimtone::testing {

// Runs `ffmpeg -nostdin -v error -y ARGS… FILE` (no shell); whether it made the file.
inline bool madeByFfmpeg(const std::filesystem::path& file, std::vector<std::string> args) {
    std::vector<std::string> all{"ffmpeg", "-nostdin", "-v", "error", "-y"};
    all.insert(all.end(), args.begin(), args.end());
    all.push_back(file.string());
    std::vector<char*> argv;
    for (std::string& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawnp(&child, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    if (waitpid(child, &status, 0) != child) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && std::filesystem::exists(file);
}

}  // namespace brimtone::testing
