#include "Brimtone/Platform/SafeArchive.hpp"

#include "Brimtone/Support/TestArchive.hpp"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

using namespace brimtone;
using test::ArchiveEntry;
using test::ArchiveFormat;
namespace fs = std::filesystem;

namespace {

struct Unpacked {
    QTemporaryDir dir;
    fs::path archive, folder, outside;
    std::optional<std::string> problem;
};

void unpack(Unpacked& u, const std::vector<ArchiveEntry>& entries, ArchiveFormat format)
{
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

TEST(SafeArchive, UnpacksFilesFoldersAndInnerLinksWithOurModes)
{
    for (const ArchiveFormat format : {ArchiveFormat::zip, ArchiveFormat::tarGz}) {
        Unpacked u;
        unpack(u,
               {ArchiveEntry::folder("Brimtone/", 0700),
                ArchiveEntry::file("Brimtone/bin/brimtone", "#!/bin/sh\n", 04755),
                ArchiveEntry::file("Brimtone/share/notes.md", "- New: things", 0666),
                ArchiveEntry::symlink("Brimtone/lib/libx.so", "../bin/brimtone"),
                ArchiveEntry::file("__MACOSX/._junk", "x"),
                ArchiveEntry::file("Brimtone/._junk", "x")},
               format);
        ASSERT_FALSE(u.problem) << *u.problem;
        const fs::path root = u.folder / "Brimtone";
        EXPECT_TRUE(fs::is_regular_file(root / "bin/brimtone"));
        EXPECT_TRUE(fs::is_symlink(root / "lib/libx.so"));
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

TEST(SafeArchive, RefusesEntriesThatReachOutside)
{
    struct Case {
        const char* name;
        std::vector<ArchiveEntry> entries;
        ArchiveFormat format;
    };
    const Case cases[] = {
        {"dot-dot", {ArchiveEntry::file("../escape", "x")}, ArchiveFormat::zip},
        {"dot-dot inside", {ArchiveEntry::file("a/../../escape", "x")}, ArchiveFormat::tarGz},
        {"absolute path", {ArchiveEntry::file("/tmp/brimtone-absolute-escape", "x")}, ArchiveFormat::tarGz},
        {"symlink out, then through it",
         {ArchiveEntry::symlink("link", ".."), ArchiveEntry::file("link/escape", "x")}, ArchiveFormat::tarGz},
        {"absolute symlink", {ArchiveEntry::symlink("link", "/etc")}, ArchiveFormat::zip},
        {"hard link", {ArchiveEntry::file("a", "x"), ArchiveEntry::hardlink("b", "a")}, ArchiveFormat::tarGz},
        {"fifo", {ArchiveEntry::fifo("pipe")}, ArchiveFormat::tarGz},
    };
    for (const Case& c : cases) {
        Unpacked u;
        unpack(u, c.entries, c.format);
        EXPECT_TRUE(u.problem) << c.name;
        EXPECT_FALSE(fs::exists(u.outside / "escape")) << c.name;
        EXPECT_FALSE(fs::exists("/tmp/brimtone-absolute-escape")) << c.name;
    }
}

TEST(SafeArchive, RefusesMoreThanTheLimitAndDamagedArchives)
{
    Unpacked big;
    unpack(big, {ArchiveEntry::file("big", QByteArray(4096, 'x'))}, ArchiveFormat::zip);
    ASSERT_FALSE(big.problem);
    fs::remove(big.folder / "big");
    EXPECT_TRUE(SafeArchive::extract(big.archive, big.folder, {.totalBytes = 4095, .entries = 10}));

    QTemporaryDir dir;
    const fs::path junk = fs::path(dir.path().toStdString()) / "junk.zip";
    QFile file(QString::fromStdString(junk.string()));
    file.open(QIODevice::WriteOnly);
    file.write("this is not an archive at all");
    file.close();
    EXPECT_TRUE(SafeArchive::extract(junk, dir.path().toStdString()));
    EXPECT_EQ(SafeArchive::unpackFailedMessage(), QStringLiteral("The download couldn’t be unpacked."));
}
