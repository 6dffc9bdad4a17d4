#pragma once
// Turns an audio or video file into DecodedAudio at the file's own rate, or
// into the DecodeError that says why not.

#include "BrimtoneCore/DecodeError.hpp"
#include "BrimtoneCore/DecodedAudio.hpp"
#include "BrimtoneCore/Expected.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace brimtone::AudioDecoder {

// Never ends in DecodeError::unreadable. Safe to call from several threads at once.
Expected<DecodedAudio, DecodeError> decode(const std::filesystem::path& file);

// The container named by the file's first bytes: fourCC("WAVE"), "AIFF",
// "AIFC", "flac", "caff", "m4af" or "MPG3"; absent when none matches.
std::optional<std::uint32_t> sniffType(const std::filesystem::path& file);

// What the type registry says of a file-name extension (without the dot, any
// letter case): whether its type is audio or audio with video; absent when the
// registry knows no type for it.
std::optional<bool> isAudioExtension(std::string_view extension);

}  // namespace brimtone::AudioDecoder
