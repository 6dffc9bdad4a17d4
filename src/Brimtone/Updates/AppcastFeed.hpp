#pragma once
// The Linux update feed: RSS 2.0 with a namespace of our own.
//
//   <rss version="2.0" xmlns:bt="urn:brimtone:update-feed"><channel>
//     <item>
//       <title>Brimtone 1.5</title>
//       <bt:version>43</bt:version>                       build number, a whole number
//       <bt:shortVersionString>1.5</bt:shortVersionString>
//       <description><![CDATA[<ul><li>…</li></ul>]]></description>
//       <link>https://…</link>                            information link (optional)
//       <bt:informationOnly/>                              optional: fetched by hand
//       <enclosure url="https://…" length="123" bt:edSignature="Base64" bt:arch="x86_64"/>
//     </item>
//   </channel></rss>
//
// A document carrying a DTD is refused (no entity tricks).

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>
#include <variant>
#include <vector>

namespace brimtone {

struct AppcastItem {
    QString title;
    long long build = 0;
    QString shortVersion;
    QString description;
    std::optional<QUrl> link;
    bool informationOnly = false;
    std::optional<QUrl> archive;
    qint64 length = 0;
    QString edSignature;
    QString architecture;  // empty: any

    // The version shown to users: the short version, else the build.
    QString displayVersion() const { return shortVersion.isEmpty() ? QString::number(build) : shortVersion; }
};

namespace AppcastFeed {

inline const QString xmlNamespace = QStringLiteral("urn:brimtone:update-feed");

// The items of a feed, or why it cannot be read.
std::variant<std::vector<AppcastItem>, QString> parse(const QByteArray& document);

// The item with the highest build above `runningBuild` that this computer can
// use: information-only, or with an archive for `architecture`.
std::optional<AppcastItem> newest(const std::vector<AppcastItem>& items, long long runningBuild,
                                  const QString& architecture);

}  // namespace AppcastFeed

}  // namespace brimtone
