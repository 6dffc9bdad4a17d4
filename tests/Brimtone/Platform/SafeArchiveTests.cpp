/*
 * Tests SafeArchive::extract and SafeArchive::OpenArchive on archives that test::makeArchive
 * builds in memory in several formats. The unpack helper writes an archive into a fresh temporary
 * tree and extracts it into stage/contents, with stage standing as the outside folder in which no
 * entry may land. extract yields an empty optional on success and a problem text otherwise, so the
 * tests check the result's truthiness. The cases cover the modes given to entries, escapes through
 * paths and links, size limits, damaged and cut-short input, every built-in compression, refusing
 * external decompressors, and the sealed copy OpenArchive reads from.
 */
#include "Brimtone/Platform/SafeArchive.hpp"

#include "Brimtone/Support/TestArchive.hpp"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace brimtone;
using test::ArchiveEntry;
using test::ArchiveFormat;
namespace fs = std::filesystem;

namespace {

// dir owns the whole tree and deletes it when the Unpacked goes away. Every path lies under it,
// and problem holds extract's result.
struct Unpacked {
    QTemporaryDir dir;
    fs::path archive, folder, outside;
    std::optional<std::string> problem;
};

// folder is created before extracting, so extract is always handed an existing empty folder.
// outside is folder's parent: an entry "../escape" would land at outside/escape, which the escape
// test checks for.
void unpack(Unpacked& u, const std::vector<ArchiveEntry>& entries, ArchiveFormat format) {
    const fs::path base = u.dir.path().toStdString();
    u.archive = base / "download";
    u.folder = base / "stage" / "contents";
    u.outside = base / "stage";
    fs::create_directories(u.folder);
    QFile file(QString::fromStdString(u.archive.string()));
    file.open(QIODevice::WriteOnly);
    file.write(test::makeArchive(entries, format));
    file.close();
    u.problem = SafeArchive::extract(u.archive, u.folder);
}

}  // namespace

// Each format gets the same entries asking for modes 0700, 04755 and 0666. The expectations below
// are 0755 for the folder, 0755 for the executable with its set-id bit gone, and 0644 for the
// plain file, so the archive's own modes are not kept.
TEST(SafeArchive, UnpacksFilesFoldersAndInnerLinksWithOurModes) {
    for (const ArchiveFormat format : {ArchiveFormat::zip, ArchiveFormat::tarGz}) {
        Unpacked u;
        unpack(
            u,
            {ArchiveEntry::folder("Brimtone/", 0700), ArchiveEntry::file("Brimtone/bin/brimtone", "#!/bin/sh\n", 04755),
             ArchiveEntry::file("Brimtone/share/notes.md", "- New: things", 0666),
             ArchiveEntry::symlink("Brimtone/lib/libx.so", "../bin/brimtone"),
             ArchiveEntry::file("__MACOSX/._junk", "x"), ArchiveEntry::file("Brimtone/._junk", "x")},
            format);
        ASSERT_FALSE(u.problem) << *u.problem;
        const fs::path root = u.folder / "Brimtone";
        EXPECT_TRUE(fs::is_regular_file(root / "bin/brimtone"));
        EXPECT_TRUE(fs::is_symlink(root / "lib/libx.so"));
        // The macOS metadata entries, the __MACOSX tree and names starting with "._", are skipped
        // without making extract fail.
        EXPECT_FALSE(fs::exists(u.folder / "__MACOSX"));
        EXPECT_FALSE(fs::exists(root / "._junk"));
        struct stat info {};
        ::stat((root / "bin/brimtone").c_str(), &info);
        EXPECT_EQ(info.st_mode & 07777, 0755u) << "set-id bits never survive";
        ::stat((root / "share/notes.md").c_str(), &info);
        EXPECT_EQ(info.st_mode & 07777, 0644u);
        ::stat(root.c_str(), &info);
        EXPECT_EQ(info.st_mode & 07777, 0755u);
    }
}

