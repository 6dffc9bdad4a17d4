#pragma once
// Bench-only helpers: read any file through the ffmpeg command (so benches can
// compare tools on the very same samples), time a call, and make the 22,050 Hz
// mono working copy the key and tempo estimators take.

#include "BrimtoneCore/Analyzer.hpp"
#include "BrimtoneCore/DecodedAudio.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace brimtone::bench {

// Decodes with `ffmpeg -i FILE -f f32le -ac CHANNELS -ar RATE -` (no shell).
inline DecodedAudio readWithFfmpeg(const std::string& file, int channels = 2, int rate = 44100) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    std::string channelText = std::to_string(channels), rateText = std::to_string(rate);
    std::vector<std::string> args{"ffmpeg", "-v",  "error",     "-nostdin", "-i",     file, "-f",
                                  "f32le",  "-ac", channelText, "-ar",      rateText, "-"};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    int spawned = posix_spawnp(&child, "ffmpeg", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    if (spawned != 0) {
        close(pipeEnds[0]);
        throw std::runtime_error("cannot start ffmpeg");
    }

    std::vector<float> interleaved;
    std::vector<char> block(1 << 20);
    std::vector<char> bytes;
    for (;;) {
        ssize_t got = read(pipeEnds[0], block.data(), block.size());
        if (got <= 0) break;
        bytes.insert(bytes.end(), block.begin(), block.begin() + got);
    }
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("ffmpeg could not read " + file);

    const std::size_t frames = bytes.size() / (sizeof(float) * static_cast<std::size_t>(channels));
    DecodedAudio audio;
    audio.sampleRate = rate;
    audio.channels.assign(static_cast<std::size_t>(channels), std::vector<float>(frames));
    const float* values = reinterpret_cast<const float*>(bytes.data());
    for (std::size_t f = 0; f < frames; ++f)
        for (std::size_t c = 0; c < static_cast<std::size_t>(channels); ++c)
            audio.channels[c][f] = values[f * static_cast<std::size_t>(channels) + c];
    return audio;
}

// The 22,050 Hz mono working copy, as the analysis makes it.
inline std::vector<float> workingCopy(const DecodedAudio& audio) { return Analyzer::workingCopy(audio); }

template <typename F>
double secondsOf(F&& work) {
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace brimtone::bench
