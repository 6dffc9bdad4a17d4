/*
 * Tests how ServiceEntry turns command-line arguments, clipboard contents, and the paths or URIs
 * handed to a running instance into lists of local file URLs. Each route keeps only local files,
 * resolves relative names against a given folder, and cleans dot steps and doubled slashes, so one
 * file has one spelling. File names are treated as bytes, so a name that is not UTF-8 passes
 * through each route and hand-over unchanged. Paths the system could not open are dropped, and one
 * trailing NUL from a GLib byte string is accepted.
 */
#include "Brimtone/Platform/ServiceEntry.hpp"

#include <QMimeData>

#include <climits>

#include <gtest/gtest.h>

using namespace brimtone;

// Each argument is resolved against /home/u/music, and a null expected path means the argument
// must give no file. File URLs with no host or with localhost are kept. A file URL naming another
// host, one with no path, other schemes and an empty argument are all dropped. A colon inside a
// plain name does not make it a URL.
TEST(ServiceEntry, KeepsLocalFilesOnly) {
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
        // Each argument goes alone into a one-item list, so the expected count is zero or one.
        const QList<QUrl> files = ServiceEntry::localFiles({c.argument}, QStringLiteral("/home/u/music"));
        if (!c.path) {
            EXPECT_TRUE(files.isEmpty());
            continue;
        }
        ASSERT_EQ(files.size(), 1);
        EXPECT_EQ(files.front().toLocalFile().toStdString(), c.path);
    }
}

