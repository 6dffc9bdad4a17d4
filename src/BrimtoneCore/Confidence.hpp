#pragma once
// How sure a key or tempo reading is: a level decided by how many cross-check
// windows of the file agree with the whole-file reading, and by how strong the
// best rival candidate is.

#include "BrimtoneCore/Json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brimtone {

struct Confidence {
    enum class Level { unsure, medium, high };  // declared by rank: unsure < medium < high

    Level level = Level::unsure;
    std::int64_t agreeing = 0;  // windows whose own reading agrees with the whole file's
    std::int64_t total = 0;     // windows compared; 0 when too short to cut into windows

    // runnerUpRatio: the best rival's strength relative to the winner, 0 (none) to 1 (as strong).
    static Confidence derive(std::int64_t agreeing, std::int64_t of, double runnerUpRatio);

    std::string explanation() const;

    friend bool operator==(const Confidence&, const Confidence&) = default;
};

std::string_view rawValue(Confidence::Level level);
std::optional<Confidence::Level> confidenceLevel(std::string_view rawValue);
std::string_view label(Confidence::Level level);

Json::Value toJson(const Confidence& confidence);
Confidence confidenceFromJson(const Json::Value& value);

}  // namespace brimtone
