// The tag-filenames sheet on a real folder: what it offers, what the preview
// and the buttons say, renames that never replace a file, the retry of the
// files refused for permission, and one undo step without redo.
#include "Brimtone/App/ShellWindow.hpp"
#include "Brimtone/Model/AppModelFixture.hpp"
#include "Brimtone/Model/ListUndo.hpp"
#include "Brimtone/Platform/FileMove.hpp"
#include "Brimtone/Platform/PlatformFakes.hpp"
#include "Brimtone/Support/Screenshots.hpp"
#include "Brimtone/Views/Rename/TagFilenamesSheet.hpp"

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QUndoStack>

#include <fstream>
#include <map>
#include <sstream>

namespace brimtone {
namespace {

namespace fs = std::filesystem;
using Status = RenamePlan::Status;

// Counts 0, 1 and 12 cover the button's three forms: a bare "Rename" for nothing, the singular for
// one file and the plural for more. The header keeps one sentence and only says "file" at one.
TEST(TagFilenamesTexts, HeaderButtonAndOutcome) {
    const struct {
        int count;
        QString header;
        QString button;
    } rows[] = {
        {0, QStringLiteral("Adds readings to the names of 0 files. Audio and metadata are never changed."),
         QStringLiteral("Rename")},
        {1, QStringLiteral("Adds readings to the names of 1 file. Audio and metadata are never changed."),
         QStringLiteral("Rename 1 File")},
        {12, QStringLiteral("Adds readings to the names of 12 files. Audio and metadata are never changed."),
         QStringLiteral("Rename 12 Files")},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(TagFilenames::headerText(row.count), row.header);
        EXPECT_EQ(TagFilenames::renameTitle(row.count), row.button);
    }
    // The outcome joins both counts in one sentence: 3 renamed and 1 that failed.
    EXPECT_EQ(TagFilenames::outcomeText(3, 1), QStringLiteral("Renamed 3. 1 couldn\u2019t be renamed."));
}

// An empty store gives the default style, Camelot then BPM after the name without decimals. Saved
// choices load back equal, and build their style from the fields that are on.
TEST(TagChoices, AreStoredUnderTheirKeysAndMakeTheStyle) {
    // A fresh temporary INI file, so the first load finds none of the keys and falls back to the
    // defaults.
    QTemporaryDir folder;
    QSettings store(folder.filePath(QStringLiteral("tags.ini")), QSettings::IniFormat);
    const TagChoices defaults = TagChoices::load(store);
    EXPECT_EQ(defaults.style(),
              (TagStyle{{TagStyle::Field::camelot, TagStyle::Field::bpm}, TagStyle::Placement::suffix, false}));

    // BPM off keeps the decimals choice, and the style still carries it.
    const TagChoices chosen{true, true, false, TagStyle::Placement::prefix, true};
    // Saving writes one value per key, and stores the placement as the word "prefix".
    chosen.save(store);
    EXPECT_EQ(store.value(QStringLiteral("tag.placement")).toString(), QStringLiteral("prefix"));
    EXPECT_EQ(store.value(QStringLiteral("tag.key")).toBool(), true);
    EXPECT_EQ(TagChoices::load(store), chosen);
    // Only the fields that are on enter the style, Camelot then key, while the decimals flag stays
    // true although BPM is off.
    EXPECT_EQ(chosen.style(),
              (TagStyle{{TagStyle::Field::camelot, TagStyle::Field::key}, TagStyle::Placement::prefix, true}));
}

// Each test starts with no stored choices and a fallback reading for every unscripted file. Every
// rename of the list goes through move(), so a test can count attempts and refuse some of them.
class TagFilenamesSheetTest : public test::AppModelTest {
protected:
    void SetUp() override {
        AppModelTest::SetUp();
        // The sheet keeps its choices in the default QSettings store, so they are cleared before
        // and after each test to keep one test's choices out of the next.
        forgetChoices();
        // Every file without a script of its own is read as tempo 128 and MusicalKey(9, minor).
        // That reading is what the expected names show as "[8A 128]".
        fake.fallback = test::result(test::tempo(128), test::key(MusicalKey(9, Mode::minor)));
        makeModel();
        // The third service is the shared fake folder access, whose asked list and grants flag the
        // tests read and set. The sixth sends every rename through move(), and the others are left
        // null.
        list().setServices({nullptr, nullptr, access, nullptr, nullptr,
                            [this](const fs::path& from, const fs::path& to) { return move(from, to); }});
    }
    void TearDown() override {
        forgetChoices();
        AppModelTest::TearDown();
    }

