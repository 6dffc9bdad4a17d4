// The parts the program is put together from.
#include "Brimtone/App/StandardParts.hpp"
#include "Brimtone/Model/AudioFileTypes.hpp"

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

// The panel that locates a moved file offers the program's audio and video
// types first, chosen from the start, as the panel that adds files does.
TEST(StandardParts, TheLocatePanelOffersAudioAndVideoFiles) {
    const auto dialog = locateDialog(
        {QStringLiteral("Where is \u201Csong.wav\u201D now?"), QStringLiteral("Locate"), QStringLiteral("/")}, nullptr);
    EXPECT_EQ(dialog->nameFilters(), AudioFileTypes::openPanelFilters());
    EXPECT_EQ(dialog->selectedNameFilter(), AudioFileTypes::openPanelFilters().constFirst());
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), QStringLiteral("Locate"));
}

}  // namespace
}  // namespace brimtone::test
