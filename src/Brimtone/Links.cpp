#include "Brimtone/Links.hpp"

#include "Brimtone/BuildInfo.hpp"

#include <Brimtone/BuildSettings.hpp>

#include <QSysInfo>

namespace brimtone::Links {

// Addresses of the product's own services, set when the program is built; the
// download page goes through BuildInfo because the updater uses it too.
QUrl website() { return QUrl(QString::fromUtf8(BuildSettings::website)); }
QUrl docs() { return QUrl(QString::fromUtf8(BuildSettings::docsAddress)); }
QUrl discord() { return QUrl(QString::fromUtf8(BuildSettings::communityAddress)); }
QUrl download() { return QUrl(BuildInfo::current().downloadPage); }
QString supportAddress() { return QString::fromUtf8(BuildSettings::supportAddress); }

namespace {
QByteArray mailValue(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    return QUrl::toPercentEncoding(text);  // everything but A–Z a–z 0–9 - . _ ~
}
}  // namespace

QUrl mail(const QString& subject, const QString& body) {
    const QByteArray encoded = "mailto:" + QUrl::toPercentEncoding(supportAddress(), "@") +
                               "?subject=" + mailValue(subject) + "&body=" + mailValue(body);
    const QUrl url = QUrl::fromEncoded(encoded, QUrl::StrictMode);
    if (!url.isValid()) return QUrl(QStringLiteral("mailto:") + supportAddress());
    return url;
}

QString versionLine(const BuildInfo& build, const QString& system) {
    return QStringLiteral("Brimtone %1 (%2), %3").arg(build.shortVersion(), build.buildNumber(), system);
}

QString versionLine() { return versionLine(BuildInfo::current(), QSysInfo::prettyProductName()); }

}  // namespace brimtone::Links
