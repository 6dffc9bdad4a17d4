/*
 * Tests the plug-in catalogue: the fixed list of items and where each one installs, the parsing of
 * an update feed into offers keyed by id, the check of an offer's minimum system version, and the
 * receipts file that records what was installed. The feed tests pass literal JSON to
 * parsePluginFeed, which gives either the offers or an error text, and they expect one bad element
 * to refuse the whole feed. The receipt tests save and load in a temporary support folder. They
 * check the exact bytes on disk, that a link in the file's place is replaced rather than written
 * through, and that a file which cannot be read is renamed aside with a numbered suffix while load
 * gives no receipts.
 */
#include "Brimtone/Plugins/PluginItem.hpp"
#include "Brimtone/Plugins/PluginOffer.hpp"
#include "Brimtone/Plugins/PluginReceipts.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include <sys/stat.h>
#include <sys/sysmacros.h>

using namespace brimtone;

// The order of all() is fixed. with() matches ids exactly, so a different case or an empty id
// gives null. Pitchline's first placement is its VST3 bundle and its last is the CLAP file, while
// stems is placed under the data root.
TEST(PluginCatalogue, ItemsInOrderWithVst3Deciding) {
    const auto& all = PluginItem::all();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].id, "pitchline");
    EXPECT_EQ(all[1].id, "stemdeck");
    EXPECT_EQ(all[2].id, "stems");
    EXPECT_EQ(all[1].needs, QStringList{"stems"});
    EXPECT_EQ(all[0].placements.front().destination, ".vst3/Brimtone Pitchline.vst3");
    EXPECT_EQ(all[0].placements.back().destination, ".clap/Brimtone Pitchline.clap");
    EXPECT_EQ(all[2].placements.front().root, PluginItem::Root::data);
    EXPECT_EQ(PluginItem::with("stemdeck"), &PluginItem::stemdeck());
    EXPECT_EQ(PluginItem::with("Stemdeck"), nullptr);
    EXPECT_EQ(PluginItem::with(""), nullptr);
}

// Only the major and minor numbers of the minimum count. A missing, empty or digitless minimum
// runs anywhere, and "2" is read as 2.0. Empty and non-numeric pieces between dots are dropped, so
// "x.2.y.37" becomes 2.37, which is above 2.36.
TEST(PluginOffer, RunsHereComparesMajorAndMinorOnly) {
    struct Case {
        const char* name;
        std::optional<QString> minimum;
        SystemVersion system;
        bool runs;
    };
    const Case cases[] = {
        {"absent", std::nullopt, {2, 36, 0}, true},
        {"empty", QString(), {2, 36, 0}, true},
        {"no digits", "any", {2, 36, 0}, true},
        {"major only above", "3", {2, 36, 0}, false},
        {"major only means .0", "2", {2, 0, 0}, true},
        {"minor above", "2.37", {2, 36, 0}, false},
        {"equal", "2.36", {2, 36, 0}, true},
        {"third number ignored", "2.36.9", {2, 36, 0}, true},
        {"empty pieces dropped", "2..36", {2, 36, 0}, true},
        {"non-numbers dropped", "x.2.y.37", {2, 36, 0}, false},
    };
    for (const Case& c : cases) {
        // A fresh offer for each case, so no minimum carries over from the case before.
        PluginOffer offer;
        offer.minimumSystemVersion = c.minimum;
        EXPECT_EQ(offer.runsHere(c.system), c.runs) << c.name;
    }
}

TEST(PluginOffer, FeedKeepsTheFirstOfRepeatedIds) {
    QByteArray feed = R"({"plugins": [
        {"id": "pitchline", "version": "1.2", "build": 12, "size": 100, "edSignature": "c2ln",
         "minimumSystemVersion": "2.31", "notes": "First", "url": "https://example.com/p.zip", "extra": 1},
        {"id": "pitchline", "version": "9.9", "build": 99, "size": 1, "edSignature": "x", "notes": "",
         "url": "https://example.com/q.zip"},
        {"id": "unknown", "version": "1", "build": 1, "size": 1, "edSignature": "x", "notes": "",
         "url": "https://example.com/u.zip"}]})";
    // The second "pitchline" entry is dropped, not merged. An id outside the catalogue ("unknown")
    // is still kept, which makes two offers. The unknown "extra" key does not refuse its element.
    auto parsed = parsePluginFeed(feed);
    ASSERT_TRUE(std::holds_alternative<PluginOffers>(parsed));
    const auto& offers = std::get<PluginOffers>(parsed);
    ASSERT_EQ(offers.size(), 2u);
    const PluginOffer& offer = offers.at("pitchline");
    EXPECT_EQ(offer.version, "1.2");
    EXPECT_EQ(offer.build, 12);
    EXPECT_EQ(offer.size, 100);
    EXPECT_EQ(offer.edSignature, "c2ln");
    EXPECT_EQ(offer.minimumSystemVersion, "2.31");
    EXPECT_EQ(offer.notes, "First");
    EXPECT_EQ(offer.url, QUrl("https://example.com/p.zip"));
}

