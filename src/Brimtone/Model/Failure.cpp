/*
 * Builds the user-facing Failure for each kind of error an analysis can meet. Every overload
 * funnels into the first one. That one fills a missing description with a fixed headline and a
 * missing suggestion with the error's generic text.
 */
#include "Brimtone/Model/Failure.hpp"

namespace brimtone {

namespace {
constexpr char couldNotBeRead[] = "Couldn\u2019t be read";
}

Failure Failure::from(const std::optional<std::string>& description, const std::optional<std::string>& suggestion,
                      const std::string& genericDescription) {
    // worthReporting is always true here; only the DecodeError overload lowers it.
    return Failure{description.value_or(couldNotBeRead), suggestion.value_or(genericDescription), true};
}

Failure Failure::from(DecodeError error) {
    // Both texts are always supplied here, so the empty generic description is never used.
    Failure failure = from(std::string(description(error)), std::string(recoverySuggestion(error)), {});
    // These the file explains itself: a report would tell us nothing new.
    failure.worthReporting =
        error != DecodeError::protectedContent && error != DecodeError::noAudioTrack && error != DecodeError::empty;
    return failure;
}

Failure Failure::from(const ResourceError& error) { return from(description(error), recoverySuggestion(error), {}); }

Failure Failure::from(const AudioDecoder::Failure& error) {
    // std::visit calls whichever overload matches the alternative the decoder failure holds.
    return std::visit([](const auto& failure) { return from(failure); }, error);
}

// The exception's what() becomes the detail, and the reason falls back to the fixed "couldn't be
// read" headline.
Failure Failure::from(const std::exception& error) { return from(std::nullopt, std::nullopt, error.what()); }

}  // namespace brimtone
