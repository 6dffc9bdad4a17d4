// The saved list: restored at launch, written a second after the last change,
// kept for one restore across an update's relaunch, and never overwritten
// when it could not be read.
#include "Brimtone/Model/LibraryFixture.hpp"
#include "Brimtone/Model/Results.hpp"
#include "Brimtone/Platform/FileToken.hpp"
#include "Brimtone/Platform/Scheduler.hpp"
#include "BrimtoneCore/SavedLibrary.hpp"

#include <QSettings>

#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <fstream>
#include <sstream>

// Every read of a folder's entries starts with a directory stream, from
// opendir() or fdopendir() (how the standard library's walks open theirs).
// While a test counts, each stream is recorded under its folder's path; the
// calls themselves are the C library's.
namespace folderReads {

// `counting` is atomic so the hooks can check it without taking the lock, while `streams` is only
// touched under `lock`.
std::atomic<bool> counting = false;
std::mutex lock;
std::map<std::string, int> streams;

// By the folder's real path, however it was named.
std::string realPath(const std::filesystem::path& folder) {
    // canonical resolves symlinks, "." and "..", so "link/." and "music/../music" count under the
    // same key as "music". A folder that no longer resolves falls back to its lexically normal
    // form.
    std::error_code error;
    const auto real = std::filesystem::canonical(folder, error);
    return error ? folder.lexically_normal().native() : real.native();
}

void record(const std::filesystem::path& folder) {
    // Nothing is recorded unless a FolderReads is alive.
    if (!counting) return;
    std::lock_guard guard(lock);
    ++streams[realPath(folder)];
}

}  // namespace folderReads

// Defined in the test binary, this opendir is the one the dynamic linker binds calls to. dlsym
// with RTLD_NEXT finds the next definition, the C library's, and it is looked up once in a static.
// Only streams that actually opened are recorded.
extern "C" DIR* opendir(const char* name) {
    static const auto real = reinterpret_cast<DIR* (*)(const char*)>(dlsym(RTLD_NEXT, "opendir"));
    DIR* const stream = real(name);
    if (stream && name) folderReads::record(name);
    return stream;
}

extern "C" DIR* fdopendir(int descriptor) {
    // fdopendir gets only a descriptor, so the folder's path is recovered from the /proc/self/fd
    // link, as Linux provides it.
    static const auto real = reinterpret_cast<DIR* (*)(int)>(dlsym(RTLD_NEXT, "fdopendir"));
    DIR* const stream = real(descriptor);
    // Checking `counting` first skips the link read when no test is counting. A failed read
    // records nothing.
    if (stream && folderReads::counting) {
        std::error_code error;
        const auto folder = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(descriptor), error);
        if (!error) folderReads::record(folder);
    }
    return stream;
}

namespace brimtone {
namespace {

using namespace std::chrono_literals;

// The directory streams opened on each folder while it lives.
class FolderReads {
public:
    FolderReads() {
        // The counts are cleared under the lock before counting turns on, so a hook running
        // concurrently cannot record into a map being cleared.
        std::lock_guard guard(folderReads::lock);
        folderReads::streams.clear();
        folderReads::counting = true;
    }
    // Destruction only stops counting; the counts stay until the next FolderReads clears them.
    // Copies are deleted so a single object turns counting off.
    ~FolderReads() { folderReads::counting = false; }
    FolderReads(const FolderReads&) = delete;
    FolderReads& operator=(const FolderReads&) = delete;

    // Looks the folder up by the same real path the hooks used, giving 0 for a folder never
    // opened.
    int of(const std::filesystem::path& folder) const {
        std::lock_guard guard(folderReads::lock);
        const auto found = folderReads::streams.find(folderReads::realPath(folder));
        return found == folderReads::streams.end() ? 0 : found->second;
    }
};

// Settings live in an INI file inside the test's temporary folder. The ManualScheduler fires
// timers only when a test advances its clock, which makes the one-second save delay testable step
// by step.
class LibrarySaving : public test::LibraryFixture {
protected:
    // A library on this test's settings and clock.
    void launch() {
        make();
        library->setServices({nullptr, nullptr, nullptr, scheduler, settings, {}});
    }

