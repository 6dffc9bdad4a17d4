#include "BrimtoneCore/Json.hpp"

#include <charconv>
#include <cmath>
#include <limits>

namespace brimtone::Json {

Value number(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    return value;
}

Value number(float value) {
    if (!std::isfinite(value)) return number(static_cast<double>(value));
    // Carry the float's shortest decimal over into the double, so that the
    // writer prints "0.1" and not the binary expansion of 0.1f.
    char text[32];
    auto written = std::to_chars(text, text + sizeof text, value);
    double widened = 0;
    std::from_chars(text, written.ptr, widened);
    return widened;
}

Value numbers(const std::vector<float>& values) {
    Value array = Value::array();
    array.get_ref<Value::array_t&>().reserve(values.size());
    for (float value : values) array.push_back(number(value));
    return array;
}

double readDouble(const Value& value) {
    if (value.is_number()) return value.get<double>();
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        if (text == "inf") return std::numeric_limits<double>::infinity();
        if (text == "-inf") return -std::numeric_limits<double>::infinity();
        if (text == "nan") return std::numeric_limits<double>::quiet_NaN();
    }
    throw DecodeFailure("expected a number");
}

double readPlainDouble(const Value& value) {
    if (!value.is_number()) throw DecodeFailure("expected a number");
    return value.get<double>();
}

std::vector<float> readFloats(const Value& value) {
    if (!value.is_array()) throw DecodeFailure("expected an array of numbers");
    std::vector<float> result;
    result.reserve(value.size());
    for (const Value& element : value) result.push_back(static_cast<float>(readDouble(element)));
    return result;
}

long long readInteger(const Value& value) {
    if (value.is_number_integer()) return value.get<long long>();
    if (value.is_number_float()) {
        double number = value.get<double>();
        if (std::trunc(number) == number && std::abs(number) < 9.0e15) return static_cast<long long>(number);
    }
    throw DecodeFailure("expected an integer");
}

std::string readString(const Value& value) {
    if (!value.is_string()) throw DecodeFailure("expected a string");
    return value.get<std::string>();
}

bool readBool(const Value& value) {
    if (!value.is_boolean()) throw DecodeFailure("expected true or false");
    return value.get<bool>();
}

const Value& required(const Value& object, std::string_view key) {
    if (!object.is_object()) throw DecodeFailure("expected an object");
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) throw DecodeFailure("missing key \"" + std::string(key) + "\"");
    return *found;
}

const Value* optional(const Value& object, std::string_view key) {
    if (!object.is_object()) throw DecodeFailure("expected an object");
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) return nullptr;
    return &*found;
}

}  // namespace brimtone::Json