    // Removes each of the five keys the sheet stores, so the next load returns the defaults.
    static void forgetChoices() {
        QSettings store;
        for (const char* key : {"tag.camelot", "tag.key", "tag.bpm", "tag.placement", "tag.decimals"})
            store.remove(QLatin1String(key));
    }

    // Files of distinct contents, listed and analysed.
    std::vector<Track*> files(const std::vector<std::string>& names) {
        auto tracks = addFiles(names);
        // Each file holds its own name as its bytes, so after a rename or an undo contents() shows
        // which file ended up at which path. trunc makes the write replace whatever the file held
        // before.
        for (const auto& name : names) std::ofstream(root / name, std::ios::binary | std::ios::trunc) << name;
        return tracks;
    }

    static std::string contents(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Paths of the library's tracks relative to the root, in the library's order, so a test checks
    // the model's names as well as the disk.
    std::vector<std::string> listed() const {
        std::vector<std::string> out;
        for (const auto& track : model->library().tracks())
            out.push_back(track->url().lexically_relative(root).string());
        return out;
    }

    // Renames through the no-replace move; a test may refuse some files.
    std::function<std::error_code(const fs::path&, const fs::path&)> refuse;
    // Counts attempts per source path relative to the root, refused ones included, so a retried
    // file shows 2.
    std::map<std::string, int> moves;
    // The attempt is counted before refuse runs, and a refusal returns its error without touching
    // the disk. Otherwise the no-replace move runs, which fails when a file already sits at the
    // destination.
    std::error_code move(const fs::path& from, const fs::path& to) {
        ++moves[from.lexically_relative(root).string()];
        if (refuse)
            if (const auto error = refuse(from, to)) return error;
        return FileMove::withoutReplacing(from, to);
    }

    std::shared_ptr<test::FakeFolderAccess> access = std::make_shared<test::FakeFolderAccess>();
};

// broken.wav fails to decode and gets no reading, so it never gets a plan. A single selection
// falls back to the whole list of three analysed files; a selection of two uses just those two,
// which leaves one.
TEST_F(TagFilenamesSheetTest, OffersTwoOrMoreSelectedFilesElseTheWholeListAndOnlyAnalysedOnes) {
    fake.script("broken.wav", DecodeError::damaged);
    const auto tracks = files({"a.wav", "b.wav", "c.wav", "broken.wav"});

    list().setSelection(ids({tracks[1]}));
    TagFilenamesSheet one(list(), &undo);
    EXPECT_EQ(one.plans().size(), 3u) << "one selected file: the whole list";
    EXPECT_EQ(one.findChild<QLabel*>(QStringLiteral("header"))->text(), TagFilenames::headerText(3));

    list().setSelection(ids({tracks[0], tracks[3]}));
    // The same sheet, not a new one, rebuilds its plans when the selection changes.
    EXPECT_EQ(one.plans().size(), 1u) << "the preview follows the selection";
    EXPECT_EQ(one.findChild<QLabel*>(QStringLiteral("header"))->text(), TagFilenames::headerText(1));
}

// The default style puts the tag between the stem and the extension. One click renames all three
// files on disk and in the library, as one undo step.
TEST_F(TagFilenamesSheetTest, RenamesEveryFileAsOneUndoStepWithoutRedo) {
    files({"a.wav", "b.wav", "c.wav"});
    TagFilenamesSheet sheet(list(), &undo);
    EXPECT_EQ(sheet.renameButton()->text(), QStringLiteral("Rename 3 Files"));
    ASSERT_EQ(sheet.preview()->count(), 3);
    EXPECT_EQ(sheet.preview()->item(0)->text(), QStringLiteral("a [8A 128].wav"));

    sheet.renameButton()->click();

    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    EXPECT_EQ(listed(), (std::vector<std::string>{"a [8A 128].wav", "b [8A 128].wav", "c [8A 128].wav"}));
    // The bytes "b.wav" at the new name show the original file was moved there.
    EXPECT_EQ(contents(root / "b [8A 128].wav"), "b.wav");
    ASSERT_EQ(undo.count(), 1);
    EXPECT_EQ(undo.undoText(), QStringLiteral("Tag Filenames"));
    // Undo restores every name, with each file's contents at its old path.
    undo.undo();
    EXPECT_EQ(listed(), (std::vector<std::string>{"a.wav", "b.wav", "c.wav"}));
    EXPECT_EQ(contents(root / "c.wav"), "c.wav");
    EXPECT_FALSE(undo.canRedo());
}

// Play, pause, Tag Filenames, Play; pause, Undo, Play: each play goes on
// from where the pause left it, in the file under its name of the moment.
// A name with a line break is one row of one line: the break shows as a symbol.
TEST_F(TagFilenamesSheetTest, ANameWithALineBreakIsOneLineInThePreview) {
    files({"first\nsecond.wav"});
    TagFilenamesSheet sheet(list(), &undo);
    ASSERT_EQ(sheet.preview()->count(), 1);
    // The tag still goes after the whole stem, after the symbol too.
    EXPECT_EQ(sheet.preview()->item(0)->text(), QStringLiteral("first\u23CEsecond [8A 128].wav"));
}

TEST_F(TagFilenamesSheetTest, APausedFilePlaysOnUnderItsNewNameAndAfterTheUndo) {
    // addFiles rather than files(), which would overwrite each file with its own name.
    const auto tracks = addFiles({"a.wav", "b.wav"});  // 0.5 s each
    Player& player = model->player();
    // Always the first track's object, so each toggle reaches the same file whatever its name on
    // disk is at that moment.
    auto toggle = [&] { player.toggle(AppModel::playerTrack(*tracks[0])); };
    toggle();
    play(0.15);  // a play starts 50 ms after the press
    toggle();

    TagFilenamesSheet sheet(list(), &undo);
    sheet.renameButton()->click();
    ASSERT_EQ(listed(), (std::vector<std::string>{"a [8A 128].wav", "b [8A 128].wav"}));
    toggle();
    EXPECT_TRUE(player.isPlaying());
    play(0.15);
    // Each play(0.15) adds 0.1 s, since playback starts 50 ms in: 0.1 s before the rename plus 0.1
    // s after it gives 0.2 s.
    EXPECT_NEAR(player.currentTime(), 0.2, 1e-9);
    toggle();

    undo.undo();
    ASSERT_EQ(listed(), (std::vector<std::string>{"a.wav", "b.wav"}));
    toggle();
    EXPECT_TRUE(player.isPlaying());
    play(0.15);
    // A third 0.1 s, now under the old name after the undo, gives 0.3 s.
    EXPECT_NEAR(player.currentTime(), 0.3, 1e-9);
    // Neither the renames, the undo nor the plays posted a notice to the list.
    EXPECT_EQ(list().notice(), std::nullopt);
}

TEST_F(TagFilenamesSheetTest, AFileThatAppearsAtTheNewNameAfterThePreviewSurvives) {
    files({"a.wav", "b.wav"});
    TagFilenamesSheet sheet(list(), &undo);
    ASSERT_EQ(TagFilenames::readyCount(sheet.plans()), 2);
    // The file appears after the plans were made, so a's plan still reads ready. Only the move's
    // refusal to replace keeps the newcomer intact.
    std::ofstream(root / "a [8A 128].wav") << "someone else's file";

    sheet.apply();

    EXPECT_EQ(contents(root / "a [8A 128].wav"), "someone else's file");
    EXPECT_EQ(contents(root / "a.wav"), "a.wav");
    EXPECT_EQ(listed(), (std::vector<std::string>{"a.wav", "b [8A 128].wav"}));
    // A run with a failure leaves the dialog not accepted and shows the outcome in the status
    // label. It also disables the button, whose text falls back to the zero-count "Rename".
    EXPECT_NE(sheet.result(), QDialog::Accepted) << "a run with failures keeps the sheet open";
    EXPECT_EQ(sheet.outcome(), TagFilenames::outcomeText(1, 1));
    EXPECT_EQ(sheet.status()->text(), TagFilenames::outcomeText(1, 1)) << "in place of the conflict warning";
    EXPECT_EQ(sheet.renameButton()->text(), QStringLiteral("Rename"));
    EXPECT_FALSE(sheet.renameButton()->isEnabled());
    // The one rename that worked, b, still makes an undo step.
    EXPECT_EQ(undo.count(), 1) << "the one rename can be undone";
    // Shown before the screenshot so the sheet is laid out as the user would see it.
    sheet.show();
    test::keepScreenshot(sheet, QStringLiteral("tag-filenames-outcome"));
}

// A taken name marks its plan as a conflict and lowers the button's count. Turning every field off
// leaves nothing to add. The choices made here are stored and read by the next sheet.
TEST_F(TagFilenamesSheetTest, ChoicesRewriteThePreviewAndAreThereNextTime) {
    files({"a.wav", "b.wav"});
    // b's destination exists before the sheet is built, so b's plan is a conflict and only a is
    // counted.
    std::ofstream(root / "b [8A 128].wav") << "taken";
    {
        TagFilenamesSheet sheet(list(), &undo);
        EXPECT_EQ(sheet.plans()[1].status, Status::conflict);
        EXPECT_EQ(sheet.status()->text(), QStringLiteral("Files whose new name is taken are skipped."));
        EXPECT_EQ(sheet.renameButton()->text(), QStringLiteral("Rename 1 File"));
        sheet.show();
        test::keepScreenshot(sheet, QStringLiteral("tag-filenames-conflict"));

        // Every box but the decimals box is turned off, so the decimals box being disabled
        // afterwards can only come from BPM being off.
        for (QCheckBox* box : sheet.findChildren<QCheckBox*>())
            if (box->text() != QStringLiteral("BPM with decimals")) box->setChecked(false);
        for (const RenamePlan& plan : sheet.plans()) EXPECT_EQ(plan.status, Status::noReadings);
        // The row's reason travels in its UserRole data, not in its visible text.
        EXPECT_EQ(sheet.preview()->item(0)->data(Qt::UserRole).toString(), QStringLiteral("No key or tempo to add"));
        EXPECT_FALSE(sheet.renameButton()->isEnabled());
        QCheckBox* decimals = nullptr;
        for (QCheckBox* box : sheet.findChildren<QCheckBox*>())
            if (box->text() == QStringLiteral("BPM with decimals")) decimals = box;
        ASSERT_TRUE(decimals);
        EXPECT_FALSE(decimals->isEnabled()) << "BPM is off";

        for (QCheckBox* box : sheet.findChildren<QCheckBox*>())
            if (box->text() == QStringLiteral("BPM")) box->setChecked(true);
        for (QPushButton* button : sheet.findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("Before name")) button->click();
        // BPM alone, placed before the name, and without decimals since that box was never
        // touched: "128 - a.wav".
        EXPECT_EQ(sheet.plans()[0].destination, root / "128 - a.wav");
    }
    // The first sheet ended with its scope; this one reads the choices the first one stored.
    TagFilenamesSheet again(list(), &undo);
    EXPECT_EQ(again.plans()[0].destination, root / "128 - a.wav");
    EXPECT_FALSE(again.outcome()) << "a new sheet starts without an outcome";
}

// Three files of a folder are refused: one for permission, one by another
// error; a file in another folder is free. Only the file refused for
// permission is tried again, and only when the user gave access.
TEST_F(TagFilenamesSheetTest, RetriesExactlyTheFilesRefusedForPermission) {
    // The injected grant: once asked and granted, the folder may be written.
    refuse = [this](const fs::path& from, const fs::path&) -> std::error_code {
        // The test names carry a run prefix, so the check matches the end of the name. b is denied
        // until the fake has been asked at least once and grants; c always fails with an I/O
        // error.
        const std::string name = from.filename().string();
        if (name.ends_with("b.wav") && !(access->grants && !access->asked.empty()))
            return std::make_error_code(std::errc::permission_denied);
        if (name.ends_with("c.wav")) return std::make_error_code(std::errc::io_error);
        return {};
    };
    // Access is denied when asked in the first run and granted in the second.
    for (const bool grants : {false, true}) {
        // Names of their own: the list holds both runs' files.
        const std::string run = grants ? "granted" : "refused";
        SCOPED_TRACE(run);
        moves.clear();
        access->asked.clear();
        access->grants = grants;
        // Paths of the form run/place/run-name, such as refused/locked/refused-a.wav, keep the two
        // runs apart. They put a, b and c in one folder and d in another.
        const auto at = [&](const std::string& place, const std::string& name) {
            return run + "/" + place + "/" + run + "-" + name;
        };
        const auto tracks =
            files({at("locked", "a.wav"), at("locked", "b.wav"), at("locked", "c.wav"), at("open", "d.wav")});
        list().setSelection(ids({tracks[0], tracks[1], tracks[2], tracks[3]}));
        TagFilenamesSheet sheet(list(), &undo);
        ASSERT_EQ(TagFilenames::readyCount(sheet.plans()), 4);
        const int steps = undo.count();

        sheet.apply();

        // Exactly one request, naming only the locked folder: d's folder needed none, and c's I/O
        // error is no reason to ask.
        ASSERT_EQ(access->asked.size(), 1u);
        EXPECT_EQ(access->asked[0], (std::vector<fs::path>{root / run / "locked"}));
        EXPECT_EQ(moves[at("locked", "a.wav")], 1) << "a renamed file is not tried again";
        EXPECT_EQ(moves[at("locked", "c.wav")], 1) << "another error is not retried";
        // When access is granted, b is tried twice: refused first, then retried. When it is
        // denied, b is tried once.
        EXPECT_EQ(moves[at("locked", "b.wav")], grants ? 2 : 1);
        // Granted: a, b and d renamed and c failed, so 3 and 1. Denied: a and d renamed, b and c
        // failed, so 2 and 2.
        EXPECT_EQ(sheet.outcome(), grants ? TagFilenames::outcomeText(3, 1) : TagFilenames::outcomeText(2, 2));
        EXPECT_EQ(fs::exists(root / at("locked", "b [8A 128].wav")), grants);
        ASSERT_EQ(undo.count(), steps + 1);
        // One undo restores all three locked names, the retried b included.
        undo.undo();
        for (const char* name : {"a.wav", "b.wav", "c.wav"})
            EXPECT_TRUE(fs::exists(root / at("locked", name)))
                << name << ": the retried rename is in the same undo step";
        EXPECT_TRUE(fs::exists(root / at("open", "d.wav")));
    }
}

// mix.wav and MIX.wav are two files here, so the first plan must fail rather than replace MIX.wav.
// Solo.wav to SOLO.wav renames the file itself.
TEST_F(TagFilenamesSheetTest, ACaseOnlyChangeRenamesTheFileItselfButNeverAnother) {
    files({"mix.wav", "MIX.wav", "Solo.wav"});
    // Calls the apply step directly with hand-made plans; the run reports a failure count and the
    // list of moves done.
    const auto run = TagFilenames::apply(list(), {{root / "mix.wav", root / "MIX.wav", Status::ready},
                                                  {root / "Solo.wav", root / "SOLO.wav", Status::ready}});
    EXPECT_EQ(run.failures, 1);
    ASSERT_EQ(run.done.size(), 1u);
    EXPECT_EQ(run.done[0].to, root / "SOLO.wav");
    EXPECT_EQ(contents(root / "mix.wav"), "mix.wav");
    EXPECT_EQ(contents(root / "MIX.wav"), "MIX.wav");
    EXPECT_EQ(contents(root / "SOLO.wav"), "Solo.wav");
}

// The window builds the sheet when the model starts tagging. Rejecting it clears both the window's
// sheet and the model's tagging flag.
TEST_F(TagFilenamesSheetTest, TheWindowShowsTheSheetWhileTheModelAsksForIt) {
    files({"a.wav"});
    ShellWindow window(*model);
    model->setTagging(true);
    ASSERT_TRUE(window.tagSheet());
    EXPECT_EQ(window.tagSheet()->windowTitle(), QStringLiteral("Tag Filenames"));
    window.tagSheet()->reject();
    EXPECT_FALSE(window.tagSheet());
    EXPECT_FALSE(model->isTagging());
}

}  // namespace
}  // namespace brimtone