TEST(SafeArchive, RefusesEntriesThatReachOutside) {
    struct Case {
        const char* name;
        std::vector<ArchiveEntry> entries;
        ArchiveFormat format;
    };
    // An absolute target of our own, new for this run, so that nothing left
    // by an earlier run can be mistaken for an escape.
    const QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const fs::path absolute = fs::path(elsewhere.path().toStdString()) / "absolute-escape";
    // Every case must be refused and must leave neither outside/escape nor the absolute target
    // behind. In "symlink out, then through it", link points to "..", that is stage, so
    // link/escape would be stage/escape. The hard link and fifo cases are refused for the kind of
    // entry they are.
    const Case cases[] = {
        {"dot-dot", {ArchiveEntry::file("../escape", "x")}, ArchiveFormat::zip},
        {"dot-dot inside", {ArchiveEntry::file("a/../../escape", "x")}, ArchiveFormat::tarGz},
        {"absolute path", {ArchiveEntry::file(absolute.string(), "x")}, ArchiveFormat::tarGz},
        {"symlink out, then through it",
         {ArchiveEntry::symlink("link", ".."), ArchiveEntry::file("link/escape", "x")},
         ArchiveFormat::tarGz},
        {"absolute symlink", {ArchiveEntry::symlink("link", "/etc")}, ArchiveFormat::zip},
        {"hard link", {ArchiveEntry::file("a", "x"), ArchiveEntry::hardlink("b", "a")}, ArchiveFormat::tarGz},
        {"fifo", {ArchiveEntry::fifo("pipe")}, ArchiveFormat::tarGz},
    };
    for (const Case& c : cases) {
        Unpacked u;
        unpack(u, c.entries, c.format);
        EXPECT_TRUE(u.problem) << c.name;
        EXPECT_FALSE(fs::exists(u.outside / "escape")) << c.name;
        EXPECT_FALSE(fs::exists(absolute)) << c.name;
    }
}

TEST(SafeArchive, RefusesMoreThanTheLimitAndDamagedArchives) {
    Unpacked big;
    unpack(big, {ArchiveEntry::file("big", QByteArray(4096, 'x'))}, ArchiveFormat::zip);
    ASSERT_FALSE(big.problem);
    fs::remove(big.folder / "big");
    // The first run with default limits took this 4096-byte file. Removing it lets the second run
    // start from an empty folder, so a totalBytes limit one byte under the file's size is the only
    // difference.
    EXPECT_TRUE(SafeArchive::extract(big.archive, big.folder, {.totalBytes = 4095, .entries = 10}));

    QTemporaryDir dir;
    const fs::path junk = fs::path(dir.path().toStdString()) / "junk.zip";
    QFile file(QString::fromStdString(junk.string()));
    file.open(QIODevice::WriteOnly);
    file.write("this is not an archive at all");
    file.close();
    // The bytes are no archive in any format, so extract must report a problem, and the message
    // shown for such failures must be exactly this text.
    EXPECT_TRUE(SafeArchive::extract(junk, dir.path().toStdString()));
    EXPECT_EQ(SafeArchive::unpackFailedMessage(), QStringLiteral("The download couldn’t be unpacked."));
}

TEST(SafeArchive, ReadsEveryBuiltInCompressionAndEntriesUnderDot) {
    // As `tar -C dir .` writes them: the folder itself first, every name
    // under "./".
    const std::vector<ArchiveEntry> entries = {ArchiveEntry::folder("./"), ArchiveEntry::folder("./Brimtone/"),
                                               ArchiveEntry::file("./Brimtone/bin/brimtone", "#!/bin/sh\n", 0755),
                                               ArchiveEntry::symlink("./Brimtone/current", "bin/brimtone")};
    // Every format here must unpack without running anything outside the process.
    const struct {
        const char* name;
        ArchiveFormat format;
    } cases[] = {
        {"zip", ArchiveFormat::zip},          {"tar", ArchiveFormat::tar},      {"tar.gz", ArchiveFormat::tarGz},
        {"tar.bz2", ArchiveFormat::tarBzip2}, {"tar.xz", ArchiveFormat::tarXz}, {"tar.zst", ArchiveFormat::tarZstd},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Unpacked u;
        unpack(u, entries, c.format);
        ASSERT_FALSE(u.problem) << *u.problem;
        EXPECT_TRUE(fs::is_regular_file(u.folder / "Brimtone/bin/brimtone"));
        // is_regular_file follows the link, so this checks that "./Brimtone/current" was created
        // as a link resolving to bin/brimtone, and that the "./" names landed directly under
        // folder.
        EXPECT_TRUE(fs::is_regular_file(u.folder / "Brimtone/current"));
    }
}

