#pragma once
// Why a file could not be decoded, with the texts shown to the user.

#include <optional>
#include <string_view>

namespace brimtone {

enum class DecodeError {
    unreadable,  // the readers' internal verdict; decode() refines it before a caller sees it
    notAudio,
    unsupported,
    damaged,
    protectedContent,  // raw value "protected"
    noAudioTrack,
    empty,
    missing,
};

std::string_view rawValue(DecodeError error);
std::optional<DecodeError> decodeError(std::string_view rawValue);
std::string_view description(DecodeError error);
std::string_view recoverySuggestion(DecodeError error);

}  // namespace brimtone
