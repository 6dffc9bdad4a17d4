#pragma once
// Which addresses the application talks to or opens: https only, except plain
// http to this computer's own loopback address (where nothing travels over a
// network). Feeds, archives, feedback and information links all pass here.

#include <QUrl>

namespace brimtone::SecureAddress {

bool isAllowed(const QUrl& url);

}  // namespace brimtone::SecureAddress
