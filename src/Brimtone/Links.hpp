#pragma once
// The application's outside addresses, the support mail link and the one-line
// version text that support mail, the About window and feedback carry.

#include <QString>
#include <QUrl>

namespace brimtone {

struct BuildInfo;

namespace Links {
QUrl website();
QUrl docs();
QUrl discord();
QUrl download();  // the build's download page
QString supportAddress();

// A mailto link to support with the subject and body as query items, each
// percent-encoded whole (so no text can add a header or another item) and
// with every line break written CR LF, as mail links require. Falls back to
// the plain address should the link not parse.
QUrl mail(const QString& subject, const QString& body);

// "Brimtone 1.2 (345), Debian GNU/Linux 12 (bookworm)".
QString versionLine();
QString versionLine(const BuildInfo& build, const QString& system);
}  // namespace Links

}  // namespace brimtone
