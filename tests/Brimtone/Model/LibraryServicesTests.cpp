// Search, labels, copying, analysing again, showing files, and pointing
// missing tracks at their new place.
#include "Brimtone/Model/LibraryFixture.hpp"
#include "Brimtone/Model/Results.hpp"
#include "Brimtone/Platform/PlatformFakes.hpp"
#include "BrimtoneCore/TableExporter.hpp"

#include <QSignalSpy>

#include <functional>
#include <map>

namespace brimtone {
namespace {

// Every test here starts from a library whose clipboard and file viewer are fakes that record what
// they receive; the other service slots are passed as null or empty.
class LibraryServices : public test::LibraryFixture {
protected:
    void SetUp() override {
        make();
        // Other service slots are passed as null or empty.
        library->setServices({clipboard, viewer, nullptr, nullptr, nullptr, {}});
    }

    // Adds the files and waits for their analyses.
    void analysed(const std::vector<std::string>& names) {
        std::vector<std::filesystem::path> paths;
        for (const auto& name : names) paths.push_back(file(name));
        // `file` creates each file under the root and returns its path, so a name may carry
        // folders such as "a/Song.wav".
        add(paths);
        // A fatal assertion in a helper returns only from the helper, so a caller goes on even if
        // the analyses did not settle.
        ASSERT_TRUE(settled());
    }

    // Only file names are kept, without folders, in the order the library gives the tracks, so a
    // result can be compared with a plain list.
    std::vector<std::string> names(const std::vector<std::shared_ptr<Track>>& tracks) const {
        std::vector<std::string> listed;
        for (const auto& track : tracks) listed.push_back(track->url().filename().string());
        return listed;
    }

    // A set, so repeated names give one ID and the order of the names is lost.
    QSet<QUuid> ids(const std::vector<std::string>& names) const {
        QSet<QUuid> found;
        for (const auto& name : names) found.insert(named(name)->id());
        return found;
    }

