// The file list as a restart into an update sees it: it follows the
// library's tracks and queue, and saving goes to the function it was given.
#include "Brimtone/Model/LibraryFixture.hpp"
#include "Brimtone/Model/LibraryRestartList.hpp"

#include <QSignalSpy>

namespace brimtone {
namespace {

class LibraryRestartListTest : public test::LibraryFixture {};

TEST_F(LibraryRestartListTest, FollowsTheTracksAndTheQueue) {
    make();
    int saves = 0;
    LibraryRestartList list(*library, [&saves] { ++saves; });
    QSignalSpy changed(&list, &RestartList::changed);
    EXPECT_FALSE(list.hasFiles());
    EXPECT_FALSE(list.isAnalyzing());

    fake.hold(test::FakeAnalysis::HoldAt::decoder);
    add({file("a.wav")});
    ASSERT_TRUE(test::eventually([&] { return list.isAnalyzing(); }));
    EXPECT_TRUE(list.hasFiles());
    EXPECT_GT(changed.count(), 0);

    auto before = changed.count();
    fake.releaseAll();
    ASSERT_TRUE(settled());
    EXPECT_FALSE(list.isAnalyzing());
    EXPECT_GT(changed.count(), before) << "the end of the analysis is seen";

    before = changed.count();
    library->remove({named("a.wav")->id()});
    EXPECT_FALSE(list.hasFiles());
    EXPECT_GT(changed.count(), before);

    EXPECT_EQ(saves, 0);
    list.saveForRestart();
    EXPECT_EQ(saves, 1);
}

}  // namespace
}  // namespace brimtone
