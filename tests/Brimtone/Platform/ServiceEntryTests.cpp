#include "Brimtone/Platform/ServiceEntry.hpp"

#include <QMimeData>

#include <gtest/gtest.h>

using namespace brimtone;

TEST(ServiceEntry, KeepsLocalFilesOnly)
{
    struct Case {
        const char* name;
        QString argument;
        const char* path;  // nullptr: dropped
    };
    const Case cases[] = {
        {"relative path", QStringLiteral("song.wav"), "/home/u/music/song.wav"},
        {"relative path upwards", QStringLiteral("../a.flac"), "/home/u/a.flac"},
        {"absolute path", QStringLiteral("/srv/audio/x.mp3"), "/srv/audio/x.mp3"},
        {"file URL, encoded", QStringLiteral("file:///tmp/a%20b.wav"), "/tmp/a b.wav"},
        {"file URL on localhost", QStringLiteral("file://localhost/tmp/c.wav"), "/tmp/c.wav"},
        {"name with a colon", QStringLiteral("track:01.wav"), "/home/u/music/track:01.wav"},
        {"web address", QStringLiteral("https://example.invalid/x.mp3"), nullptr},
        {"file URL of another host", QStringLiteral("file://server/share/x.wav"), nullptr},
        {"file URL without a path", QStringLiteral("file:"), nullptr},
        {"empty argument", QString(), nullptr},
        {"other scheme", QStringLiteral("smb://server/x.wav"), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<QUrl> files = ServiceEntry::localFiles({c.argument}, QStringLiteral("/home/u/music"));
        if (!c.path) {
            EXPECT_TRUE(files.isEmpty());
            continue;
        }
        ASSERT_EQ(files.size(), 1);
        EXPECT_EQ(files.front().toLocalFile().toStdString(), c.path);
    }
}

TEST(ServiceEntry, ClipboardNeedsALocalFile)
{
    QMimeData mixed;
    mixed.setUrls({QUrl(QStringLiteral("https://example.invalid/a.wav")), QUrl::fromLocalFile(QStringLiteral("/music/b.wav"))});
    const auto found = ServiceEntry::clipboardFiles(&mixed);
    ASSERT_TRUE(std::holds_alternative<QList<QUrl>>(found));
    EXPECT_EQ(std::get<QList<QUrl>>(found), QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/music/b.wav"))});

    QMimeData text;
    text.setText(QStringLiteral("just some words"));
    QMimeData webOnly;
    webOnly.setUrls({QUrl(QStringLiteral("https://example.invalid/a.wav"))});
    for (const QMimeData* none : {static_cast<const QMimeData*>(&text), static_cast<const QMimeData*>(&webOnly),
                                  static_cast<const QMimeData*>(nullptr)}) {
        const auto result = ServiceEntry::clipboardFiles(none);
        ASSERT_TRUE(std::holds_alternative<QString>(result));
        EXPECT_EQ(std::get<QString>(result), QStringLiteral("There were no files to analyse."));
    }
}

TEST(ServiceEntry, HandOverKeepsLocalFileURIs)
{
    const QList<QUrl> files{QUrl::fromLocalFile(QStringLiteral("/a/ä b#1.wav")), QUrl(QStringLiteral("https://x.invalid/y"))};
    const QStringList uris = ServiceEntry::toUriStrings(files);
    ASSERT_EQ(uris.size(), 1);
    EXPECT_EQ(ServiceEntry::fromUriStrings(uris + QStringList{QStringLiteral("http://x.invalid/"), QString()}),
              QList<QUrl>{files.front()});
}