    std::shared_ptr<test::FakeClipboard> clipboard = std::make_shared<test::FakeClipboard>();
    std::shared_ptr<test::FakeFileViewer> viewer = std::make_shared<test::FakeFileViewer>();
};

TEST_F(LibraryServices, SearchByNameExtensionTempoAndKey) {
    const MusicalKey aMinor(9, Mode::minor), cMajor(0, Mode::major), fMinor(5, Mode::minor);
    fake.script("Intro.wav", test::result(test::tempo(127.6), test::key(aMinor)));
    fake.script("Outro.mp3", test::result(test::tempo(128.5), test::key(cMajor)));
    fake.script("wavy.flac", test::result(test::tempo(128.54)));
    fake.script("Beat.aiff", test::result(test::tempo(128.45), test::key(fMinor)));
    fake.script("Keys.ogg", test::result(std::nullopt, test::key(aMinor)));
    // A damaged file has no readings but is still found by its name and extension.
    fake.script("Broken.wav", DecodeError::damaged);
    analysed({"Intro.wav", "Outro.mp3", "wavy.flac", "Beat.aiff", "Keys.ogg", "Broken.wav"});

    using Names = std::vector<std::string>;
    const Names all{"Intro.wav", "Outro.mp3", "wavy.flac", "Beat.aiff", "Keys.ogg", "Broken.wav"};
    const struct {
        const char* search;
        Names expected;
    } rows[] = {
        {"", all},
        {" \t ", all},
        {"WAV", {"Intro.wav", "wavy.flac", "Broken.wav"}},
        {"  wav \t", {"Intro.wav", "wavy.flac", "Broken.wav"}},
        {"ogg", {"Keys.ogg"}},
        {"tro", {"Intro.wav", "Outro.mp3"}},
        {"in", {"Intro.wav", "Beat.aiff", "Keys.ogg"}},
        // Whole BPM, halves away from zero: 127.6 and 128.45 are 128, 128.5 is 129.
        {"128", {"Intro.wav", "Beat.aiff"}},
        {"128.5", {"Outro.mp3", "wavy.flac"}},
        {"128,5", {"Outro.mp3", "wavy.flac"}},
        {"1000", {}},
        // Not a number: names, extensions and keys only.
        {"1.2.3", {}},
        {".", {}},
        {"8a", {"Intro.wav", "Keys.ogg"}},
        {"AM", {"Intro.wav", "Keys.ogg"}},
        {"minor", {"Intro.wav", "Beat.aiff", "Keys.ogg"}},
        // Camelot codes and short names are equal or nothing; a track without
        // a tempo is tried against its key even for a number.
        {"8", {}},
        {"c", {"Outro.mp3"}},
        {"c major", {"Outro.mp3"}},
    };
    // The search is printed in quotes with a failure, so rows that differ only in whitespace can
    // be told apart.
    for (const auto& row : rows)
        EXPECT_EQ(names(library->matching(QString::fromUtf8(row.search))), row.expected) << '"' << row.search << '"';
}

TEST_F(LibraryServices, DuplicateLabelsTellCollidingNamesApart) {
    // The files cover a clash of stems across extensions, the same name in two folders, names
    // differing only in case, a file without an extension, and a file standing alone.
    analysed({"Intro.wav", "Intro.mp3", "a/Song.wav", "b/Song.wav", "Case.wav", "case.wav", "Plain", "Plain.flac",
              "Alone.wav"});
    const auto labels = library->duplicateLabels();
    const struct {
        const char* file;
        const char* folder;
        std::optional<QString> label;
    } rows[] = {
        {"Intro.wav", "", "WAV"}, {"Intro.mp3", "", "MP3"},       {"Song.wav", "a", "a"},
        {"Song.wav", "b", "b"},   {"Case.wav", "", std::nullopt}, {"case.wav", "", std::nullopt},
        {"Plain", "", "Audio"},   {"Plain.flac", "", "FLAC"},     {"Alone.wav", "", std::nullopt},
    };
    for (const auto& row : rows) {
        // An empty folder in a row stands for the root itself.
        const auto path = (*row.folder ? root / row.folder : root) / row.file;
        const auto track = std::find_if(library->tracks().begin(), library->tracks().end(),
                                        [&](const auto& listed) { return listed->url() == path; });
        ASSERT_NE(track, library->tracks().end()) << path;
        const auto label = labels.constFind((*track)->id());
        // A track absent from the map has no label, which is compared as nullopt.
        EXPECT_EQ(label == labels.cend() ? std::nullopt : std::optional(*label), row.label) << path;
    }
}

// The labels are asked for after every change, as the views do, so that each
// is worked out from the ones before.
TEST_F(LibraryServices, DuplicateLabelsFollowTheListAndMovedFiles) {
    // When the extension no longer tells tracks apart (two .wav files named Intro), all three fall
    // back to their folders, and the two at the root are labelled with the root's own name.
    const QString top = QString::fromStdString(root.filename().string());
    using Labels = std::map<std::string, QString>;  // by path below the root
    // Labels are keyed by path below the root, since file names alone would merge Intro.wav and
    // a/Intro.wav.
    const auto labels = [&] {
        Labels byPath;
        const auto all = library->duplicateLabels();
        for (const auto& track : library->tracks())
            if (const auto label = all.constFind(track->id()); label != all.cend())
                byPath[track->url().lexically_relative(root).string()] = *label;
        return byPath;
    };
    // Kept across steps so that the restore step can undo the removal step.
    std::optional<Library::Removal> removal;
    const struct {
        const char* step;
        std::function<void()> change;
        Labels expected;
    } steps[] = {
        {"one file", [&] { analysed({"Intro.wav"}); }, {}},
        {"a second of the name", [&] { analysed({"Intro.mp3"}); }, {{"Intro.wav", "WAV"}, {"Intro.mp3", "MP3"}}},
        {"a third, whose extension is taken",
         [&] { analysed({"a/Intro.wav"}); },
         {{"Intro.wav", top}, {"Intro.mp3", top}, {"a/Intro.wav", "a"}}},
        {"the third removed",
         [&] { removal = library->remove({library->tracks().back()->id()}); },
         {{"Intro.wav", "WAV"}, {"Intro.mp3", "MP3"}}},
        {"the removal undone",
         [&] { library->restore(*removal); },
         {{"Intro.wav", top}, {"Intro.mp3", top}, {"a/Intro.wav", "a"}}},
        {"one moved to another name",
         [&] { library->locate(named("Intro.mp3"), file("b/Outro.mp3")); },
         {{"Intro.wav", top}, {"a/Intro.wav", "a"}}},
    };
    for (const auto& step : steps) {
        // Steps run in order on one library, each building on the state the last one left.
        step.change();
        EXPECT_EQ(labels(), step.expected) << step.step;
    }
}

TEST_F(LibraryServices, CopyingOneTrackGivesItsSummaryElseATable) {
    fake.script("one.wav", test::result(test::tempo(128), test::key(MusicalKey(0, Mode::major))));
    fake.script("two.wav", test::result(test::tempo(90)));
    fake.script("broken.wav", DecodeError::damaged);
    analysed({"one.wav", "two.wav", "broken.wav"});

    // A single track with readings is copied as its own summary, not as a table.
    library->copyReadings(ids({"one.wav"}));
    EXPECT_EQ(clipboard->text, named("one.wav")->readingsSummary());

    const auto header = [] {
        QStringList names;
        for (const auto name : TableExporter::header()) names << QString::fromUtf8(name.data(), name.size());
        return names.join(QLatin1Char('\t'));
    }();
    // IDs are passed as a set. The rows below follow the library's list order (one before two),
    // whatever order the names are given in.
    library->copyReadings(ids({"two.wav", "one.wav"}));
    ASSERT_TRUE(clipboard->text);
    // Lines end in CRLF; skipping empty parts drops what follows the final line break.
    const QStringList lines = clipboard->text->split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], header);
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("one.wav\t"))) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("two.wav\t"))) << lines[2].toStdString();

    // One track without readings falls through to a table without rows.
    library->copyReadings(ids({"broken.wav"}));
    // A lone track without readings does not get a summary; it gives the header line alone, ending
    // in CRLF.
    EXPECT_EQ(clipboard->text, header + QStringLiteral("\r\n"));
}