// clipboardFiles returns either the local files among the clipboard's URLs or a message string.
// With mixed URLs only the local one is kept, while plain text, web URLs only and a null pointer
// each give the message.
TEST(ServiceEntry, ClipboardNeedsALocalFile) {
    QMimeData mixed;
    mixed.setUrls(
        {QUrl(QStringLiteral("https://example.invalid/a.wav")), QUrl::fromLocalFile(QStringLiteral("/music/b.wav"))});
    const auto found = ServiceEntry::clipboardFiles(&mixed);
    ASSERT_TRUE(std::holds_alternative<QList<QUrl>>(found));
    EXPECT_EQ(std::get<QList<QUrl>>(found), QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/music/b.wav"))});

    QMimeData text;
    text.setText(QStringLiteral("just some words"));
    QMimeData webOnly;
    webOnly.setUrls({QUrl(QStringLiteral("https://example.invalid/a.wav"))});
    // The casts give the braced list a single element type, so the null pointer can sit beside the
    // two addresses.
    for (const QMimeData* none : {static_cast<const QMimeData*>(&text), static_cast<const QMimeData*>(&webOnly),
                                  static_cast<const QMimeData*>(nullptr)}) {
        const auto result = ServiceEntry::clipboardFiles(none);
        ASSERT_TRUE(std::holds_alternative<QString>(result));
        EXPECT_EQ(std::get<QString>(result), QStringLiteral("There were no files to analyse."));
    }
}

// toUriStrings drops the web URL, and fromUriStrings ignores an http URI and an empty string. A
// name with a non-ASCII letter, a space and a '#' must still come back as the same URL.
TEST(ServiceEntry, HandOverKeepsLocalFileURIs) {
    const QList<QUrl> files{QUrl::fromLocalFile(QStringLiteral("/a/ä b#1.wav")),
                            QUrl(QStringLiteral("https://x.invalid/y"))};
    const QStringList uris = ServiceEntry::toUriStrings(files);
    ASSERT_EQ(uris.size(), 1);
    EXPECT_EQ(ServiceEntry::fromUriStrings(uris + QStringList{QStringLiteral("http://x.invalid/"), QString()}),
              QList<QUrl>{files.front()});
}

// Whichever way a path arrives, it is listed as the command line lists it:
// one file spelled two ways must not count as two files, nor its folder as
// two folders.
TEST(ServiceEntry, EveryEntryCleansPaths) {
    const struct {
        const char* name;
        const char* path;
    } spellings[] = {
        {"a dot step", "/music/./a.wav"},
        {"a step up", "/music/sub/../a.wav"},
        {"doubled slashes", "//music//a.wav"},
        {"a trailing dot", "/music/a.wav/."},
    };
    // All four spellings must come out as this single cleaned path on every route.
    const QList<QUrl> cleaned{QUrl::fromLocalFile(QStringLiteral("/music/a.wav"))};
    for (const auto& spelling : spellings) {
        SCOPED_TRACE(spelling.name);
        const QByteArray path(spelling.path);
        // The same spelling given as a URI, so the clipboard and the URI hand-over see the bytes
        // the command line sees.
        const QString uri = QStringLiteral("file://") + QString::fromUtf8(path);
        EXPECT_EQ(ServiceEntry::localFiles(QList<QByteArray>{path}, "/"), cleaned) << "command line";
        QMimeData clipboard;
        clipboard.setUrls({QUrl(uri)});
        const auto found = ServiceEntry::clipboardFiles(&clipboard);
        ASSERT_TRUE(std::holds_alternative<QList<QUrl>>(found));
        EXPECT_EQ(std::get<QList<QUrl>>(found), cleaned) << "clipboard";
        EXPECT_EQ(ServiceEntry::fromPathBytes({path}), cleaned) << "hand-over of paths";
        EXPECT_EQ(ServiceEntry::fromUriStrings({uri}), cleaned) << "hand-over of URIs";
    }
}

// File names are bytes: one that is not UTF-8 (an old Latin-1 name) must
// reach the file system as it was given.
TEST(ServiceEntry, PathsKeepTheirBytes) {
    struct Case {
        const char* name;
        QByteArray argument;
        QByteArray path;  // empty: dropped
    };
    // The base folder holds a non-UTF-8 byte too, so the relative cases also check that the
    // folder's bytes are kept.
    const QByteArray folder("/home/u/m\xfcsic");
    // A percent escape in a file URL decodes to that single raw byte, the same result as writing
    // the raw byte directly, and not to a UTF-8 sequence.
    const Case cases[] = {
        {"relative Latin-1 name", QByteArray("caf\xe9.wav"), QByteArray("/home/u/m\xfcsic/caf\xe9.wav")},
        {"absolute Latin-1 name", QByteArray("/srv/caf\xe9/./x.wav"), QByteArray("/srv/caf\xe9/x.wav")},
        {"UTF-8 name", QByteArray("caf\xc3\xa9.wav"), QByteArray("/home/u/m\xfcsic/caf\xc3\xa9.wav")},
        {"file URL, byte percent-encoded", QByteArray("file:///tmp/caf%E9.wav"), QByteArray("/tmp/caf\xe9.wav")},
        {"file URL with a raw byte", QByteArray("file:///tmp/caf\xe9.wav"), QByteArray("/tmp/caf\xe9.wav")},
        {"web address", QByteArray("https://example.invalid/caf\xe9.mp3"), QByteArray()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<QUrl> files = ServiceEntry::localFiles(QList<QByteArray>{c.argument}, folder);
        if (c.path.isEmpty()) {
            EXPECT_TRUE(files.isEmpty());
            continue;
        }
        ASSERT_EQ(files.size(), 1);
        EXPECT_EQ(ServiceEntry::pathBytes(files.front()), c.path);
        // Both hand-overs to a running instance carry the bytes too.
        EXPECT_EQ(ServiceEntry::toPathBytes(ServiceEntry::fromPathBytes(ServiceEntry::toPathBytes(files))),
                  QList<QByteArray>{c.path});
        // The trip through URI strings must end on the same bytes as the path hand-over above.
        EXPECT_EQ(ServiceEntry::toPathBytes(ServiceEntry::fromUriStrings(ServiceEntry::toUriStrings(files))),
                  QList<QByteArray>{c.path});
    }
}

// positionalBytes receives the positional arguments as a parser decoded them, together with the
// raw command line, and must return each positional argument's raw bytes. Options and the option
// value 42 are skipped. An argument after "--" counts even when it starts with dashes. Two names
// that decode to the same text still get their own bytes.
TEST(ServiceEntry, PositionalArgumentsAreTakenFromTheRawCommandLine) {
    // What a parser decodes from the bytes: a byte that is not UTF-8 is lost.
    const auto decoded = [](const QList<QByteArray>& bytes) {
        QStringList texts;
        for (const QByteArray& argument : bytes) texts << QString::fromLocal8Bit(argument);
        return texts;
    };
    struct Case {
        const char* name;
        QList<QByteArray> arguments;
        QList<QByteArray> positional;
    };
    const Case cases[] = {
        {"two names that decode alike",
         {QByteArray("a\xe9.wav"), QByteArray("a\xff.wav")},
         {QByteArray("a\xe9.wav"), QByteArray("a\xff.wav")}},
        {"after options",
         {"--analyse-clipboard", "--relaunch-after", "42", QByteArray("\xe9t\xe9.flac")},
         {QByteArray("\xe9t\xe9.flac")}},
        {"after the end of options", {"--", "--odd.wav"}, {"--odd.wav"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ServiceEntry::positionalBytes(decoded(c.positional), c.arguments), c.positional);
    }
}

// A path the system cannot open names no file: every entry drops it before
// it reaches the list (a 10 MB path would otherwise be listed and shown).
TEST(ServiceEntry, DropsPathsThatNameNoFile) {
    // Builds a path of exactly size bytes from components made of a slash and 200 letters, cut
    // back to leave room for .wav. For size 1000, five components give 1005 bytes; the first 996
    // are kept, and .wav brings the total to 1000.
    const auto spanning = [](qsizetype size) {
        QByteArray path;
        while (path.size() < size) path += "/" + QByteArray(200, 'd');
        return path.left(size - 4) + ".wav";
    };
    // PATH_MAX counts the closing NUL, so PATH_MAX - 1 bytes is the longest path kept. The longest
    // name is NAME_MAX bytes, made of NAME_MAX - 4 letters plus .wav. A path with a NUL inside
    // cannot be handed to the system whole.
    const struct {
        const char* name;
        QByteArray path;
        bool kept;
    } rows[] = {
        {"the longest path", spanning(PATH_MAX - 1), true},
        {"one byte longer", spanning(PATH_MAX), false},
        {"10 MB", spanning(10 * 1024 * 1024), false},
        {"the longest name", "/m/" + QByteArray(NAME_MAX - 4, 'n') + ".wav", true},
        {"a name one byte longer", "/m/" + QByteArray(NAME_MAX - 3, 'n') + ".wav", false},
        {"a NUL inside", QByteArray("/m/a\0b.wav", 10), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ServiceEntry::namesAFile(row.path), row.kept);
        const QList<QUrl> expected = row.kept ? QList<QUrl>{ServiceEntry::fileUrl(row.path)} : QList<QUrl>{};
        EXPECT_EQ(ServiceEntry::localFiles(QList<QByteArray>{row.path}, "/"), expected) << "command line";
        EXPECT_EQ(ServiceEntry::fromPathBytes({row.path}), expected) << "paths as bytes";
        // Percent-encoding everything except slashes leaves only ASCII, so reading the result as
        // Latin-1 loses nothing.
        EXPECT_EQ(ServiceEntry::fromUriStrings({QString::fromLatin1("file://" + row.path.toPercentEncoding("/"))}),
                  expected)
            << "URIs";
    }
}

// GLib's byte strings end in a NUL, which callers send along: one trailing
// NUL is not part of the path.
TEST(ServiceEntry, PathBytesMayEndInOneNUL) {
    const QByteArray path("/m/a.wav");
    // One trailing NUL is stripped, so both items give the same URL.
    EXPECT_EQ(ServiceEntry::fromPathBytes({path + '\0', path}),
              (QList<QUrl>{ServiceEntry::fileUrl(path), ServiceEntry::fileUrl(path)}));
    // Only one NUL is stripped; the second stays inside the path, which then names no file.
    EXPECT_TRUE(ServiceEntry::fromPathBytes({path + '\0' + '\0'}).isEmpty());
}
