#pragma once
// The update views' resources in this static library: the application's
// icon and the release notes of the running version.

#include <QByteArray>
#include <QPixmap>

#include <optional>

namespace brimtone::UpdateResources {

// The application's icon, `size` device-independent pixels square.
QPixmap appIcon(int size, qreal devicePixelRatio = 1.0);
// The bytes of "WhatsNew.md"; none when missing.
std::optional<QByteArray> shippedNotes();

}  // namespace brimtone::UpdateResources
