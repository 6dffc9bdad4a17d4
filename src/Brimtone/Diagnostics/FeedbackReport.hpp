#pragma once
// Everything a feedback report is composed of: the form the feedback sheet
// edits, the headline, the attached details, the preview of what is sent and
// the JSON posted to the update service. Pure functions of the form, so that
// what the preview shows and what is posted come from one place.

#include "Brimtone/Diagnostics/CrashReport.hpp"
#include "Brimtone/Diagnostics/Diagnostics.hpp"
#include "BrimtoneCore/Key/MusicalKey.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brimtone {

enum class FeedbackKind { reading, problem, idea };
inline constexpr std::array<FeedbackKind, 3> allFeedbackKinds{FeedbackKind::reading, FeedbackKind::problem,
                                                              FeedbackKind::idea};
std::string_view rawValue(FeedbackKind kind);

// How the user knows the right reading.
enum class ReadingSource { ear, project, published, unsure };
inline constexpr std::array<ReadingSource, 4> allReadingSources{ReadingSource::ear, ReadingSource::project,
                                                                ReadingSource::published, ReadingSource::unsure};
std::string_view rawValue(ReadingSource source);
std::string_view label(ReadingSource source);

// The sheet's fields that go into a report.
struct FeedbackForm {
    FeedbackKind kind = FeedbackKind::problem;
    std::string text;
    std::string email;
    bool includeDetails = true;
    std::optional<TrackFacts> track;
    std::optional<MusicalKey> rightKey;  // none: the detected key is right
    std::string rightTempo;              // as typed
    ReadingSource source = ReadingSource::ear;
    std::optional<CrashReport> crash;
    bool attachCrash = false;
    std::vector<std::string> unreadable;
    bool includeUnreadable = true;
};

// What the report says of this copy of the application and this computer.
struct FeedbackContext {
    std::string version;      // the short version
    std::string versionLine;  // product, version, build and system in one line
    std::string machineLine;
    std::optional<std::string> timings;  // of the listed files, when any finished
};

namespace Feedback {

inline constexpr double lowestRightTempo = 20;    // BPM
inline constexpr double highestRightTempo = 400;  // BPM

// The typed tempo, blanks trimmed and a decimal comma allowed, within 20...400 BPM.
std::optional<double> validRightTempo(std::string_view typed);
std::string trimmedWhiteSpace(std::string_view text);  // spaces, tabs, line breaks
std::string trimmedBlanks(std::string_view text);      // spaces and tabs

bool canSend(const FeedbackForm& form);
std::string headline(const FeedbackForm& form);
std::string details(const FeedbackForm& form, const FeedbackContext& context);
std::string whatsSent(const FeedbackForm& form, const FeedbackContext& context);
// The JSON body of the report, members in their fixed order, absent ones left out.
std::string reportBody(const FeedbackForm& form, const FeedbackContext& context);

}  // namespace Feedback

}  // namespace brimtone