TEST(SafeArchive, NeverRunsAnExternalDecompressor) {
    // libarchive hands lrzip data to a program called lrzip found on PATH.
    QTemporaryDir dir;
    const fs::path base = dir.path().toStdString();
    const fs::path ran = base / "lrzip-ran";
    const fs::path program = base / "lrzip";
    {
        QFile script(QString::fromStdString(program.string()));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // If the script runs, it creates ran, then reads all of its input so that whatever writes
        // to it is not left blocked.
        script.write(QByteArray("#!/bin/sh\ntouch '") + ran.c_str() + "'\ncat >/dev/null\n");
    }
    fs::permissions(program, fs::perms::owner_all);
    const fs::path archive = base / "download";
    {
        QFile file(QString::fromStdString(archive.string()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("LRZI\x00\x06", 6) + QByteArray(64, '\x01'));
    }
    fs::create_directories(base / "contents");

    const QByteArray path = qgetenv("PATH");
    // base goes first on PATH so that a lookup for lrzip finds the script. PATH is restored before
    // the checks, so a failing expectation never leaves it changed.
    qputenv("PATH", QByteArray(base.c_str()) + ":" + path);
    const auto problem = SafeArchive::extract(archive, base / "contents");
    qputenv("PATH", path);
    // The archive must be refused, and ran must not exist, meaning the script never ran.
    EXPECT_TRUE(problem);
    EXPECT_FALSE(fs::exists(ran));
}

TEST(SafeArchive, RefusesArchivesThatEndEarly) {
    QByteArray filler(40'000, '\0');
    // The filler bytes vary rather than repeat, while staying the same from run to run.
    for (qsizetype i = 0; i < filler.size(); ++i) filler[i] = char((i * 7919) % 251);
    std::vector<ArchiveEntry> entries;
    for (int i = 0; i < 10; ++i)
        entries.push_back(ArchiveEntry::file("part" + std::to_string(i), filler.left(3000 + i)));
    entries.push_back(ArchiveEntry::file("big", filler));
    // Keeps the first nine tenths of the bytes; a 1000-byte archive keeps 900.
    auto ninetyPercent = [](const QByteArray& whole) { return whole.left(whole.size() * 9 / 10); };
    const QByteArray tar = test::makeArchive({ArchiveEntry::file("a", filler.left(1000)), ArchiveEntry::file("b", "b")},
                                             ArchiveFormat::tar);
    // The last entry's block, without the zero blocks that end a tar.
    qsizetype lastData = tar.size();
    while (lastData > 0 && tar[lastData - 1] == '\0') --lastData;
    // Rounds the end of the last nonzero byte up to a whole 512-byte block. If that byte is at
    // offset 2048, lastData is 2049 and endOfEntries is 2560, so the cut tar keeps the last
    // entry's data whole but lacks the zero blocks after it.
    const qsizetype endOfEntries = (lastData + 511) / 512 * 512;

    // A tar that stops right after an entry must still count as cut short, while the same tar in
    // full must be taken.
    const struct {
        const char* name;
        QByteArray archive;
        bool refused;
    } cases[] = {
        {"zip at 90 %", ninetyPercent(test::makeArchive(entries, ArchiveFormat::zip)), true},
        {"tar.gz at 90 %", ninetyPercent(test::makeArchive(entries, ArchiveFormat::tarGz)), true},
        {"tar.xz at 90 %", ninetyPercent(test::makeArchive(entries, ArchiveFormat::tarXz)), true},
        {"tar ending where an entry ends", tar.left(endOfEntries), true},
        {"whole tar", tar, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const fs::path base = dir.path().toStdString();
        QFile file(QString::fromStdString((base / "download").string()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.archive);
        file.close();
        fs::create_directories(base / "contents");
        EXPECT_EQ(SafeArchive::extract(base / "download", base / "contents").has_value(), c.refused);
    }
}

TEST(SafeArchive, RefusesLinksThatLeaveThroughOtherLinks) {
    // Each link's own text stays inside; followed on disk, they do not.
    const struct {
        const char* name;
        std::vector<ArchiveEntry> entries;
    } cases[] = {
        {"up, then out through it",
         {ArchiveEntry::folder("d1/d2/"), ArchiveEntry::symlink("d1/d2/up", "../.."),
          ArchiveEntry::symlink("esc", "d1/d2/up/..")}},
        {"out through a link to the top",
         {ArchiveEntry::symlink("top", "."), ArchiveEntry::folder("a/"),
          ArchiveEntry::symlink("a/out", "../top/top/..")}},
        {"a loop", {ArchiveEntry::symlink("a", "b"), ArchiveEntry::symlink("b", "a")}},
        {"to nothing", {ArchiveEntry::symlink("gone", "missing/file")}},
    };
    // Every case must be refused in both formats. In the first, d1/d2/up resolves to folder
    // itself, so esc, through d1/d2/up/.., resolves to folder's parent. In the second, top is
    // folder, so a/out resolves through top/top to folder, then ".." leaves it. The loop never
    // resolves, and the last link points to nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const ArchiveFormat format : {ArchiveFormat::zip, ArchiveFormat::tarGz}) {
            Unpacked u;
            unpack(u, c.entries, format);
            EXPECT_TRUE(u.problem);
        }
    }

    // Links through links that stay inside are fine.
    Unpacked u;
    // plugin.so leads through current to lib/libx.so, then to lib/libx.so.1. is_regular_file
    // follows the whole chain and must reach that file.
    unpack(u,
           {ArchiveEntry::folder("lib/"), ArchiveEntry::file("lib/libx.so.1", "x"),
            ArchiveEntry::symlink("lib/libx.so", "libx.so.1"), ArchiveEntry::symlink("current", "lib"),
            ArchiveEntry::symlink("plugin.so", "current/libx.so")},
           ArchiveFormat::zip);
    ASSERT_FALSE(u.problem) << *u.problem;
    EXPECT_TRUE(fs::is_regular_file(u.folder / "plugin.so"));
}

// The copy that is checked and unpacked is made once: what happens to the
// file afterwards is never read, and the copy itself cannot be written to.
TEST(SafeArchive, OpenArchiveIsASealedCopyOfARegularFileOnly) {
    QTemporaryDir dir;
    const QString path = dir.filePath("download");
    // Truncating opens the same file and writes over it rather than replacing it, so a copy that
    // still read from the file would show the new bytes.
    const auto write = [&](const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));  // the same file, written over
        file.write(bytes);
    };
    // Reads through fd without taking it over, so OpenArchive still closes it. The seek to 0 comes
    // first because the offset belongs to the descriptor and an earlier read has moved it. On
    // failure it yields an empty array.
    const auto contents = [](int fd) {
        QFile file;
        if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle) || !file.seek(0)) return QByteArray();
        return file.readAll();
    };
    write("signed bytes");
    {
        // 100 is the most bytes the copy may take, more than either text written here.
        const SafeArchive::OpenArchive opened(path, 100);
        ASSERT_GE(opened.fd, 0);
        write("other bytes, written over the file after the copy");
        EXPECT_EQ(contents(opened.fd), "signed bytes");
        // Reopening through /proc gives a new, writable open of the same copy. Either that open or
        // the write must fail, and the next check confirms the bytes are unchanged.
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(opened.fd);
        const int writable = ::open(self.constData(), O_WRONLY | O_CLOEXEC);
        EXPECT_TRUE(writable < 0 || ::write(writable, "x", 1) < 0) << "the copy is sealed";
        if (writable >= 0) ::close(writable);
        EXPECT_EQ(contents(opened.fd), "signed bytes");
    }
    {
        // With a limit of 5 the copy holds only the first five bytes of the file as it is now.
        const SafeArchive::OpenArchive capped(path, 5);
        EXPECT_EQ(contents(capped.fd), "other") << "no more than asked for";
    }

    const QString fifo = dir.filePath("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString link = dir.filePath("link");
    ASSERT_TRUE(QFile::link(path, link));
    struct Case {
        const char* name;
        QString path;
        int error;
    };
    // A FIFO must fail with ENODEV and without blocking, a link with ELOOP because it is not
    // followed, and a missing path with ENOENT.
    for (const Case& c : {Case{"a FIFO, never waited on", fifo, ENODEV}, Case{"a link", link, ELOOP},
                          Case{"nothing", dir.filePath("absent"), ENOENT}}) {
        // Cleared first so that a value left by an earlier call cannot pass for the one
        // OpenArchive sets.
        errno = 0;
        const SafeArchive::OpenArchive opened(c.path, 100);
        EXPECT_EQ(opened.fd, -1) << c.name;
        EXPECT_EQ(errno, c.error) << c.name;
    }
}
