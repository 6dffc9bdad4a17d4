// The desktop layers: revealing files without a session bus falls back to
// opening their folder; refused folders are named in one message.
#include "Brimtone/Platform/FileViewer.hpp"
#include "Brimtone/Platform/FolderAccess.hpp"

#include <gtest/gtest.h>

namespace brimtone {
namespace {

QDBusConnection noBus() { return QDBusConnection(QStringLiteral("brimtone-tests-no-bus")); }

TEST(DesktopFileViewer, WithoutABusOpensTheFirstFilesFolder) {
    std::vector<QUrl> opened;
    DesktopFileViewer viewer(noBus(), [&](const QUrl& folder) { opened.push_back(folder); });
    viewer.reveal({});
    EXPECT_TRUE(opened.empty());
    viewer.reveal({"/music/set one/a.wav", "/elsewhere/b.wav"});
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened.front(), QUrl::fromLocalFile(QStringLiteral("/music/set one")));
}

TEST(MessageFolderAccess, NamesEveryRefusedFolder) {
    EXPECT_EQ(MessageFolderAccess::message({"/music/locked"}),
              "Brimtone can’t rename files in “/music/locked” because you don’t have permission to change it.");
    const QString several = MessageFolderAccess::message({"/a", "/b"});
    EXPECT_TRUE(several.endsWith(QStringLiteral(":\n\n/a\n/b"))) << several.toStdString();
}

}  // namespace
}  // namespace brimtone