TEST_F(LibraryServices, SelectionRevealAndAnalysingAgainWorkInListOrder) {
    analysed({"a.wav", "b.wav", "c.wav"});
    // An ID unknown to the library is left out of the selected tracks, and the rest are listed in
    // library order, a before c.
    library->setSelection(ids({"c.wav", "a.wav"}) + QSet<QUuid>{QUuid::createUuid()});
    EXPECT_EQ(names(library->selectedTracks()), (std::vector<std::string>{"a.wav", "c.wav"}));

    library->revealInFolder(library->selection());
    // An unknown ID reveals nothing, so the viewer gets one call holding both selected files.
    library->revealInFolder({QUuid::createUuid()});
    ASSERT_EQ(viewer->revealed.size(), 1u);
    EXPECT_EQ(viewer->revealed.front(), (std::vector<std::filesystem::path>{root / "a.wav", root / "c.wav"}));

    // The second argument false seems to bypass the cache: b.wav is decoded a second time and
    // a.wav is left alone.
    library->reanalyze(ids({"b.wav"}), false);
    ASSERT_TRUE(settled());
    EXPECT_EQ(fake.decoderCalls("b.wav"), 2);
    EXPECT_EQ(fake.decoderCalls("a.wav"), 1);
    // With the cache allowed, every answer comes from it (once it is stored).
    for (const char* name : {"a.wav", "b.wav", "c.wav"})
        ASSERT_TRUE(test::eventually([&] { return cached(name).has_value(); })) << name;
    // nullopt covers every track. With the cache allowed, the stored answers finish each track
    // without a new decode.
    library->reanalyze(std::nullopt, true);
    // The cache answers in the background, with nothing waiting for analysis.
    for (const char* name : {"a.wav", "b.wav", "c.wav"})
        ASSERT_TRUE(test::eventually([&] { return named(name)->is<Track::Done>(); })) << name;
    EXPECT_EQ(fake.decoderCalls("a.wav"), 1);
    EXPECT_EQ(fake.decoderCalls("b.wav"), 2);
    EXPECT_EQ(fake.decoderCalls("c.wav"), 1);
}

TEST_F(LibraryServices, ShowSetsTheFileThatAnotherNoticeDrops) {
    QSignalSpy notices(library.get(), &Library::noticeChanged);
    library->show(QStringLiteral("Exported 3 files."), root / "table.csv");
    EXPECT_EQ(library->notice(), "Exported 3 files.");
    EXPECT_EQ(library->noticeFile(), root / "table.csv");
    // Setting the same text again sends no change signal (the count stays at the one from `show`)
    // and keeps the file.
    library->setNotice(QStringLiteral("Exported 3 files."));
    EXPECT_EQ(library->noticeFile(), root / "table.csv") << "the same text changes nothing";
    EXPECT_EQ(notices.count(), 1);
    library->setNotice(QStringLiteral("Something else."));
    // Any other text clears the file that `show` set.
    EXPECT_EQ(library->noticeFile(), std::nullopt);
}

TEST_F(LibraryServices, LocatingOneMissingFileFindsItsSiblings) {
    // The four are scripted as missing for the first analysis, then rescripted to succeed once
    // they are found again.
    for (const char* name : {"one.wav", "two.wav", "three.wav", "elsewhere.wav"})
        fake.script(name, DecodeError::missing);
    analysed({"one.wav", "two.wav", "three.wav", "elsewhere.wav", "done.wav"});
    for (const char* name : {"one.wav", "two.wav", "three.wav", "elsewhere.wav"})
        ASSERT_TRUE(named(name)->is<Track::Missing>()) << name;

    for (const char* name : {"one.wav", "two.wav", "three.wav", "elsewhere.wav"})
        fake.script(name, test::result(test::tempo(100)));
    file("moved/one.wav");
    // two.wav is created with a different size of 4096 bytes.
    file("moved/two.wav", 4096);
    file("moved/three.wav");
    file("moved/done.wav");

    // Three tracks move but 2 is returned, which fits a count of the siblings found beside the
    // located track. elsewhere.wav has no copy in the new folder.
    EXPECT_EQ(library->locate(named("one.wav"), root / "moved/one.wav"), 2);
    EXPECT_EQ(named("two.wav")->fileSize(), 4096) << "a changed size is taken before the analysis";
    for (const char* name : {"one.wav", "two.wav", "three.wav"}) {
        EXPECT_EQ(named(name)->url(), root / "moved" / name);
        EXPECT_TRUE(test::eventually([&] { return named(name)->is<Track::Done>(); })) << name;
    }
    EXPECT_EQ(named("elsewhere.wav")->url(), root / "elsewhere.wav");
    EXPECT_TRUE(named("elsewhere.wav")->is<Track::Missing>());
    EXPECT_EQ(named("done.wav")->url(), root / "done.wav") << "a track that is not missing never moves";
}

}  // namespace
}  // namespace brimtone
