/*
 * Reads the C library's version text into a three-part version and prints it back, leaving out the
 * patch part when it is zero.
 */
#include "Brimtone/Plugins/SystemVersion.hpp"

#include <gnu/libc-version.h>

#include <QStringList>

#include <optional>
#include <vector>

namespace brimtone {

SystemVersion SystemVersion::current() {
    // When the text yields no number at all, the result is 0.0.0.
    return parse(QString::fromLatin1(gnu_get_libc_version())).value_or(SystemVersion{});
}

std::optional<SystemVersion> SystemVersion::parse(const QString& dotted) {
    std::vector<int> numbers;
    for (const QString& piece : dotted.split(u'.', Qt::SkipEmptyParts)) {
        bool ok = false;
        int number = piece.toInt(&ok);
        if (ok) numbers.push_back(number);
    }
    if (numbers.empty()) return std::nullopt;
    numbers.resize(3, 0);
    return SystemVersion{numbers[0], numbers[1], numbers[2]};
}

QString SystemVersion::text() const {
    return patch ? QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(patch)
                 : QStringLiteral("%1.%2").arg(major).arg(minor);
}

}  // namespace brimtone
