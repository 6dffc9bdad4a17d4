// The parts the program is put together from.
#include "Brimtone/App/StandardParts.hpp"

#include <gtest/gtest.h>

namespace brimtone::test {
namespace {

TEST(StandardParts, TheLibraryIsServedByTheProgramsPartsOnItsOneScheduler) {
    const AppModel::Parts parts = standardParts();
    const Library::Services& services = parts.library->services();
    ASSERT_TRUE(parts.scheduler);
    EXPECT_EQ(services.scheduler, parts.scheduler) << "the library's delayed saves run on the program's scheduler";
    EXPECT_TRUE(services.clipboard);
    EXPECT_TRUE(services.fileViewer);
    EXPECT_TRUE(services.folderAccess);
    EXPECT_TRUE(services.settings);
    EXPECT_TRUE(services.move);
}

}  // namespace
}  // namespace brimtone::test
