/*
 * Maps each DecodeError to its stored raw value and to the description and suggestion shown to the
 * user, all from one table indexed by the enum's numeric value. decodeError searches the same
 * table to turn stored text back into a case.
 */
#include "BrimtoneCore/DecodeError.hpp"

#include <array>

namespace brimtone {

namespace {

// One row per case. error lets decodeError return the case it matched, and the three texts serve
// the accessors.
struct ErrorTexts {
    DecodeError error;
    std::string_view rawValue;
    std::string_view description;
    std::string_view suggestion;
};

constexpr std::string_view readsText =
    "Brimtone reads WAV, AIFF, MP3, AAC/M4A, ALAC, FLAC, CAF and the sound in video files.";

// In declared order, so that a case's texts sit at its own index.
constexpr std::array<ErrorTexts, 8> errorTexts{{
    {DecodeError::unreadable, "unreadable", "Not an audio file", readsText},
    {DecodeError::notAudio, "notAudio", "Not an audio file", readsText},
    {DecodeError::unsupported, "unsupported", "Format not supported",
     "It\u2019s audio, but in a format this computer can\u2019t decode. Brimtone reads WAV, AIFF, MP3, "
     "AAC/M4A, ALAC, FLAC, CAF and the sound in video files."},
    {DecodeError::damaged, "damaged", "Damaged",
     "It looks like audio, but it couldn\u2019t be decoded. It may be incomplete, or only partly downloaded."},
    {DecodeError::protectedContent, "protected", "Protected by DRM",
     "It\u2019s copy-protected, so no app can read its sound. Songs bought from the iTunes Store before 2009 often are."},
    {DecodeError::noAudioTrack, "noAudioTrack", "No audio track", "This video has no sound to analyse."},
    {DecodeError::empty, "empty", "No audio in this file", "The file is there, but it holds no sound."},
    {DecodeError::missing, "missing", "File not found", "It was moved, renamed or deleted since it was added."},
}};

// The case's value is used as the index, so the array's order must match the enum's declaration. A
// reordered enum would return another case's texts.
const ErrorTexts& textsOf(DecodeError error) { return errorTexts[static_cast<std::size_t>(error)]; }

}  // namespace

std::string_view rawValue(DecodeError error) { return textsOf(error).rawValue; }

// A linear search over the eight rows. Text matching no raw value, such as "protectedContent",
// gives nullopt.
std::optional<DecodeError> decodeError(std::string_view rawValue) {
    for (const auto& texts : errorTexts)
        if (texts.rawValue == rawValue) return texts.error;
    return std::nullopt;
}

std::string_view description(DecodeError error) { return textsOf(error).description; }

std::string_view recoverySuggestion(DecodeError error) { return textsOf(error).suggestion; }

}  // namespace brimtone
