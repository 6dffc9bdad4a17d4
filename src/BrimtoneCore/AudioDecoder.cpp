#include "BrimtoneCore/AudioDecoder.hpp"

#include "BrimtoneCore/AudioDecoder/Readers.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <new>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <system_error>
#include <unistd.h>

namespace brimtone::AudioDecoder {

namespace detail {

std::optional<std::uint32_t> sniffType(const InputFile& file) {
    std::array<unsigned char, 12> head{};
    long long got = file.readAt(0, head.data(), head.size());
    if (got < 4) return std::nullopt;
    const auto count = static_cast<std::size_t>(got);
    auto is = [&](std::size_t at, const char* text) {
        std::size_t length = std::strlen(text);
        return at + length <= count && std::memcmp(head.data() + at, text, length) == 0;
    };
    if (is(0, "RIFF") || is(0, "RF64") || is(0, "BW64")) return fourCC("WAVE");
    if (is(0, "FORM")) return is(8, "AIFC") ? fourCC("AIFC") : fourCC("AIFF");
    if (is(0, "fLaC")) return fourCC("flac");
    if (is(0, "caff")) return fourCC("caff");
    if (count >= 8 && is(4, "ftyp")) return fourCC("m4af");
    if (is(0, "ID3")) return fourCC("MPG3");
    if (head[0] == 0xFF && head[1] >= 0xE0) return fourCC("MPG3");
    return std::nullopt;
}

DecodeError unreadableReason(const std::filesystem::path& path, std::optional<std::uint32_t> sniffed) {
    if (sniffed) return DecodeError::damaged;
    std::string extension = path.extension().string();
    if (extension.size() <= 1) return DecodeError::notAudio;
    auto type = fileTypeForExtension(extension.substr(1));
    if (!type || type->kind == ContentKind::other) return DecodeError::notAudio;
    return type->openable ? DecodeError::damaged : DecodeError::unsupported;
}

namespace {

using Reader = DecodedAudio (*)(const InputFile&, const DecodeLimits&);

// One reader's attempt; an allocation failure fails the file, not the program.
Expected<DecodedAudio, ReaderFailure> attempt(Reader reader, const InputFile& file, const DecodeLimits& limits) {
    try {
        return reader(file, limits);
    } catch (const ReaderFailure& failure) {
        return failure;
    } catch (const std::bad_alloc&) {
        return ReaderFailure{DecodeError::unreadable, true, ResourceError::outOfMemory()};
    } catch (const std::length_error&) {
        return ReaderFailure{DecodeError::unreadable, true, ResourceError::outOfMemory()};
    }
}

Expected<DecodedAudio, Failure> delivered(DecodedAudio audio) {
    if (audio.channels.empty() || audio.channels.front().empty()) return DecodeError::empty;
    return audio;
}

}  // namespace

Expected<DecodedAudio, Failure> decode(const std::filesystem::path& path, const DecodeLimits& limits) {
    auto opened = InputFile::open(path);
    if (!opened) {
        switch (opened.error()) {
        case InputFile::OpenFailure::missing: return DecodeError::missing;
        case InputFile::OpenFailure::notRegular: return DecodeError::notAudio;
        case InputFile::OpenFailure::unopenable: return unreadableReason(path, std::nullopt);
        }
    }
    const InputFile& file = opened.value();

    ReaderFailure last;
    for (Reader reader : {&decodeWithAudioFile, &decodeWithSniffedType, &decodeWithAssetReader}) {
        auto outcome = attempt(reader, file, limits);
        if (outcome) return delivered(std::move(outcome).value());
        last = outcome.error();
        if (last.resource) return Failure{*last.resource};
        if (last.decisive) return Failure{last.error};
    }
    if (last.error == DecodeError::unreadable) return Failure{unreadableReason(path, sniffType(file))};
    return Failure{last.error};
}

}  // namespace detail

namespace {

// Files of the kernel's own file systems: what they hold is made as they are
// read, and their stated sizes say nothing of it.
bool isSystemFile(int descriptor) {
    struct statfs system {};
    if (::fstatfs(descriptor, &system) != 0) return false;
    switch (static_cast<unsigned long>(system.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case BPF_FS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC: return true;
    default: return false;
    }
}

// The first offset from `from` that the file stores data at: past any hole,
// `end` when only a hole is left. Where the file system cannot tell, `from`.
off_t nextData(int descriptor, off_t from, off_t end) {
    const off_t data = ::lseek(descriptor, from, SEEK_DATA);
    if (data >= 0) return std::min(data, end);
    return errno == ENXIO ? end : from;
}

}  // namespace

Expected<DecodedAudio, Failure> decode(const std::filesystem::path& file) {
    return detail::decode(file, detail::DecodeLimits::forThisMachine());
}

std::optional<std::uint64_t> statedDecodedBytes(const std::filesystem::path& path) {
    auto opened = detail::InputFile::open(path);
    if (!opened) return std::nullopt;
    const detail::InputFile& file = opened.value();
    try {
        auto stated = detail::statedWithAudioFile(file);
        if (!stated || stated->frames == 0) stated = detail::statedWithAssetReader(file);
        if (!stated || stated->frames == 0) return std::nullopt;
        return detail::decodedBytes(detail::credibleFrames(*stated, file.size()), stated->channelCount);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

std::optional<std::string> systemReason(const std::filesystem::path& path) {
    const auto reason = [] { return std::error_code(errno, std::system_category()).message(); };
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return reason();
    std::optional<std::string> refused;
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
        refused = reason();
    } else if (S_ISREG(status.st_mode)) {
        // Only a regular file is read through: a device may never end. Only
        // what the file stores is read: a hole holds nothing to refuse, and a
        // file of the system's own states a size that says nothing of it
        // (/proc/self/pagemap none, /proc/kcore the whole address space), so
        // one block of it is read.
        std::array<char, 1 << 16> block;
        const bool ownOfTheSystem = isSystemFile(descriptor);
        const off_t end = ownOfTheSystem ? static_cast<off_t>(block.size()) : status.st_size;
        for (off_t offset = ownOfTheSystem ? 0 : nextData(descriptor, 0, end); offset < end;) {
            const auto wanted = static_cast<std::size_t>(std::min<off_t>(end - offset, block.size()));
            const ssize_t got = ::pread(descriptor, block.data(), wanted, offset);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                refused = reason();
                break;
            }
            if (got == 0) break;
            offset += got;
            if (!ownOfTheSystem) offset = nextData(descriptor, offset, end);
        }
    }
    ::close(descriptor);
    return refused;
}

std::optional<std::uint32_t> sniffType(const std::filesystem::path& file) {
    auto opened = detail::InputFile::open(file);
    if (!opened) return std::nullopt;
    return detail::sniffType(opened.value());
}

}  // namespace brimtone::AudioDecoder

std::string_view brimtone::rawValue(const AudioDecoder::Failure& failure) {
    return std::visit([](const auto& error) { return rawValue(error); }, failure);
}
