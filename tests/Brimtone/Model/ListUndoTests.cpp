// Removing tracks through the undo stack: undo puts them back where they
// were, with their results and the selection; redo removes them again.
#include "Brimtone/Model/LibraryFixture.hpp"
#include "Brimtone/Model/ListUndo.hpp"

#include <QUndoStack>

namespace brimtone {
namespace {

// Each test starts from six tracks, 1.wav to 6.wav, in that order, whose analyses have settled,
// and pushes its commands onto one shared undo stack.
class ListUndo : public test::LibraryFixture {
protected:
    void SetUp() override {
        make();
        std::vector<std::filesystem::path> paths;
        for (const char* name : {"1.wav", "2.wav", "3.wav", "4.wav", "5.wav", "6.wav"}) paths.push_back(file(name));
        add(paths);
        // Undo is checked to bring results back without decoding again, so every track must be
        // finished before any removal.
        ASSERT_TRUE(settled());
    }

    // Maps file names to track ids; a name given twice yields one id.
    QSet<QUuid> ids(std::initializer_list<const char*> names) const {
        QSet<QUuid> found;
        for (const char* name : names) found.insert(named(name)->id());
        return found;
    }

    QUndoStack stack;
};

TEST_F(ListUndo, UndoPutsTracksBackInPlaceWithResultsAndSelection) {
    const auto before = named("5.wav")->result();
    library->setSelection(ids({"1.wav", "2.wav"}));
    // QUndoStack::push runs the command's redo at once, so 2.wav and 5.wav leave the list here.
    stack.push(new RemoveTracksCommand(*library, ids({"2.wav", "5.wav"})));
    EXPECT_EQ(stack.undoText(), "Remove from List");
    EXPECT_EQ(listedNames(), (std::vector<std::string>{"1.wav", "3.wav", "4.wav", "6.wav"}));
    EXPECT_EQ(library->selection(), ids({"1.wav"}));

    stack.undo();
    EXPECT_EQ(listedNames(), (std::vector<std::string>{"1.wav", "2.wav", "3.wav", "4.wav", "5.wav", "6.wav"}));
    EXPECT_EQ(library->selection(), ids({"1.wav", "2.wav"}));
    EXPECT_EQ(named("5.wav")->result(), before);
    // The single decoder call is the one made during SetUp.
    EXPECT_EQ(fake.decoderCalls("5.wav"), 1) << "a finished track comes back without work";

    stack.redo();
    EXPECT_EQ(listedNames(), (std::vector<std::string>{"1.wav", "3.wav", "4.wav", "6.wav"}));
    stack.undo();
    EXPECT_EQ(library->tracks().size(), 6u) << "undo, redo, undo lists nothing twice";
}

TEST_F(ListUndo, ClearingThenRemovingMoreAppendsPastTheEnd) {
    stack.push(new RemoveTracksCommand(*library, ids({"5.wav", "6.wav"})));
    // This removal bypasses the stack, so 4.wav is the only track that came before 5.wav and is
    // still listed; undo then appends 5.wav and 6.wav after it.
    library->remove(ids({"1.wav", "2.wav", "3.wav"}));
    stack.undo();
    EXPECT_EQ(listedNames(), (std::vector<std::string>{"4.wav", "5.wav", "6.wav"}));

    QSet<QUuid> all;
    for (const auto& track : library->tracks()) all.insert(track->id());
    // The action name only changes the undo text; the removal is the same.
    stack.push(new RemoveTracksCommand(*library, all, UndoActionName::clearList));
    EXPECT_EQ(stack.undoText(), "Clear List");
    EXPECT_TRUE(library->tracks().empty());
    stack.undo();
    EXPECT_EQ(listedNames(), (std::vector<std::string>{"4.wav", "5.wav", "6.wav"}));
}

TEST_F(ListUndo, UndoingAClearKeepsFilesListedAgainSince) {
    QSet<QUuid> all;
    for (const auto& track : library->tracks()) all.insert(track->id());
    stack.push(new RemoveTracksCommand(*library, all, UndoActionName::clearList));
    add({root / "3.wav"});
    ASSERT_TRUE(settled());
    Track* again = named("3.wav");

    stack.undo();
    EXPECT_EQ(listedNames(), (std::vector<std::string>{"1.wav", "2.wav", "3.wav", "4.wav", "5.wav", "6.wav"}));
    // The re-added 3.wav keeps its new track rather than being replaced by the cleared one.
    EXPECT_EQ(named("3.wav"), again) << "the file keeps the track it was listed with since";
    stack.redo();
    // Redo removes only the ids captured at the clear, so the track added since stays listed.
    EXPECT_EQ(listedNames(), (std::vector<std::string>{"3.wav"}));
    stack.undo();
    EXPECT_EQ(library->tracks().size(), 6u);
}

}  // namespace
}  // namespace brimtone
