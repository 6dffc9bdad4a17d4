#pragma once
// The version that plug-in binaries depend on. Linux binaries are built
// against a C library and run on that release or later, so the C library's
// version is the one offers and catalogue items are compared with.

#include <QString>

#include <compare>
#include <optional>

namespace brimtone {

struct SystemVersion {
    int major = 0;
    int minor = 0;
    int patch = 0;

    auto operator<=>(const SystemVersion&) const = default;

    // The running system's version (the C library's).
    static SystemVersion current();

    // A dotted text read leniently: empty pieces and pieces that are not
    // integers are dropped; absent when no integer is left.
    static std::optional<SystemVersion> parse(const QString& dotted);

    QString text() const;
};

}  // namespace brimtone
