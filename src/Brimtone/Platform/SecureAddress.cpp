/*
 * Lets https through with any host, but plain http only for "localhost" in any case or a literal
 * loopback address.
 */
#include "Brimtone/Platform/SecureAddress.hpp"

#include <QHostAddress>

namespace brimtone::SecureAddress {

bool isAllowed(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) return true;
    if (scheme != QLatin1String("http")) return false;
    const QHostAddress host(url.host());
    return url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || host.isLoopback();
}

}  // namespace brimtone::SecureAddress
