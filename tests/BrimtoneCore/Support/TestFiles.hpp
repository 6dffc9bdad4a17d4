#pragma once
// Files the decoder tests write for themselves: a temporary folder that cleans
// up after itself and a WAV writer that can also lie in its header.

#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace brimtone::testing {

// Whether anything opened the file at `path` (a link is followed) while
// `act` ran; throws where the file cannot be watched.
inline bool openedWhile(const std::filesystem::path& path, const std::function<void()>& act) {
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch < 0 || ::inotify_add_watch(watch, path.c_str(), IN_OPEN) < 0) {
        if (watch >= 0) ::close(watch);
        throw std::runtime_error("cannot watch " + path.string());
    }
    act();
    alignas(inotify_event) std::array<char, 4096> events{};
    const ssize_t got = ::read(watch, events.data(), events.size());
    ::close(watch);
    return got > 0;
}

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "brimtone-test-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    const std::filesystem::path& path() const { return path_; }

    std::filesystem::path write(const std::string& name, const std::string& bytes) const {
        auto file = path_ / name;
        std::ofstream out(file, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return file;
    }

private:
    std::filesystem::path path_;
};

// A child process that has ended and is not reaped yet, so that its entry in
// /proc stays: its program link is there but names no file.
class EndedProcess {
public:
    EndedProcess() : pid_(fork()) {
        if (pid_ == 0) _exit(0);
        siginfo_t info{};
        if (pid_ > 0) waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT);
    }
    ~EndedProcess() {
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
    }
    EndedProcess(const EndedProcess&) = delete;
    EndedProcess& operator=(const EndedProcess&) = delete;

    std::filesystem::path programLink() const { return "/proc/" + std::to_string(pid_) + "/exe"; }

    // Whether this system shows the link as there yet leading nowhere.
    bool linkNamesNoFile() const {
        struct stat status {};
        const auto link = programLink();
        return pid_ > 0 && lstat(link.c_str(), &status) == 0 && S_ISLNK(status.st_mode) &&
               stat(link.c_str(), &status) != 0;
    }

private:
    pid_t pid_;
};

struct WavSpec {
    int channels = 1;
    std::uint32_t sampleRate = 44100;
    bool isFloat = false;                            // 32-bit float, else 16-bit PCM
    std::vector<float> samples;                      // interleaved
    std::optional<std::uint32_t> claimedDataBytes;   // a header that lies about its data size
    std::optional<std::uint64_t> rf64ClaimedFrames;  // write RF64 whose ds64 claims this many frames
};

inline WavSpec wav(std::vector<float> samples, int channels = 1, std::uint32_t sampleRate = 44100,
                   bool isFloat = false) {
    WavSpec spec;
    spec.samples = std::move(samples);
    spec.channels = channels;
    spec.sampleRate = sampleRate;
    spec.isFloat = isFloat;
    return spec;
}

inline void putLE(std::string& bytes, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

inline std::string wavBytes(const WavSpec& spec) {
    const int bytesPerSample = spec.isFloat ? 4 : 2;
    const auto dataBytes = static_cast<std::uint32_t>(spec.samples.size() * static_cast<std::size_t>(bytesPerSample));
    std::string bytes;
    if (spec.rf64ClaimedFrames) {
        bytes += "RF64";
        putLE(bytes, 0xFFFFFFFF, 4);
        bytes += "WAVEds64";
        putLE(bytes, 28, 4);
        const std::uint64_t claimedData =
            *spec.rf64ClaimedFrames * static_cast<std::uint64_t>(spec.channels * bytesPerSample);
        putLE(bytes, claimedData + 36 + 28 + 8, 8);  // riff size
        putLE(bytes, claimedData, 8);                // data size
        putLE(bytes, *spec.rf64ClaimedFrames, 8);    // sample count
        putLE(bytes, 0, 4);                          // no table
    } else {
        bytes += "RIFF";
        putLE(bytes, 36 + spec.claimedDataBytes.value_or(dataBytes), 4);
        bytes += "WAVE";
    }
    bytes += "fmt ";
    putLE(bytes, 16, 4);
    putLE(bytes, spec.isFloat ? 3 : 1, 2);
    putLE(bytes, static_cast<std::uint64_t>(spec.channels), 2);
    putLE(bytes, spec.sampleRate, 4);
    putLE(bytes, spec.sampleRate * static_cast<std::uint32_t>(spec.channels * bytesPerSample), 4);
    putLE(bytes, static_cast<std::uint64_t>(spec.channels * bytesPerSample), 2);
    putLE(bytes, static_cast<std::uint64_t>(bytesPerSample * 8), 2);
    bytes += "data";
    putLE(bytes, spec.rf64ClaimedFrames ? 0xFFFFFFFF : spec.claimedDataBytes.value_or(dataBytes), 4);
    for (float sample : spec.samples) {
        if (spec.isFloat) {
            std::uint32_t bits;
            std::memcpy(&bits, &sample, 4);
            putLE(bytes, bits, 4);
        } else {
            float clamped = sample < -1 ? -1 : sample > 1 ? 1 : sample;
            auto value = static_cast<std::int16_t>(clamped * 32767.0f);
            putLE(bytes, static_cast<std::uint16_t>(value), 2);
        }
    }
    return bytes;
}

// A quiet 440 Hz tone, interleaved, the same in every channel.
inline std::vector<float> tone(std::size_t frames, int channels, double sampleRate = 44100) {
    std::vector<float> samples;
    samples.reserve(frames * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            samples.push_back(
                static_cast<float>(0.25 * std::sin(2 * 3.141592653589793 * 440 * static_cast<double>(i) / sampleRate)));
    return samples;
}

// What this process's I/O has come to, as the kernel counts it in
// /proc/self/io: "rchar:" the bytes read, "syscr:" the read calls.
inline std::uint64_t ioCount(const std::string& field) {
    std::ifstream io("/proc/self/io");
    for (std::string name; io >> name;) {
        std::uint64_t count = 0;
        io >> count;
        if (name == field) return count;
    }
    return 0;
}
inline std::uint64_t bytesRead() { return ioCount("rchar:"); }

inline std::filesystem::path fixture(const std::string& name) {
    return std::filesystem::path(BRIMTONE_FIXTURES) / name;
}

inline std::string bytesOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A small FLAC file whose stream header states `frames` frames, whatever it holds.
inline std::filesystem::path flacStating(const TempDir& dir, std::uint64_t frames) {
    std::string bytes = bytesOf(fixture("flac16.flac"));
    // "fLaC", the block header, then 10 bytes of block and frame sizes; the next
    // 64 bits are the rate, channels and depth (28 bits) and the frame count (36).
    constexpr std::size_t countAt = 18;
    std::uint64_t field = 0;
    for (std::size_t i = 0; i < 8; ++i) field = field << 8 | static_cast<unsigned char>(bytes[countAt + i]);
    field = (field & ~((std::uint64_t(1) << 36) - 1)) | frames;
    for (std::size_t i = 0; i < 8; ++i) bytes[countAt + i] = static_cast<char>(field >> (56 - 8 * i));
    return dir.write("stating.flac", bytes);
}

}  // namespace brimtone::testing
