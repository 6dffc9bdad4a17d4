#pragma once
// Standard base64 (RFC 4648: "+" and "/", "=" fill, no line breaks), the form
// stored records use for byte data.

#include <optional>
#include <string>
#include <string_view>

namespace brimtone::Base64 {

std::string encode(std::string_view bytes);
// None for text that is not strict base64: a character outside the alphabet,
// a length that is not a multiple of four, fill anywhere but at the end, or
// fill bits that are not zero.
std::optional<std::string> decode(std::string_view text);

}  // namespace brimtone::Base64
