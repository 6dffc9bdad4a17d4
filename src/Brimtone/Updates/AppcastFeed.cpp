/*
 * Turns the bytes of an update feed into items and picks the newest one this computer can use.
 * parse reads the whole document with one stream reader. It refuses the document at the first DTD
 * token and hands each un-namespaced item element to readItem. readItem consumes that item's
 * children up to its end tag, so parse then carries on with the item's next sibling. newest then
 * filters the parsed items by build number, archive presence and architecture, and takes the
 * highest build.
 */
#include "Brimtone/Updates/AppcastFeed.hpp"

#include "Brimtone/Updates/WhatsNew.hpp"

#include <QXmlStreamReader>

namespace brimtone::AppcastFeed {

namespace {

AppcastItem readItem(QXmlStreamReader& xml) {
    AppcastItem item;
    while (xml.readNextStartElement()) {
        // Elements are told apart by namespace as well as by name: a plain version element is
        // skipped, and so is a title in the feed's own namespace.
        const bool ours = xml.namespaceUri() == xmlNamespace;
        const auto name = xml.name();
        if (ours && name == QLatin1String("version")) {
            item.build = wholeBuildNumber(xml.readElementText().trimmed());
        } else if (ours && name == QLatin1String("shortVersionString")) {
            item.shortVersion = xml.readElementText().trimmed();
        } else if (ours && name == QLatin1String("informationOnly")) {
            // Only the element's presence counts; whatever it contains is skipped.
            item.informationOnly = true;
            xml.skipCurrentElement();
        } else if (!ours && name == QLatin1String("title")) {
            item.title = xml.readElementText().trimmed();
        } else if (!ours && name == QLatin1String("description")) {
            item.description = xml.readElementText();
        } else if (!ours && name == QLatin1String("link")) {
            const QUrl link(xml.readElementText().trimmed());
            // An invalid or empty address leaves the optional empty rather than holding an
            // unusable URL.
            if (link.isValid() && !link.isEmpty()) item.link = link;
        } else if (!ours && name == QLatin1String("enclosure")) {
            const auto attributes = xml.attributes();
            const QUrl url(attributes.value(QLatin1String("url")).toString());
            if (url.isValid() && !url.isEmpty()) item.archive = url;
            // toLongLong gives 0 when the attribute is missing or not a number, and newest treats
            // a length of 0 as unusable.
            item.length = attributes.value(QLatin1String("length")).toLongLong();
            item.edSignature = attributes.value(xmlNamespace, QLatin1String("edSignature")).toString();
            item.architecture = attributes.value(xmlNamespace, QLatin1String("arch")).toString();
            xml.skipCurrentElement();
        } else {
            // Unknown elements are skipped whole, so that their children are never mistaken for
            // the item's own fields.
            xml.skipCurrentElement();
        }
    }
    return item;
}

}  // namespace

std::variant<std::vector<AppcastItem>, QString> parse(const QByteArray& document) {
    QXmlStreamReader xml(document);
    std::vector<AppcastItem> items;
    bool sawRss = false;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        // Refused as soon as the token appears, before any later token is read.
        if (token == QXmlStreamReader::DTD) return QStringLiteral("The update feed carries a document type.");
        if (token != QXmlStreamReader::StartElement) continue;
        if (xml.name() == QLatin1String("rss")) {
            sawRss = true;
        } else if (xml.name() == QLatin1String("item") && xml.namespaceUri().isEmpty()) {
            items.push_back(readItem(xml));
        }
    }
    // A reader error anywhere discards every item already read. A well-formed document without an
    // rss element is refused too.
    if (xml.hasError() || !sawRss) return QStringLiteral("The update feed couldn’t be read.");
    return items;
}

std::optional<AppcastItem> newest(const std::vector<AppcastItem>& items, long long runningBuild,
                                  const QString& architecture) {
    const AppcastItem* best = nullptr;
    for (const AppcastItem& item : items) {
        // Only builds above the running one count. For example, with a running build of 42, items
        // 41 and 42 are dropped and 43 is kept.
        if (item.build <= runningBuild) continue;
        const bool usable =
            item.informationOnly ||
            (item.archive && item.length > 0 && (item.architecture.isEmpty() || item.architecture == architecture));
        if (!usable) continue;
        // The test is strictly greater, so of two items with equal builds the first one in the
        // feed stays.
        if (!best || item.build > best->build) best = &item;
    }
    if (!best) return std::nullopt;
    return *best;
}

}  // namespace brimtone::AppcastFeed
