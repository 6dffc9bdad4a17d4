#pragma once
// The vocabulary of every key reading: mode, key with its spelled names, and
// the Camelot code DJs mix by. Every mapping here is fixed: all callers show,
// sort and store keys through these functions and must agree.

#include "BrimtoneCore/Json.hpp"

#include <array>
#include <compare>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace brimtone {

enum class Mode { major, minor };

inline constexpr std::array<Mode, 2> allModes{Mode::major, Mode::minor};
std::string_view rawValue(Mode mode);
std::optional<Mode> modeFromRawValue(std::string_view rawValue);

struct CamelotCode;

struct MusicalKey {
    int tonic = 0;  // pitch class of the home note, semitones above C (0...11)
    Mode mode = Mode::major;

    MusicalKey() = default;
    // Reduces the tonic into 0...11 (13 is 1, -1 is 11).
    MusicalKey(int tonic, Mode mode);

    std::string tonicName() const;  // "D♭" in major, "C♯" in minor on pitch class 1
    std::string name() const;       // "C♯ minor"
    std::string shortName() const;  // "E♭", "G♯m"
    CamelotCode camelot() const;
    MusicalKey relative() const;  // same notes, other mode

    // The 12 majors from C, then the 12 minors from C: the estimator's candidate
    // order, which also settles its ties.
    static const std::array<MusicalKey, 24>& all();

    friend bool operator==(const MusicalKey&, const MusicalKey&) = default;
};

struct CamelotCode {
    enum class Letter { a, b };  // A = minor ring, B = major ring; A sorts first

    int number = 1;  // 1...12
    Letter letter = Letter::a;

    CamelotCode() = default;
    // Reduces the number into 1...12 (0 is 12, 13 is 1).
    CamelotCode(int number, Letter letter);

    std::string description() const;  // "8B"
    MusicalKey key() const;
    // One step down the wheel, one step up, then the other ring.
    std::array<CamelotCode, 3> compatible() const;

    friend bool operator==(const CamelotCode&, const CamelotCode&) = default;
    friend auto operator<=>(const CamelotCode&, const CamelotCode&) = default;
};

std::string_view rawValue(CamelotCode::Letter letter);
std::optional<CamelotCode::Letter> letterFromRawValue(std::string_view rawValue);

Json::Value toJson(const MusicalKey& key);
// Throws Json::DecodeFailure for a tonic outside 0...11 or an unknown mode, so
// that a stored key never indexes the name tables out of range.
MusicalKey musicalKeyFromJson(const Json::Value& value);

Json::Value toJson(const CamelotCode& code);
CamelotCode camelotCodeFromJson(const Json::Value& value);

}  // namespace brimtone

template <>
struct std::hash<brimtone::MusicalKey> {
    std::size_t operator()(const brimtone::MusicalKey& key) const noexcept {
        return static_cast<std::size_t>(key.tonic) * 2 + static_cast<std::size_t>(key.mode);
    }
};

template <>
struct std::hash<brimtone::CamelotCode> {
    std::size_t operator()(const brimtone::CamelotCode& code) const noexcept {
        return static_cast<std::size_t>(code.number) * 2 + static_cast<std::size_t>(code.letter);
    }
};
