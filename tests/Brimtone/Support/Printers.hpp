#pragma once
// Readable gtest output for the Qt and update types that tests compare.

#include "Brimtone/Updates/ReleaseNotes.hpp"

#include <QString>

#include <ostream>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace brimtone {

inline void PrintTo(const ReleaseNotes::Change& change, std::ostream* out) {
    *out << "{" << change.id << ", " << change.symbol.toStdString() << ", "
         << (change.title ? '"' + change.title->toStdString() + '"' : std::string("no title")) << ", \""
         << change.text.toStdString() << "\"}";
}

}  // namespace brimtone