    // As the table below shows, this key decides whether the list survives a normal launch.
    void remember(bool files) { settings->setValue(QStringLiteral("remembersFiles"), files); }

    // The write's result is false when it succeeds, which is what the assertion requires.
    void writeList(const std::vector<SavedLibrary::File>& files) { ASSERT_FALSE(SavedLibrary(files).write(savedList)); }

    // A new file listed with its token.
    SavedLibrary::File listedWithToken(const std::string& relative) {
        const auto path = file(relative, 8);
        // A listed entry with its token, tempo factor 1 and not selected.
        return {path, FileToken::make(path), 1, false};
    }

    // Saves the list, removes its files and restores it at the next launch;
    // the folder reads of the restore alone.
    std::unique_ptr<FolderReads> restoreWithFilesGone(const std::vector<SavedLibrary::File>& list) {
        // The files are removed before the list is written, so every entry must be found through
        // its token or marked missing.
        for (const auto& saved : list) std::filesystem::remove(saved.path);
        writeList(list);
        launch();
        // The counter starts after launch, so it sees only restoreSavedList's folder reads. The
        // returned pointer keeps counting until the caller drops it.
        auto reads = std::make_unique<FolderReads>();
        library->restoreSavedList();
        return reads;
    }

    // The list on disk once every submitted write has run.
    std::optional<SavedLibrary> written() {
        // Saves run through the store, so waiting first makes the file on disk reflect every
        // submitted write.
        library->store().wait();
        return SavedLibrary::load(savedList);
    }

    std::vector<double> writtenFactors() {
        std::vector<double> factors;
        // An unreadable or absent list yields an empty vector.
        if (const auto list = written())
            for (const auto& saved : list->files) factors.push_back(saved.tempoFactor);
        return factors;
    }

