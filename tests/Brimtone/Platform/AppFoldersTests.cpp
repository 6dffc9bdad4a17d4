/*
 * Checks how the data folder is named and placed. The bundle identifier comes from the desktop
 * file name, and an empty name gives the unbundled identifier. Only the release identifier gives
 * the plain folder name Brimtone. The folder lies under XDG_DATA_HOME, with library.json inside
 * it.
 */
#include "Brimtone/Platform/AppFolders.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace brimtone {
namespace {

TEST(AppFolders, TheFolderIsNamedAfterTheBuild) {
    const struct {
        const char* name;
        QString desktopFileName;
        QString bundleID;
        QString folder;
    } rows[] = {
        {"release", "com.brimtone.Brimtone", "com.brimtone.Brimtone", "Brimtone"},
        {"another identifier", "com.brimtone.Brimtone.beta", "com.brimtone.Brimtone.beta",
         "com.brimtone.Brimtone.beta"},
        {"no identifier", "", "com.brimtone.Brimtone.unbundled", "com.brimtone.Brimtone.unbundled"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(AppFolders::bundleID(row.desktopFileName), row.bundleID) << row.name;
        EXPECT_EQ(AppFolders::folderName(row.bundleID), row.folder) << row.name;
    }
}

TEST(AppFolders, TheFolderLiesUnderTheDataLocationWithTheCacheAndListInside) {
    // The variable is restored afterwards, or unset if it was absent, so later tests see the
    // environment unchanged.
    const char* saved = std::getenv("XDG_DATA_HOME");
    const std::string previous = saved ? saved : "";
    ::setenv("XDG_DATA_HOME", "/data/home", 1);
    // The expected path uses the same bundleID() the code uses, so it holds for any build
    // identifier.
    const auto folder =
        std::filesystem::path("/data/home") / AppFolders::folderName(AppFolders::bundleID()).toStdString();
    EXPECT_EQ(AppFolders::support(), folder);
    EXPECT_EQ(AppFolders::savedListFile(), folder / "library.json");
    if (saved) ::setenv("XDG_DATA_HOME", previous.c_str(), 1);
    else ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace brimtone
