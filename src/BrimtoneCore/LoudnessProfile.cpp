/*
 * Converts a LoudnessProfile to and from a JSON object and derives its loudness range. The writer
 * and the reader use the same six keys, so a profile written by toJson reads back through
 * loudnessProfileFromJson. The five scalar readings pass through the optional helpers, while the
 * short-term curve is always written and its key is required on reading.
 */
#include "BrimtoneCore/LoudnessProfile.hpp"

namespace brimtone {

std::optional<double> LoudnessProfile::range() const {
    if (!rangeLow || !rangeHigh) return std::nullopt;
    // Example: rangeLow −20.5 and rangeHigh −12.0 give 8.5 LU; with either bound absent the result
    // is absent rather than 0.
    return *rangeHigh - *rangeLow;
}

namespace {
Json::Value encodeDouble(double value) { return Json::number(value); }
}  // namespace

Json::Value toJson(const LoudnessProfile& profile) {
    Json::Value object = Json::Value::object();
    Json::putOptional(object, "integrated", profile.integrated, encodeDouble);
    Json::putOptional(object, "rangeLow", profile.rangeLow, encodeDouble);
    Json::putOptional(object, "rangeHigh", profile.rangeHigh, encodeDouble);
    Json::putOptional(object, "momentaryMax", profile.momentaryMax, encodeDouble);
    Json::putOptional(object, "shortTermMax", profile.shortTermMax, encodeDouble);
    object["shortTerm"] = Json::numbers(profile.shortTerm);
    return object;
}

LoudnessProfile loudnessProfileFromJson(const Json::Value& value) {
    LoudnessProfile profile;
    profile.integrated = Json::readOptional<double>(value, "integrated", Json::readDouble);
    profile.rangeLow = Json::readOptional<double>(value, "rangeLow", Json::readDouble);
    profile.rangeHigh = Json::readOptional<double>(value, "rangeHigh", Json::readDouble);
    profile.momentaryMax = Json::readOptional<double>(value, "momentaryMax", Json::readDouble);
    profile.shortTermMax = Json::readOptional<double>(value, "shortTermMax", Json::readDouble);
    profile.shortTerm = Json::readFloats(Json::required(value, "shortTerm"));
    return profile;
}

}  // namespace brimtone