    static std::string contents(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    std::shared_ptr<QSettings> settings =
        std::make_shared<QSettings>(folder.filePath("settings.conf"), QSettings::IniFormat);
};

TEST_F(LibrarySaving, RestoresTracksWithTheirStatesFactorsAndSelection) {
    const auto cachedFile = file("cached.wav"), freshFile = file("fresh.wav");
    // The entry is stored under the same options and analyzer version the library will look up
    // with, so the restore can take the result from the cache.
    cache.store(test::result(test::tempo(120)), *AnalysisCache::Fingerprint::of(cachedFile), options,
                Analyzer::version);
    writeList({{cachedFile, std::nullopt, 2, true},
               {freshFile, std::nullopt, 1, false},
               {root / "gone.wav", std::nullopt, 0.5, true}});
    launch();
    // A random selection set beforehand is replaced by the one saved in the list.
    library->setSelection({QUuid::createUuid()});
    library->restoreSavedList();

    ASSERT_EQ(listedNames(), (std::vector<std::string>{"cached.wav", "fresh.wav", "gone.wav"}));
    EXPECT_TRUE(named("cached.wav")->is<Track::Done>());
    EXPECT_EQ(named("cached.wav")->tempoFactor(), 2);
    // The cached 120 bpm times the saved factor 2 gives 240.
    EXPECT_EQ(named("cached.wav")->result()->tempo->bpm, 240);
    EXPECT_TRUE(named("gone.wav")->is<Track::Missing>());
    EXPECT_EQ(named("gone.wav")->tempoFactor(), 0.5);
    EXPECT_EQ(library->selection(), (QSet<QUuid>{named("cached.wav")->id(), named("gone.wav")->id()}));
    ASSERT_TRUE(settled());
    EXPECT_TRUE(named("fresh.wav")->is<Track::Done>());
    // Neither the cached file nor the missing one is decoded; only fresh.wav is queued.
    EXPECT_EQ(fake.decoderCalls("cached.wav"), 0);
    EXPECT_EQ(fake.decoderCalls("gone.wav"), 0);
    EXPECT_EQ(scheduler->pending(), 0u) << "restoring is no change to save";
}

TEST_F(LibrarySaving, AnotherTempoRangeMissesTheCacheAndQueues) {
    const auto path = file("cached.wav");
    cache.store(test::result(test::tempo(120)), *AnalysisCache::Fingerprint::of(path), options, Analyzer::version);
    writeList({{path, std::nullopt, 1, false}});
    // The entry was stored under the default options. The library reads `options` through the
    // fixture's lambda, so the new range misses the cache and the file is decoded once.
    options = AnalysisOptions{TempoRange{70, 140}};
    launch();
    library->restoreSavedList();
    ASSERT_TRUE(settled());
    EXPECT_EQ(fake.decoderCalls("cached.wav"), 1);
}

TEST_F(LibrarySaving, RemembranceAndTheRestartFlagDecideWhatIsRestored) {
    const struct {
        const char* name;
        bool remembers;
        bool restartFlag;
        bool restored;
        bool fileKept;
    } rows[] = {
        {"files kept", true, false, true, true},
        {"files kept, after an update", true, true, true, true},
        {"files not kept", false, false, false, false},
        {"files not kept, after an update", false, true, true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The list is written again for each row because a row that keeps no files deletes it.
        writeList({{file("a.wav"), std::nullopt, 1, false}});
        remember(row.remembers);
        if (row.restartFlag) settings->setValue(QLatin1String(Library::restoreListOnceKey), true);
        launch();
        library->restoreSavedList();
        EXPECT_EQ(library->tracks().size(), row.restored ? 1u : 0u);
        // Waiting lets any deletion or write land before the file's existence is checked.
        library->store().wait();
        EXPECT_EQ(std::filesystem::exists(savedList), row.fileKept);
        EXPECT_FALSE(settings->contains(QLatin1String(Library::restoreListOnceKey)));
        ASSERT_TRUE(settled());
        // The library is destroyed so the next row launches fresh on the same settings.
        library.reset();
    }
}

TEST_F(LibrarySaving, ChangesAreWrittenOnceASecondAfterTheLast) {
    writeList({{file("a.wav"), std::nullopt, 1, false}, {file("b.wav"), std::nullopt, 1, false}});
    launch();
    library->restoreSavedList();
    ASSERT_TRUE(settled());
    EXPECT_EQ(scheduler->pending(), 0u) << "an analysis finishing is no change to save";

    // Changes come at 0, 200 and 500 ms. Each one restarts the single one-second timer, so only
    // one save is pending.
    named("a.wav")->setTempoFactor(2);
    scheduler->advance(200ms);
    named("b.wav")->setTempoFactor(0.5);
    scheduler->advance(300ms);
    named("a.wav")->setTempoFactor(0.5);
    EXPECT_EQ(scheduler->pending(), 1u);
    // At 1499 ms no write has happened yet, and the disk still holds the restored factors.
    scheduler->advance(999ms);
    EXPECT_EQ(writtenFactors(), (std::vector<double>{1, 1}));
    // At 1500 ms, one second after the last change, the list is written with both factors at 0.5.
    scheduler->advance(1ms);
    EXPECT_EQ(writtenFactors(), (std::vector<double>{0.5, 0.5}));

    // Selection and the list itself count too.
    library->setSelection({named("b.wav")->id()});
    // A selection change and a removal both schedule the next save, which keeps only b, still
    // selected.
    library->remove({named("a.wav")->id()});
    scheduler->advance(1s);
    const auto list = written();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->files.size(), 1u);
    EXPECT_EQ(list->files[0].path, root / "b.wav");
    EXPECT_TRUE(list->files[0].selected);
}

TEST_F(LibrarySaving, QuittingWithinTheSecondStillSavesTheChange) {
    writeList({{file("a.wav"), std::nullopt, 1, false}});
    launch();
    library->restoreSavedList();
    named("a.wav")->setTempoFactor(2);
    library->saveBeforeQuit();
    EXPECT_EQ(scheduler->pending(), 0u) << "the pending save is superseded";
    // The list is read without waiting on the store, so saveBeforeQuit's write has finished by the
    // time it returns.
    EXPECT_EQ(SavedLibrary::load(savedList)->files.at(0).tempoFactor, 2);
}

TEST_F(LibrarySaving, NothingIsSavedBeforeTheRestoreOrWhileFilesAreNotKept) {
    launch();
    add({file("a.wav")});
    // Before restoreSavedList has run, a save writes nothing, so the list on disk cannot be
    // replaced before it has been read.
    library->saveNow(false);
    EXPECT_FALSE(written()) << "before the restore";

    remember(false);
    library->restoreSavedList();
    add({file("b.wav")});
    scheduler->advance(1s);
    // With remembrance off, even a forced save writes nothing.
    library->saveNow(false);
    EXPECT_FALSE(written());
    // Turning remembrance on saves at once.
    remember(true);
    library->saveNow(false);
    EXPECT_TRUE(written());
}

TEST_F(LibrarySaving, AnUnreadableListIsSetAsideBeforeAnythingOverwritesIt) {
    // The tempo factor is a string here, which makes the whole list unreadable.
    const std::string damaged = R"({"version":1,"files":[{"path":"/x.wav","tempoFactor":"fast"}]})";
    std::ofstream(savedList) << damaged;
    launch();
    library->restoreSavedList();
    EXPECT_TRUE(library->tracks().empty());
    // The damaged text is copied aside under the list's name plus ".unreadable" before anything
    // else is written.
    const auto aside = std::filesystem::path(savedList).concat(".unreadable");
    EXPECT_EQ(contents(aside), damaged);

    add({file("a.wav")});
    library->saveNow(false);
    EXPECT_TRUE(written());
    // A later save writes a new list but leaves the copy set aside untouched.
    EXPECT_EQ(contents(aside), damaged);
}

TEST_F(LibrarySaving, EveryUnreadableListKeepsItsOwnCopyAside) {
    // Three damaged contents are restored in turn, each on a fresh launch.
    const std::string lists[] = {R"({"version":1,"files":[)", R"({"version":1})", "\xef\xbb\xbf"};
    for (const std::string& damaged : lists) {
        std::ofstream(savedList) << damaged;
        launch();
        library->restoreSavedList();
        library.reset();
    }
    // Each damaged list gets the next free suffix (".unreadable", then "-2", then "-3"), so no
    // earlier copy is overwritten.
    EXPECT_EQ(contents(std::filesystem::path(savedList).concat(".unreadable")), lists[0]);
    EXPECT_EQ(contents(std::filesystem::path(savedList).concat(".unreadable-2")), lists[1]);
    EXPECT_EQ(contents(std::filesystem::path(savedList).concat(".unreadable-3")), lists[2]);
}

TEST_F(LibrarySaving, TemporariesOfSavesKilledLongAgoGoAtTheRestore) {
    // Left by saves that died before their rename; a younger one may belong
    // to an instance in another session still at work.
    const auto killed = root / ".library.json.k1LLed", recent = root / ".library.json.r3CEnt";
    for (const auto& temporary : {killed, recent}) std::ofstream(temporary) << R"({"version":1,"files":[)";
    const auto now = std::filesystem::file_time_type::clock::now();
    // The temporary that is two hours old is removed and the one a minute old stays; the age limit
    // lies somewhere between the two.
    std::filesystem::last_write_time(killed, now - std::chrono::hours(2));
    std::filesystem::last_write_time(recent, now - std::chrono::minutes(1));
    launch();
    library->restoreSavedList();
    EXPECT_FALSE(std::filesystem::exists(killed));
    EXPECT_TRUE(std::filesystem::exists(recent));
}

TEST_F(LibrarySaving, TheRestartFlagIsSetOnlyWhenTheListWasWritten) {
    launch();
    library->restoreSavedList();
    add({file("a.wav")});
    // saveForRestart returns true and sets the flag only when the list reached disk.
    EXPECT_TRUE(library->saveForRestart());
    EXPECT_TRUE(settings->value(QLatin1String(Library::restoreListOnceKey)).toBool());
    EXPECT_TRUE(written());
    // Unchanged since: the file holds the list, so the flag is set again.
    settings->remove(QLatin1String(Library::restoreListOnceKey));
    EXPECT_TRUE(library->saveForRestart());
    EXPECT_TRUE(settings->contains(QLatin1String(Library::restoreListOnceKey)));
    library.reset();

    // A folder that cannot be made: the write fails and the flag stays unset.
    settings->remove(QLatin1String(Library::restoreListOnceKey));
    // file() creates "blocker" as a regular file, so no folder can be made at that path and the
    // write fails.
    savedList = file("blocker") / "library.json";
    launch();
    library->restoreSavedList();
    add({file("b.wav")});
    // The failed write is reported as false, and no flag is left behind that could promise a list
    // that is not there.
    EXPECT_FALSE(library->saveForRestart());
    EXPECT_FALSE(settings->contains(QLatin1String(Library::restoreListOnceKey)));
}

TEST_F(LibrarySaving, AFileRenamedInItsFolderIsFoundThroughItsTokenAndSavedUnderItsNewName) {
    const struct {
        const char* name;
        std::string before, after;
    } rows[] = {
        {"another name", "old name.wav", "new name.wav"},
        // Another file on Linux, though it reads alike: the list must name it.
        {"its decomposed spelling", "Caf\u00e9.wav", "Cafe\u0301.wav"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts without a saved list.
        std::filesystem::remove(savedList);
        launch();
        library->restoreSavedList();
        add({file(row.before, 64)});
        library->saveNow(false);
        ASSERT_TRUE(written());
        // The saved entry carries a token in its bookmark field, which is what lets the renamed
        // file be found.
        ASSERT_TRUE(written()->files.at(0).bookmark);
        ASSERT_TRUE(settled());
        library.reset();

        std::filesystem::rename(root / row.before, root / row.after);
        launch();
        library->restoreSavedList();
        ASSERT_EQ(listedNames(), std::vector<std::string>{row.after});
        EXPECT_FALSE(named(row.after)->is<Track::Missing>());
        ASSERT_TRUE(settled());
        library->saveBeforeQuit();
        library.reset();
        // Native strings are compared so the decomposed spelling must be saved exactly as it is on
        // disk.
        EXPECT_EQ(SavedLibrary::load(savedList)->files.at(0).path.native(), (root / row.after).native());

        // Changed since, the file no longer answers its old token: only its
        // saved path finds it.
        std::ofstream(root / row.after, std::ios::app) << "more";
        launch();
        library->restoreSavedList();
        ASSERT_EQ(listedNames(), std::vector<std::string>{row.after});
        EXPECT_FALSE(named(row.after)->is<Track::Missing>());
        ASSERT_TRUE(settled());
        library.reset();
        // The file is removed so the next row's folder holds only its own file.
        std::filesystem::remove(root / row.after);
    }
}

TEST_F(LibrarySaving, ARestoreReadsEachFolderTheTokensNameOnceWhateverTheMissingFiles) {
    // Two folders of listed files, all gone since but one renamed, beside
    // files the list never named.
    const struct {
        const char* name;
        int listed;
    } folders[] = {{"music", 12}, {"more", 3}};
    std::vector<SavedLibrary::File> list;
    for (const auto& group : folders)
        for (int i = 0; i < group.listed; ++i) {
            // Music files are listed first, so "gone 0", the one renamed below, becomes the first
            // track.
            list.push_back(listedWithToken(std::string(group.name) + "/gone " + std::to_string(i) + ".wav"));
            ASSERT_TRUE(list.back().bookmark);
            file(std::string(group.name) + "/other " + std::to_string(i) + ".wav", 16);
        }
    std::filesystem::rename(root / "music" / "gone 0.wav", root / "music" / "renamed.wav");
    const auto reads = restoreWithFilesGone(list);
    // Each folder is read once, not once for each of its missing files.
    EXPECT_EQ(reads->of(root / "music"), 1);
    EXPECT_EQ(reads->of(root / "more"), 1);
    ASSERT_EQ(library->tracks().size(), list.size());
    EXPECT_EQ(library->tracks().front()->url(), root / "music" / "renamed.wav");
    EXPECT_FALSE(library->tracks().front()->is<Track::Missing>());
    // Every file that was deleted rather than renamed stays listed as missing.
    for (std::size_t i = 1; i < list.size(); ++i) EXPECT_TRUE(library->tracks()[i]->is<Track::Missing>()) << i;
}

// Paths kept as they were typed or pasted name one folder many ways; its
// missing files' tokens spell it as their paths did.
TEST_F(LibrarySaving, ARestoreReadsAFolderOnceHoweverTheTokensSpellIt) {
    file("music/kept.wav", 16);
    // The symlink gives the same folder more names, and all seven spellings resolve to
    // root/"music".
    std::filesystem::create_directory_symlink(root / "music", root / "link");
    const char* spellings[] = {"music", "music/.", "./music", "music/./.", "music/../music", "link", "link/."};
    std::vector<SavedLibrary::File> list;
    for (const char* spelling : spellings) {
        // The running index keeps each name distinct, from "gone 0" to "gone 6".
        list.push_back(listedWithToken(std::string(spelling) + "/gone " + std::to_string(list.size()) + ".wav"));
        ASSERT_TRUE(list.back().bookmark) << spelling;
    }
    // The last one was renamed: its token finds it under its own spelling.
    std::filesystem::rename(list.back().path, root / "music" / "renamed.wav");
    const auto reads = restoreWithFilesGone(list);
    // One read despite seven spellings, because the counts are keyed by real path.
    EXPECT_EQ(reads->of(root / "music"), 1);
    ASSERT_EQ(library->tracks().size(), list.size());
    // The found track keeps its token's spelling, "link/./renamed.wav", rather than the canonical
    // path.
    EXPECT_EQ(library->tracks().back()->url(), root / "link/./renamed.wav");
    EXPECT_FALSE(library->tracks().back()->is<Track::Missing>());
    for (std::size_t i = 0; i + 1 < list.size(); ++i)
        EXPECT_TRUE(library->tracks()[i]->is<Track::Missing>()) << spellings[i];
}

TEST(FileToken, FindsTheSameFileOnlyInItsFolder) {
    QTemporaryDir folder;
    const std::filesystem::path root(folder.path().toStdString());
    std::ofstream(root / "a.wav") << "audio";
    const auto token = FileToken::make(root / "a.wav");
    ASSERT_TRUE(token);
    EXPECT_EQ(FileToken::resolve(*token), root / "a.wav");
    std::filesystem::rename(root / "a.wav", root / "b.wav");
    // A rename within the same folder is followed.
    EXPECT_EQ(FileToken::resolve(*token), root / "b.wav");

    std::filesystem::create_directory(root / "sub");
    std::filesystem::rename(root / "b.wav", root / "sub" / "b.wav");
    // Once the file is in another folder, the token no longer resolves.
    EXPECT_EQ(FileToken::resolve(*token), std::nullopt) << "moved to another folder";
    EXPECT_EQ(FileToken::make(root / "nothing.wav"), std::nullopt);
    // Empty and malformed tokens resolve to nothing rather than failing.
    for (const char* garbage : {"", "brimtone-file-1", "brimtone-file-1 1 2 3", "other 1 2 3 4 5 /tmp"})
        EXPECT_EQ(FileToken::resolve(garbage), std::nullopt) << garbage;
}

}  // namespace
}  // namespace brimtone
