/*
 * Implements the key and Camelot value types. The constructors reduce tonic and number into range,
 * names come from two spelling tables chosen by mode, and Camelot numbers follow the relative
 * major around the circle of fifths. JSON encoding and decoding check ranges before building a
 * value. camelot() and CamelotCode::key() undo each other.
 */
#include "BrimtoneCore/Key/MusicalKey.hpp"

namespace brimtone {

namespace {

constexpr int pitchClasses = 12;

int reduced(int value, int modulus) {
    // C++ % keeps the sign of the dividend, so −1 % 12 is −1, which is lifted to 11.
    int remainder = value % modulus;
    return remainder < 0 ? remainder + modulus : remainder;
}

// Spelled the way each mode is usually written: the tables differ only at
// pitch classes 1 (D♭ / C♯) and 8 (A♭ / G♯).
constexpr std::array<std::string_view, pitchClasses> majorTonicNames{
    "C", "D\u266D", "D", "E\u266D", "E", "F", "F\u266F", "G", "A\u266D", "A", "B\u266D", "B"};
constexpr std::array<std::string_view, pitchClasses> minorTonicNames{
    "C", "C\u266F", "D", "E\u266D", "E", "F", "F\u266F", "G", "G\u266F", "A", "B\u266D", "B"};

}  // namespace

std::string_view rawValue(Mode mode) { return mode == Mode::major ? "major" : "minor"; }

std::optional<Mode> modeFromRawValue(std::string_view raw) {
    // The match is exact and case-sensitive; any other text gives nullopt.
    for (Mode mode : allModes)
        if (rawValue(mode) == raw) return mode;
    return std::nullopt;
}

MusicalKey::MusicalKey(int tonic_, Mode mode_) : tonic(reduced(tonic_, pitchClasses)), mode(mode_) {}

std::string MusicalKey::tonicName() const {
    const auto& names = mode == Mode::major ? majorTonicNames : minorTonicNames;
    // tonic is a public field that can be assigned without the constructor, so it is reduced again
    // before it indexes the table.
    return std::string(names[static_cast<std::size_t>(reduced(tonic, pitchClasses))]);
}

std::string MusicalKey::name() const { return tonicName() + " " + std::string(rawValue(mode)); }

std::string MusicalKey::shortName() const { return mode == Mode::major ? tonicName() : tonicName() + "m"; }

CamelotCode MusicalKey::camelot() const {
    // A minor key's relative major lies 3 semitones above it, so both rings share the same number.
    int relativeMajor = mode == Mode::major ? tonic : reduced(tonic + 3, pitchClasses);
    // Multiplying by 7 steps around the circle of fifths, and +7 places C major at 8. For G major
    // (7): 49 + 7 = 56, 56 mod 12 = 8, plus 1 gives 9, so 9B.
    int number = reduced(7 * relativeMajor + 7, pitchClasses) + 1;
    return CamelotCode(number, mode == Mode::major ? CamelotCode::Letter::b : CamelotCode::Letter::a);
}

MusicalKey MusicalKey::relative() const {
    // The constructor reduces the sums, so C major gives A minor (9) and A minor gives C major (12
    // becomes 0).
    return mode == Mode::minor ? MusicalKey(tonic + 3, Mode::major) : MusicalKey(tonic + 9, Mode::minor);
}

const std::array<MusicalKey, 24>& MusicalKey::all() {
    // The static is built once, on the first call. Entries 0...11 are majors and 12...23 are
    // minors, each with tonic i % 12.
    static const std::array<MusicalKey, 24> keys = [] {
        std::array<MusicalKey, 24> made;
        for (int i = 0; i < 24; ++i)
            made[static_cast<std::size_t>(i)] = MusicalKey(i % 12, i < 12 ? Mode::major : Mode::minor);
        return made;
    }();
    return keys;
}

CamelotCode::CamelotCode(int number_, Letter letter_)
    : number(reduced(number_ - 1, pitchClasses) + 1), letter(letter_) {}

std::string CamelotCode::description() const { return std::to_string(number) + std::string(rawValue(letter)); }

MusicalKey CamelotCode::key() const {
    // 7 × 7 = 49 ≡ 1 mod 12, so multiplying by 7 inverts camelot(). For 9: 7 × 1 = 7 gives G major
    // as 9B, and 7 + 9 = 16, reduced to 4, gives E minor as 9A.
    int e = reduced(7 * (number - 8), pitchClasses);
    return letter == Letter::b ? MusicalKey(e, Mode::major) : MusicalKey(e + 9, Mode::minor);
}

std::array<CamelotCode, 3> CamelotCode::compatible() const {
    // The constructor wraps the steps, so 1 steps down to 12 and 12 steps up to 1.
    return {CamelotCode(number - 1, letter), CamelotCode(number + 1, letter),
            CamelotCode(number, letter == Letter::a ? Letter::b : Letter::a)};
}

std::string_view rawValue(CamelotCode::Letter letter) { return letter == CamelotCode::Letter::a ? "A" : "B"; }

std::optional<CamelotCode::Letter> letterFromRawValue(std::string_view raw) {
    for (auto letter : {CamelotCode::Letter::a, CamelotCode::Letter::b})
        if (rawValue(letter) == raw) return letter;
    return std::nullopt;
}

Json::Value toJson(const MusicalKey& key) { return {{"tonic", key.tonic}, {"mode", rawValue(key.mode)}}; }

MusicalKey musicalKeyFromJson(const Json::Value& value) {
    long long tonic = Json::readInteger(Json::required(value, "tonic"));
    // The range is checked here because the constructor would silently reduce an out-of-range
    // stored value instead of rejecting it.
    if (tonic < 0 || tonic >= pitchClasses) throw Json::DecodeFailure("tonic outside 0...11");
    auto mode = modeFromRawValue(Json::readString(Json::required(value, "mode")));
    if (!mode) throw Json::DecodeFailure("unknown mode");
    return MusicalKey(static_cast<int>(tonic), *mode);
}

Json::Value toJson(const CamelotCode& code) { return {{"number", code.number}, {"letter", rawValue(code.letter)}}; }

CamelotCode camelotCodeFromJson(const Json::Value& value) {
    long long number = Json::readInteger(Json::required(value, "number"));
    // Checked for the same reason: the constructor would wrap 13 to 1 rather than fail.
    if (number < 1 || number > pitchClasses) throw Json::DecodeFailure("Camelot number outside 1...12");
    auto letter = letterFromRawValue(Json::readString(Json::required(value, "letter")));
    if (!letter) throw Json::DecodeFailure("unknown Camelot letter");
    return CamelotCode(static_cast<int>(number), *letter);
}

}  // namespace brimtone
