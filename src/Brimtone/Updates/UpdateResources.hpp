#pragma once
// The update layer's resources in this static library: the release notes of
// the running version.

#include <QByteArray>

#include <optional>

namespace brimtone::UpdateResources {

// The bytes of "WhatsNew.md"; none when missing.
std::optional<QByteArray> shippedNotes();

}  // namespace brimtone::UpdateResources
