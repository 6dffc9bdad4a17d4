#include "Brimtone/Plugins/PluginItem.hpp"
#include "Brimtone/Plugins/PluginOffer.hpp"
#include "Brimtone/Plugins/PluginReceipts.hpp"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace brimtone;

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
    const char* good =
        R"("id": "stems", "version": "1", "build": 1, "size": 5000000000, "edSignature": "x", "notes": "")";
    struct Case {
        const char* name;
        std::string body;
    };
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

TEST(PluginReceipts, UnreadableFilesGiveNoReceipts) {
    for (const char* content : {"", "not json", "[]", R"({"pitchline": {"version": 3}})"}) {
        QTemporaryDir folder;
        QFile file(folder.filePath("plug-ins.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        EXPECT_TRUE(PluginReceipts::load(folder.path()).empty()) << content;
    }
    QTemporaryDir empty;
    EXPECT_TRUE(PluginReceipts::load(empty.path()).empty());
}
