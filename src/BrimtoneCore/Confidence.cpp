/*
 * Rates how far a key or tempo reading can be trusted, and converts its level to and from stored
 * text, a display label and JSON. derive picks the level, and rawValue and confidenceLevel are the
 * inverse pair that toJson and confidenceFromJson rely on.
 */
#include "BrimtoneCore/Confidence.hpp"

namespace brimtone {

namespace {
constexpr double highShare = 0.75;
constexpr double mediumShare = 0.5;
constexpr double highRivalBound = 0.9;       // strict: a rival at 0.9 already spoils "high"
constexpr double uncheckedRivalBound = 0.6;  // with nothing to cross-check
}  // namespace

// A negative window count leaves the level unsure. In derive(6, 8, 0.95) the share is 0.75, enough
// for high, but the rival at 0.95 drops it to medium.
Confidence Confidence::derive(std::int64_t agreeing, std::int64_t of, double runnerUpRatio) {
    Level level = Level::unsure;
    if (of > 0) {
        double share = static_cast<double>(agreeing) / static_cast<double>(of);
        if (share >= highShare && runnerUpRatio < highRivalBound) level = Level::high;
        else if (share >= mediumShare) level = Level::medium;
    } else if (of == 0) {
        // A reading that could not be cross-checked is never high.
        level = runnerUpRatio < uncheckedRivalBound ? Level::medium : Level::unsure;
    }
    return Confidence{level, agreeing, of};
}

std::string Confidence::explanation() const {
    // Zero windows, or a negative total, gives the short-file text instead of "0 of 0".
    if (total < 1) return "Too short to cross-check";
    return std::to_string(agreeing) + " of " + std::to_string(total) + " sections agree";
}

std::string_view rawValue(Confidence::Level level) {
    switch (level) {
    case Confidence::Level::high: return "high";
    case Confidence::Level::medium: return "medium";
    case Confidence::Level::unsure: return "unsure";
    }
    // Reached only for a value outside the three declared cases, which falls back to the lowest
    // level.
    return "unsure";
}

std::optional<Confidence::Level> confidenceLevel(std::string_view raw) {
    for (auto level : {Confidence::Level::high, Confidence::Level::medium, Confidence::Level::unsure})
        if (rawValue(level) == raw) return level;
    return std::nullopt;
}

std::string_view label(Confidence::Level level) {
    switch (level) {
    case Confidence::Level::high: return "High";
    case Confidence::Level::medium: return "Medium";
    case Confidence::Level::unsure: return "Unsure";
    }
    return "Unsure";
}

Json::Value toJson(const Confidence& confidence) {
    return {{"level", rawValue(confidence.level)}, {"agreeing", confidence.agreeing}, {"total", confidence.total}};
}

// An unknown level text throws rather than defaulting. agreeing and total are taken as read, with
// no check of one against the other.
Confidence confidenceFromJson(const Json::Value& value) {
    auto level = confidenceLevel(Json::readString(Json::required(value, "level")));
    if (!level) throw Json::DecodeFailure("unknown confidence level");
    return Confidence{*level, Json::readInteger(Json::required(value, "agreeing")),
                      Json::readInteger(Json::required(value, "total"))};
}

}  // namespace brimtone
