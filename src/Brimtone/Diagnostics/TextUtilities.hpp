#pragma once
// Small text operations the diagnostic texts share: UTF-8 in, UTF-8 out.

#include <string>
#include <string_view>
#include <vector>

namespace brimtone {

struct MusicalKey;

// Replaces every occurrence of `what` in `text` by `with`.
std::string replaceAll(std::string_view text, std::string_view what, std::string_view with);

// At most `count` code points of UTF-8 text; never cuts inside a sequence.
std::string prefixCodePoints(std::string_view text, std::size_t count);

std::string joined(const std::vector<std::string>& parts, std::string_view separator);

// `text` without the characters of `set` at either end.
std::string trimmed(std::string_view text, std::string_view set);

// The key's name with its Camelot code: "A minor (8A)".
std::string keyWithCode(const MusicalKey& key);

}  // namespace brimtone
