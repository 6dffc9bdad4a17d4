/*
 * Checks the mailto URL that Links::mail builds and the line that Links::versionLine composes.
 * Each mail case compares the fully encoded query with a literal. Characters such as "&", "=",
 * "?", "#", "+" and "%" in a value are percent-encoded, line breaks become CR LF, and non-ASCII
 * text is sent as UTF-8. The version test covers an empty BuildInfo and then a release BuildInfo
 * put in place through a Replacement.
 */
#include "Brimtone/BuildInfo.hpp"
#include "Brimtone/Links.hpp"

#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace brimtone;

TEST(Links, MailEncodesEveryValueWholeWithCRLF) {
    struct Case {
        const char* name;
        QString subject;
        QString body;
        const char* encodedQuery;
    };
    const Case cases[] = {
        {"plain", QStringLiteral("Brimtone"), QStringLiteral("Hello"), "subject=Brimtone&body=Hello"},
        {"spaces and line feeds", QStringLiteral("Brimtone"), QStringLiteral("\n\nBrimtone 1.0 (7), Linux"),
         "subject=Brimtone&body=%0D%0A%0D%0ABrimtone%201.0%20%287%29%2C%20Linux"},
        {"a file name cannot add a header or an item", QStringLiteral("a&cc=x@evil.invalid"),
         QStringLiteral("song?.wav#1+2=3%"), "subject=a%26cc%3Dx%40evil.invalid&body=song%3F.wav%231%2B2%3D3%25"},
        {"CR LF is kept once, a lone CR is a line break", QStringLiteral("x"), QStringLiteral("a\r\nb\rc"),
         "subject=x&body=a%0D%0Ab%0D%0Ac"},
        {"non-ASCII as UTF-8", QStringLiteral("Café – 8A"), QString(), "subject=Caf%C3%A9%20%E2%80%93%208A&body="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QUrl url = Links::mail(c.subject, c.body);
        ASSERT_TRUE(url.isValid());
        EXPECT_EQ(url.scheme(), QStringLiteral("mailto"));
        EXPECT_EQ(url.path(), Links::supportAddress());
        EXPECT_EQ(url.query(QUrl::FullyEncoded).toStdString(), c.encodedQuery);
        const QUrlQuery query(url);
        // Two items only if "&" and "=" inside the values stayed encoded; otherwise the subject
        // "a&cc=…" would parse as a third item.
        EXPECT_EQ(query.queryItems().size(), 2);
    }
}

TEST(Links, VersionLineFallsBackToDevAndZero) {
    BuildInfo bare;
    EXPECT_EQ(Links::versionLine(bare, QStringLiteral("Debian GNU/Linux 12 (bookworm)")),
              QStringLiteral("Brimtone dev (0), Debian GNU/Linux 12 (bookworm)"));
    BuildInfo release;
    release.version = QStringLiteral("1.4.2");
    release.build = QStringLiteral("812");
    // Only the prefix is checked after this, because the system text of the argument-less overload
    // comes from the running machine.
    BuildInfo::Replacement replaced(release);
    EXPECT_TRUE(Links::versionLine().startsWith(QStringLiteral("Brimtone 1.4.2 (812), ")));
}
