#include "BrimtoneCore/AudioDecoder.hpp"

#include "BrimtoneCore/AudioDecoder/Readers.hpp"

#include <array>
#include <cstring>
#include <new>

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
        return ReaderFailure{DecodeError::unsupported, true};
    } catch (const std::length_error&) {
        return ReaderFailure{DecodeError::unsupported, true};
    }
}

Expected<DecodedAudio, DecodeError> delivered(DecodedAudio audio) {
    if (audio.channels.empty() || audio.channels.front().empty()) return DecodeError::empty;
    return audio;
}

}  // namespace

Expected<DecodedAudio, DecodeError> decode(const std::filesystem::path& path, const DecodeLimits& limits) {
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
        if (last.decisive) return last.error;
    }
    if (last.error == DecodeError::unreadable) return unreadableReason(path, sniffType(file));
    return last.error;
}

}  // namespace detail

Expected<DecodedAudio, DecodeError> decode(const std::filesystem::path& file) {
    return detail::decode(file, detail::DecodeLimits::forThisMachine());
}

std::optional<std::uint32_t> sniffType(const std::filesystem::path& file) {
    auto opened = detail::InputFile::open(file);
    if (!opened) return std::nullopt;
    return detail::sniffType(opened.value());
}

}  // namespace brimtone::AudioDecoder
