#pragma once
// The UTF-8 text of the plain C++ layers as Qt text.

#include <QString>

#include <string_view>

namespace brimtone {

inline QString toQString(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

}  // namespace brimtone
