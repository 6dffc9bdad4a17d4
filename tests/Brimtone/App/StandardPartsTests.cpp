#include "Brimtone/App/StandardParts.hpp"
#include "Brimtone/Model/AudioFileTypes.hpp"

#include <gtest/gtest.h>

namespace brimtone::test {
namespace {

// The panel that locates a moved file offers the program's audio and video
// types first, chosen from the start, as the panel that adds files does.
TEST(StandardPartsTest, TheLocatePanelOffersAudioAndVideoFiles) {
    const auto dialog = locateDialog(
        {QStringLiteral("Where is \u201Csong.wav\u201D now?"), QStringLiteral("Locate"), QStringLiteral("/")}, nullptr);
    EXPECT_EQ(dialog->nameFilters(), AudioFileTypes::openPanelFilters());
    EXPECT_EQ(dialog->selectedNameFilter(), AudioFileTypes::openPanelFilters().constFirst());
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), QStringLiteral("Locate"));
}

}  // namespace
}  // namespace brimtone::test
