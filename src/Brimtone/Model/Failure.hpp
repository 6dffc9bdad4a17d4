#pragma once
// Why the analysis of a file failed: a headline and an explanation for the
// user, and whether the failure is worth a report (a file that explains its
// own failure, such as a copy-protected one, is not).

#include "BrimtoneCore/AudioDecoder.hpp"
#include "BrimtoneCore/DecodeError.hpp"
#include "BrimtoneCore/ResourceError.hpp"

#include <exception>
#include <optional>
#include <string>

namespace brimtone {

struct Failure {
    std::string reason;
    std::string detail;
    bool worthReporting = true;

    // An error that may carry its own user texts; `genericDescription` is what
    // every error can say of itself and stands in for a missing suggestion.
    static Failure from(const std::optional<std::string>& description, const std::optional<std::string>& suggestion,
                        const std::string& genericDescription);
    static Failure from(DecodeError error);
    // Not enough memory on this computer: its own texts, and a report may help.
    static Failure from(const ResourceError& error);
    static Failure from(const AudioDecoder::Failure& error);
    // Any other error: it carries no user texts, so it reads as unreadable.
    static Failure from(const std::exception& error);

    friend bool operator==(const Failure&, const Failure&) = default;
};

}  // namespace brimtone
