#include "Brimtone/Model/LibraryStore.hpp"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace brimtone {
namespace {

namespace fs = std::filesystem;
using File = SavedLibrary::File;

class LibraryStoreTest : public ::testing::Test {
protected:
    // Bookmarks name their file; a path listed in `unbookmarkable` gets none.
    LibraryStore::BookmarkMaker maker() {
        return [this](const fs::path& path) -> std::optional<std::string> {
            std::lock_guard guard(lock);
            ++bookmarksMade;
            if (unbookmarkable.count(path.string())) return std::nullopt;
            return "bookmark:" + path.string();
        };
    }

    // Whether the last items wrote the file: it is taken away before them.
    bool wrote(LibraryStore& store, const std::function<void()>& items) {
        store.wait();
        fs::remove(file);
        items();
        store.wait();
        return fs::exists(file);
    }

    QTemporaryDir folder;
    fs::path root{folder.path().toStdString()};
    fs::path file = root / "support" / "library.json";
    std::mutex lock;
    std::set<std::string> unbookmarkable;
    int bookmarksMade = 0;
};

TEST_F(LibraryStoreTest, AnEqualListIsNotWrittenAgainAndAnyChangeIs) {
    LibraryStore store(file, maker());
    const std::vector<File> list{{"/music/a.wav", {}, 1, true}, {"/music/b.wav", {}, 2, false}};
    EXPECT_TRUE(wrote(store, [&] { store.save(list); }));
    EXPECT_EQ(SavedLibrary::load(file)->files.front().bookmark, "bookmark:/music/a.wav");
    EXPECT_FALSE(wrote(store, [&] { store.save(list); }));

    const struct {
        const char* name;
        std::vector<File> files;
    } changes[] = {
        {"order", {list[1], list[0]}},
        {"tempo factor", {{"/music/a.wav", {}, 0.5, true}, list[1]}},
        {"selection", {{"/music/a.wav", {}, 1, false}, list[1]}},
        {"empty", {}},
    };
    for (const auto& change : changes) EXPECT_TRUE(wrote(store, [&] { store.save(change.files); })) << change.name;
    EXPECT_EQ(SavedLibrary::load(file), SavedLibrary{});
    EXPECT_EQ(bookmarksMade, 2);  // once per path
}

TEST_F(LibraryStoreTest, TheRememberedListIsNotWrittenBack) {
    LibraryStore store(file, maker());
    const SavedLibrary loaded({{"/music/a.wav", "old bookmark", 1, false}});
    store.remember(loaded);
    EXPECT_FALSE(wrote(store, [&] { store.save({{"/music/a.wav", {}, 1, false}}); }));
    EXPECT_EQ(bookmarksMade, 0);
    EXPECT_TRUE(wrote(store, [&] { store.save({{"/music/a.wav", {}, 2, false}}); }));
    EXPECT_EQ(SavedLibrary::load(file)->files.front().bookmark, "old bookmark");
}

TEST_F(LibraryStoreTest, AFileWithoutABookmarkIsTriedAgainOnceRecordedItIsKept) {
    LibraryStore store(file, maker());
    unbookmarkable.insert("/music/gone.wav");
    store.save({{"/music/gone.wav", {}, 1, false}});
    store.wait();
    EXPECT_EQ(SavedLibrary::load(file)->files.front().bookmark, std::nullopt);
    unbookmarkable.clear();
    store.save({{"/music/gone.wav", {}, 2, false}});
    store.wait();
    EXPECT_EQ(SavedLibrary::load(file)->files.front().bookmark, "bookmark:/music/gone.wav");
    EXPECT_EQ(bookmarksMade, 2);
}

TEST_F(LibraryStoreTest, AfterRemovalTheSameListIsWrittenAgain) {
    LibraryStore store(file, maker());
    const std::vector<File> list{{"/music/a.wav", {}, 1, false}};
    store.save(list);
    store.remove();
    store.wait();
    EXPECT_FALSE(fs::exists(file));
    store.save(list);
    store.wait();
    EXPECT_TRUE(fs::exists(file));
}

TEST_F(LibraryStoreTest, AFailedWriteIsNotRecordedAsWritten) {
    LibraryStore store(file, maker());
    const std::vector<File> list{{"/music/a.wav", {}, 1, false}};
    // The folder cannot be made while a file stands in its place.
    std::ofstream(root / "support") << "in the way";
    store.save(list);
    store.wait();
    fs::remove(root / "support");
    store.save(list);
    store.wait();
    const auto written = SavedLibrary::load(file);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->files.front().path, "/music/a.wav");
}

TEST_F(LibraryStoreTest, SavesLandInSubmissionOrder) {
    LibraryStore store(file, LibraryStore::noBookmark);
    for (int i = 0; i < 20; ++i) store.save({{"/music/" + std::to_string(i) + ".wav", {}, 1, false}});
    store.wait();
    EXPECT_EQ(SavedLibrary::load(file)->files.front().path, "/music/19.wav");
    EXPECT_EQ(SavedLibrary::load(file)->files.front().bookmark, std::nullopt);
}