TEST(PluginOffer, InvalidFeedsAreRefusedWhole) {
    // Its size of 5000000000 is past 32 bits, so the offer must hold size in a 64-bit integer. It
    // has no url, so each case can either add one or leave it out.
    const char* good =
        R"("id": "stems", "version": "1", "build": 1, "size": 5000000000, "edSignature": "x", "notes": "")";
    struct Case {
        const char* name;
        std::string body;
    };
    // A build given as text and a fractional size are refused rather than converted.
    // 18446744073709551615 is 2^64-1 and 9223372036854775808 is 2^63, both past qint64, so the
    // parser must refuse them rather than wrap or round.
    const Case cases[] = {
        {"not JSON", "{"},
        {"no plugins key", "{}"},
        {"plugins not a list", R"({"plugins": {}})"},
        {"element lacking url", std::string(R"({"plugins": [{)") + good + "}]}"},
        {"build as text",
         R"({"plugins": [{"id": "a", "version": "1", "build": "1", "size": 1, "edSignature": "x", "notes": "", "url": "https://e.com/a"}]})"},
        {"size as fraction",
         R"({"plugins": [{"id": "a", "version": "1", "build": 1, "size": 1.5, "edSignature": "x", "notes": "", "url": "https://e.com/a"}]})"},
        {"url not an address", std::string(R"({"plugins": [{)") + good + R"(, "url": "not a url"}]})"},
        {"size past the largest integer",
         R"({"plugins": [{"id": "a", "version": "1", "build": 1, "size": 18446744073709551615, "edSignature": "x", "notes": "", "url": "https://e.com/a"}]})"},
        {"build past the largest integer",
         R"({"plugins": [{"id": "a", "version": "1", "build": 9223372036854775808, "size": 1, "edSignature": "x", "notes": "", "url": "https://e.com/a"}]})"},
        {"one bad element of two",
         std::string(R"({"plugins": [{)") + good + R"(, "url": "https://e.com/a"}, {"id": 3}]})"},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(std::holds_alternative<QString>(parsePluginFeed(QByteArray::fromStdString(c.body)))) << c.name;

    auto big = parsePluginFeed(
        QByteArray::fromStdString(std::string(R"({"plugins": [{)") + good + R"(, "url": "https://e.com/a"}]})"));
    ASSERT_TRUE(std::holds_alternative<PluginOffers>(big));
    EXPECT_EQ(std::get<PluginOffers>(big).at("stems").size, 5000000000LL);
}

// installedAt is stored as seconds from 2001-01-01 UTC, so 00:01:40.500 on that day is written as
// 100.5. The compact JSON must match byte for byte, and loading it must give back an equal map.
TEST(PluginReceipts, RoundTripInTheStoredForm) {
    QTemporaryDir folder;
    QString support = folder.filePath("support/Brimtone");
    PluginReceipts::Receipts receipts;
    receipts["pitchline"] = {"1.2", 12, QDateTime(QDate(2001, 1, 1), QTime(0, 1, 40, 500), Qt::UTC)};
    PluginReceipts::save(support, receipts);

    QFile file(support + "/plug-ins.json");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), R"({"pitchline":{"version":"1.2","build":12,"installedAt":100.5}})");
    EXPECT_EQ(PluginReceipts::load(support), receipts);
}

// A link put in the file's place goes, and what it named stays as it was.
TEST(PluginReceipts, SavingReplacesALinkInTheFilesPlaceNeverWhatItNames) {
    // Each case makes a different kind of thing for the link to name, including nothing, since a
    // save that followed a dangling link would create the target.
    struct Case {
        const char* name;
        // Makes what the link names, outside the support folder; false where it cannot be made here.
        std::function<bool(const QString& target)> make;
    };
    const Case cases[] = {
        {"a regular file",
         [](const QString& target) {
             QFile file(target);
             return file.open(QIODevice::WriteOnly) && file.write("kept") == 4;
         }},
        {"a FIFO", [](const QString& target) { return ::mkfifo(QFile::encodeName(target).constData(), 0600) == 0; }},
        {"nothing yet", [](const QString&) { return true; }},
    };
    PluginReceipts::Receipts receipts;
    receipts["pitchline"] = {"1.2", 12, QDateTime(QDate(2001, 1, 1), QTime(0, 1, 40), Qt::UTC)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString support = folder.filePath("support");
        const QString target = folder.filePath("elsewhere");
        ASSERT_TRUE(QDir().mkpath(support));
        // If this kind of thing cannot be made here, the case is skipped rather than failed.
        if (!c.make(target)) continue;
        const QFileInfo before(target);
        ASSERT_TRUE(QFile::link(target, support + "/plug-ins.json"));

        // nullopt means the save succeeded. After it, the path must be a plain entry rather than
        // the link. The target must keep its existence, its type and, for a file, its "kept"
        // content.
        EXPECT_EQ(PluginReceipts::save(support, receipts), std::nullopt);
        const QFileInfo saved(support + "/plug-ins.json");
        EXPECT_FALSE(saved.isSymLink());
        EXPECT_EQ(PluginReceipts::load(support), receipts);
        const QFileInfo after(target);
        EXPECT_EQ(after.exists(), before.exists());
        EXPECT_EQ(after.isFile(), before.isFile());
        if (before.isFile()) {
            QFile kept(target);
            ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
            EXPECT_EQ(kept.readAll(), "kept");
        }
    }
}

namespace {

// The receipts in `folder`, or none when reading them did not end within 10 s.
std::optional<PluginReceipts::Receipts> loadWithin(const QString& folder) {
    // The task is owned through a shared_ptr by a detached thread. If the load blocks, for example
    // opening a FIFO that waits for a writer, the test still goes on after 10 s, and the thread
    // and task outlive this call.
    auto task = std::make_shared<std::packaged_task<PluginReceipts::Receipts()>>(
        [folder] { return PluginReceipts::load(folder); });
    auto loaded = task->get_future();
    std::thread([task] { (*task)(); }).detach();
    if (loaded.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return std::nullopt;
    return loaded.get();
}

}  // namespace

// A file that cannot be read gives no receipts, and is set aside so that the
// next save cannot overwrite it; earlier ones set aside are all kept. Only a
// regular file of a sane size is read: a FIFO is not waited on, and a link to
// an endless device is not followed.
TEST(PluginReceipts, UnreadableFilesAreSetAsideAndGiveNoReceipts) {
    QTemporaryDir folder;
    // Every case uses this one path in one folder. Each damaged file is put in place after the
    // earlier ones were set aside, so the renames pile up.
    const QString path = folder.filePath("plug-ins.json");
    const auto write = [&](const QByteArray& content) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    };
    struct Case {
        const char* name;
        std::function<void()> put;
    };
    const Case cases[] = {
        {"empty", [&] { write(""); }},
        {"not JSON", [&] { write("not json"); }},
        {"not an object", [&] { write("[]"); }},
        {"a field of the wrong type", [&] { write(R"({"pitchline": {"version": 3}})"); }},
        {"an install date of NaN", [&] { write(R"({"p":{"version":"1","build":1,"installedAt":"nan"}})"); }},
        {"an install date of infinity", [&] { write(R"({"p":{"version":"1","build":1,"installedAt":"inf"}})"); }},
        {"an install date past any date", [&] { write(R"({"p":{"version":"1","build":1,"installedAt":1e300}})"); }},
        {"a build past the largest integer",
         [&] { write(R"({"p":{"version":"1","build":9223372036854775808,"installedAt":0}})"); }},
        {"larger than the limit", [&] { write("{}" + QByteArray(qsizetype(PluginReceipts::largestFileBytes), ' ')); }},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); }},
        {"a link to a character device",
         [&] {
             // The zero device's numbers on a node of the test's own, never
             // the system's: a fault that wrote through the link would destroy it.
             if (::mknod(QFile::encodeName(folder.filePath("zero")).constData(), S_IFCHR | 0666, makedev(1, 5)) != 0)
                 return;
             ASSERT_TRUE(QFile::link(folder.filePath("zero"), path));
         }},
    };
    // setAside counts the files renamed so far. The first is named ".unreadable" and later ones
    // "-2", "-3" and so on. Every earlier one must still be there, so a new rename never
    // overwrites one.
    int setAside = 0;
    for (const Case& c : cases) {
        c.put();
        // A case whose put made nothing, such as mknod without the privilege for it, is skipped
        // and not counted.
        if (!QFileInfo(path).exists() && !QFileInfo(path).isSymLink()) continue;  // not to be made here
        const auto receipts = loadWithin(folder.path());
        ASSERT_TRUE(receipts) << c.name << ": the read never ended";
        EXPECT_TRUE(receipts->empty()) << c.name;
        // isSymLink is checked as well as exists(), because exists() follows the link and so
        // misses a link whose target is gone.
        EXPECT_FALSE(QFileInfo(path).exists() || QFileInfo(path).isSymLink()) << c.name << ": set aside";
        ++setAside;
        for (int number = 1; number <= setAside; ++number) {
            const QString name =
                path + QStringLiteral(".unreadable") + (number > 1 ? QStringLiteral("-%1").arg(number) : QString());
            EXPECT_TRUE(QFileInfo(name).exists() || QFileInfo(name).isSymLink()) << c.name << ": " << number;
        }
    }
    // The first case was "empty", so the first file set aside holds no bytes.
    QFile first(path + QStringLiteral(".unreadable"));
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    EXPECT_EQ(first.readAll(), "") << "the first one set aside is the first damaged file";

    // None at all gives none and sets nothing aside.
    const int kept = int(QDir(folder.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size());
    // The count before this load covers FIFOs and device nodes too (QDir::System). A load with no
    // receipts file must add no entry.
    EXPECT_TRUE(PluginReceipts::load(folder.path()).empty());
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size(), kept);
}
