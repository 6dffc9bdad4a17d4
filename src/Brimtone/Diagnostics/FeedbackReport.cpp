/*
 * Turns a FeedbackForm into what is sent. canSend decides whether a form may be sent, headline
 * writes the opening line for each kind, and details assembles the device, reading, crash and
 * unreadable-file sections. whatsSent joins these into the preview, and reportBody puts the same
 * headline and details into a JSON object. Every step re-parses the typed tempo through
 * validRightTempo, so the preview and the body apply one rule. rawValue gives fixed strings for
 * the enums' wire values, and label gives readable text.
 */
#include "Brimtone/Diagnostics/FeedbackReport.hpp"

#include "Brimtone/Diagnostics/TextUtilities.hpp"

#include "BrimtoneCore/Analyzer.hpp"
#include "BrimtoneCore/ResultFormatting.hpp"

#include <nlohmann/json.hpp>

#include <charconv>

namespace brimtone {

// Every enumerator is handled; the trailing return covers a value outside the enum.
std::string_view rawValue(FeedbackKind kind) {
    switch (kind) {
    case FeedbackKind::reading: return "reading";
    case FeedbackKind::problem: return "problem";
    case FeedbackKind::idea: return "idea";
    }
    return "problem";
}

std::string_view rawValue(ReadingSource source) {
    switch (source) {
    case ReadingSource::ear: return "ear";
    case ReadingSource::project: return "project";
    case ReadingSource::published: return "published";
    case ReadingSource::unsure: return "unsure";
    }
    return "ear";
}

std::string_view label(ReadingSource source) {
    switch (source) {
    case ReadingSource::ear: return "Checked by ear";
    case ReadingSource::project: return "From the project or the producer";
    case ReadingSource::published: return "From a store or a database";
    case ReadingSource::unsure: return "Not sure";
    }
    return "Not sure";
}

namespace Feedback {

namespace {

// Changes only ASCII capitals, so the bytes of multi-byte UTF-8 characters pass unchanged.
std::string lowercasedASCII(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Empty parts are skipped, so no separators double up: {"a", "", "b"} joined with "\n\n" gives
// "a\n\nb".
std::string joinedNonEmpty(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (const std::string& part : parts) {
        if (part.empty()) continue;
        if (!out.empty()) out.append(separator);
        out.append(part);
    }
    return out;
}

}  // namespace

// Full whitespace, including vertical tab and form feed, is trimmed from the message; only spaces
// and tabs are trimmed from single-line fields.
std::string trimmedWhiteSpace(std::string_view text) { return trimmed(text, " \t\n\r\v\f"); }
std::string trimmedBlanks(std::string_view text) { return trimmed(text, " \t"); }

// A comma is accepted as the decimal mark and a leading "+" is stripped, so "+120,5" gives 120.5.
// from_chars must consume every character, so "120 BPM" fails. The negated range test also rejects
// NaN, because every comparison with NaN is false.
std::optional<double> validRightTempo(std::string_view typed) {
    std::string text = trimmedBlanks(typed);
    for (char& c : text)
        if (c == ',') c = '.';
    std::string_view digits = text;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    if (!(value >= lowestRightTempo && value <= highestRightTempo)) return std::nullopt;
    return value;
}

// A reading needs a stored result, and a typed tempo that does not parse blocks sending even when
// a key or text is given. A problem needs text or an attached crash; an idea needs text.
bool canSend(const FeedbackForm& form) {
    const bool hasText = !trimmedWhiteSpace(form.text).empty();
    switch (form.kind) {
    case FeedbackKind::reading: {
        if (!form.track || !form.track->stored) return false;
        const auto tempo = validRightTempo(form.rightTempo);
        if (!form.rightTempo.empty() && !tempo) return false;
        return form.rightKey || tempo || hasText;
    }
    case FeedbackKind::problem: return hasText || (form.attachCrash && form.crash);
    case FeedbackKind::idea: return hasText;
    }
    return false;
}

// Readings use result(), so the found tempo appears with the file's factor applied. Without a
// track or a stored result, only the message is returned.
std::string headline(const FeedbackForm& form) {
    const std::string message = trimmedWhiteSpace(form.text);
    switch (form.kind) {
    case FeedbackKind::reading: {
        const auto result = form.track ? form.track->result() : std::nullopt;
        if (!result) return message;
        const std::string foundKey = result->key
                                         ? result->key->key.name() + " (" + result->key->key.camelot().description() +
                                               ", " + std::string(label(result->key->confidence.level)) + ")"
                                         : std::string("no key");
        const std::string foundTempo = result->tempo ? ResultFormatting::bpm(result->tempo->bpm) + " BPM (" +
                                                           std::string(label(result->tempo->confidence.level)) + ")"
                                                     : std::string("no tempo");
        const std::string rightKey = form.rightKey ? keyWithCode(*form.rightKey) : std::string("key right");
        const auto tempo = validRightTempo(form.rightTempo);
        const std::string rightTempo = tempo ? ResultFormatting::bpm(*tempo) + " BPM" : std::string("tempo right");
        // form.track is known to be set here, because a result was found through it.
        std::string line = "Wrong reading: " + form.track->url.filename().string() + " · Brimtone: " + foundKey + ", " +
                           foundTempo + " · Right: " + rightKey + ", " + rightTempo + " (" +
                           lowercasedASCII(label(form.source)) + ")";
        if (!message.empty()) line += "\n\n" + message;
        return line;
    }
    case FeedbackKind::problem:
        // The crash becomes the headline only when no text was typed; otherwise its summary
        // appears in details alone.
        if (message.empty() && form.attachCrash && form.crash)
            return "Crash: " + form.crash->headline() + " · " + form.crash->reason;
        return "Problem: " + message;
    case FeedbackKind::idea: return "Idea: " + message;
    }
    return message;
}

// The device section comes first, and only when includeDetails is set. For a problem, the crash
// summary comes before the list of unreadable files.
std::string details(const FeedbackForm& form, const FeedbackContext& context) {
    std::vector<std::string> sections;
    if (form.includeDetails) {
        std::string device = context.versionLine + "\nComputer: " + context.machineLine +
                             "\nEngine: " + std::to_string(Analyzer::version);
        if (context.timings) device += "\nRecent analyses: " + *context.timings;
        sections.push_back(device);
    }
    switch (form.kind) {
    case FeedbackKind::reading:
        if (form.track) sections.push_back("Reading\n" + Diagnostics::reading(*form.track));
        break;
    case FeedbackKind::problem:
        if (form.attachCrash && form.crash) sections.push_back(form.crash->summary);
        if (form.includeUnreadable && !form.unreadable.empty()) {
            std::string files = "Files Brimtone couldn’t read";
            for (const std::string& line : form.unreadable) files += "\n" + line;
            sections.push_back(files);
        }
        break;
    case FeedbackKind::idea: break;
    }
    return joinedNonEmpty(sections, "\n\n");
}

// The preview: headline, email line and details separated by blank lines, leaving out any that are
// empty.
std::string whatsSent(const FeedbackForm& form, const FeedbackContext& context) {
    return joinedNonEmpty(
        {headline(form), form.email.empty() ? std::string() : "Email: " + form.email, details(form, context)}, "\n\n");
}

// ordered_json keeps keys in insertion order: kind, text and version, then email when it is not
// only blanks, and log when details is not empty.
std::string reportBody(const FeedbackForm& form, const FeedbackContext& context) {
    using Json = nlohmann::ordered_json;
    Json report;
    report["kind"] = rawValue(form.kind);
    report["text"] = headline(form);
    report["version"] = context.version;
    if (std::string email = trimmedBlanks(form.email); !email.empty()) report["email"] = email;
    if (std::string log = details(form, context); !log.empty()) report["log"] = log;
    // The reading object exists only for readings with a stored result. The key and bpm fields are
    // omitted when nothing was found.
    if (form.kind == FeedbackKind::reading && form.track && form.track->stored) {
        // The stored reading, as analysed: the file's tempo factor is not applied.
        const AnalysisResult& result = *form.track->stored;
        Json reading;
        reading["file"] = form.track->url.filename().string();
        reading["engine"] = Analyzer::version;
        if (result.key) reading["key"] = result.key->key.name();
        if (result.tempo) reading["bpm"] = result.tempo->bpm;
        if (form.rightKey) reading["rightKey"] = form.rightKey->name();
        if (auto tempo = validRightTempo(form.rightTempo)) reading["rightBPM"] = *tempo;
        reading["source"] = rawValue(form.source);
        report["reading"] = reading;
    }
    // A Linux file name may hold bytes that are not UTF-8: they are replaced, never thrown on.
    return report.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace Feedback

}  // namespace brimtone