// Two instances of the program on one data folder (two logins), each with
// its own store on the one file: whichever writes takes in what the other
// changed since it last wrote, and undoes neither instance's removals.
TEST_F(LibraryStoreTest, TwoInstancesOnOneFileKeepEachOthersChanges) {
    LibraryStore first(file, LibraryStore::noBookmark), second(file, LibraryStore::noBookmark);
    const auto at = [](const char* name, double factor = 1) { return File{"/music/" + std::string(name), {}, factor}; };
    const struct {
        const char* name;
        LibraryStore* store;
        bool loadsFirst;  // the instance launches now: it remembers the file as loaded
        std::vector<File> list;
        std::vector<File> expected;
    } steps[] = {
        {"the first adds two", &first, false, {at("a1"), at("a2")}, {at("a1"), at("a2")}},
        {"the second, started before, adds one", &second, false, {at("b1")}, {at("b1"), at("a1"), at("a2")}},
        {"the first removes one of its own", &first, false, {at("a2")}, {at("a2"), at("b1")}},
        {"the second changes its file", &second, false, {at("b1", 2)}, {at("b1", 2), at("a2")}},
        {"the second removes its file", &second, false, {}, {at("a2")}},
        {"the first adds another", &first, false, {at("a2"), at("a3")}, {at("a2"), at("a3")}},
        {"the second, launched again, lists both", &second, true, {at("a2"), at("a3")}, {at("a2"), at("a3")}},
        {"and removes one the first still lists", &second, false, {at("a3")}, {at("a3")}},
        {"the first changes the other", &first, false, {at("a2"), at("a3", 2)}, {at("a3", 2)}},
        {"the second adds one", &second, false, {at("a3"), at("b2")}, {at("a3", 2), at("b2")}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.loadsFirst) step.store->remember(*SavedLibrary::load(file));
        step.store->save(step.list);
        step.store->wait();
        const auto written = SavedLibrary::load(file);
        ASSERT_TRUE(written);
        EXPECT_EQ(written->files, step.expected);
    }
}

// Another program keeps the data folder's lock (a stopped instance): the
// first write waits for it the whole time, the writes queued behind it only
// briefly (quitting waits for them all), and the last list is the one on
// disk. Once the lock was found free, a holder is waited for again.
TEST_F(LibraryStoreTest, ALockKeptByAnotherProgramIsWaitedForOnce) {
    std::atomic<std::int64_t> waitedMs = 0;  // time moves only while the store waits
    const LibraryStore::Waiting waiting{
        [&] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(waitedMs.load())); },
        [&](std::chrono::milliseconds pause) { waitedMs += pause.count(); }};
    const auto list = [](int i) { return std::vector<File>{{"/music/" + std::to_string(i) + ".wav", {}, 1, false}}; };
    const auto onDisk = [&] { return SavedLibrary::load(file)->files.at(0).path.native(); };
    fs::create_directories(file.parent_path());
    const auto holdLock = [&] {
        const int descriptor = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        EXPECT_EQ(::flock(descriptor, LOCK_EX | LOCK_NB), 0);
        return descriptor;
    };
    const std::int64_t lockWaitMs = LibraryStore::lockWait.count();

    LibraryStore store(file, LibraryStore::noBookmark, waiting);
    int holder = holdLock();
    for (int i = 0; i < 3; ++i) store.save(list(i));
    store.wait();
    EXPECT_GE(waitedMs, lockWaitMs);
    EXPECT_LT(waitedMs, 2 * lockWaitMs);
    EXPECT_EQ(onDisk(), "/music/2.wav");
    EXPECT_TRUE(store.holdsLastList());

    ::close(holder);
    const std::int64_t before = waitedMs;
    store.save(list(3));
    store.wait();
    EXPECT_EQ(waitedMs, before);
    EXPECT_EQ(onDisk(), "/music/3.wav");

    holder = holdLock();
    store.save(list(4));
    store.wait();
    EXPECT_GE(waitedMs, before + lockWaitMs);
    EXPECT_EQ(onDisk(), "/music/4.wav");
    ::close(holder);
}

// Saves of the two instances at the same moment: each reads and replaces the
// file while the other waits, so no addition is lost between them.
TEST_F(LibraryStoreTest, SavesOfTwoInstancesAtOnceLoseNoFile) {
    constexpr int filesEach = 40;
    const auto addOneByOne = [&](const std::string& prefix) {
        LibraryStore store(file, LibraryStore::noBookmark);
        std::vector<File> list;
        for (int i = 0; i < filesEach; ++i) {
            list.push_back({"/music/" + prefix + std::to_string(i) + ".wav", {}, 1, false});
            store.save(list);
            store.wait();
        }
    };
    std::thread first(addOneByOne, "a"), second(addOneByOne, "b");
    first.join();
    second.join();
    const auto written = SavedLibrary::load(file);
    ASSERT_TRUE(written);
    std::set<std::string> paths;
    for (const auto& saved : written->files) paths.insert(saved.path.native());
    EXPECT_EQ(paths.size(), 2u * filesEach);
}

}  // namespace
}  // namespace brimtone
