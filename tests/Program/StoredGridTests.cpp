// A file whose analysis cache entry holds a beat grid no analysis writes,
// shown and played by the real program.

#include "Program/ProgramHarness.hpp"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <csignal>

namespace brimtone::program {
namespace {

namespace fs = std::filesystem;

constexpr double audibleLevel = 0.05;

// Rewrites the tempo reading and the length of the one cache entry, leaving
// out the loudness curve (one value a second, it would tie the length to the
// entry's size); false when it cannot.
bool rewriteTempo(const fs::path& entry, double duration, double bpm, const QJsonArray& sections) {
    QFile file(QString::fromStdString(entry.string()));
    if (!file.open(QIODevice::ReadOnly)) return false;
    QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    QJsonObject result = root.value("result").toObject();
    QJsonObject tempo = result.value("tempo").toObject();
    if (tempo.isEmpty()) return false;
    tempo["bpm"] = bpm;
    tempo["firstBeat"] = 0.0;
    tempo["sections"] = sections;
    result["tempo"] = tempo;
    result["duration"] = duration;
    result.remove("loudnessProfile");
    root["result"] = result;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return file.write(QJsonDocument(root).toJson(QJsonDocument::Compact)) > 0;
}

// An 8 s file whose entry says it lasts a year less a few days at 200 BPM
// (a hundred million beats if laid whole), or in ten tempo sections: its page
// is shown at launch and it plays, the program answering throughout.
TEST(ProgramStoredGrid, AFileWhoseEntryHoldsAnEndlessGridIsShownAndPlayed) {
    constexpr int sectionCount = 10;
    constexpr double sectionLength = 3'000'000;
    QJsonArray sections;
    for (int i = 0; i < sectionCount; ++i)
        sections.append(QJsonObject{{"start", i * sectionLength},
                                    {"end", (i + 1) * sectionLength},
                                    {"bpm", i % 2 == 0 ? 200.0 : 199.0},
                                    {"firstBeat", i * sectionLength}});
    const struct {
        const char* name;
        double duration;
        QJsonArray sections;
    } rows[] = {
        {"31,000,000 s at 200 BPM", 31'000'000, {}},
        {"ten sections of 3,000,000 s", sectionCount * sectionLength, sections},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ProgramHarness program;
        SKIP_WITHOUT_PROGRAM(program);
        const fs::path tone = writeTone(program.media() / "eight.wav", 8.0, 440);
        ASSERT_TRUE(program.launch(arguments({tone}))) << program.output().toStdString();
        ASSERT_TRUE(waitFor([&] { return program.cacheEntries().size() == 1; }, 60s)) << program.output().toStdString();
        ASSERT_TRUE(program.stop(SIGTERM, 10s));
        ASSERT_TRUE(
            rewriteTempo(program.cacheFolder() / program.cacheEntries().front().name, row.duration, 200, row.sections));
        const auto rewritten = program.cacheEntries();
        // Added afresh, as on the first launch, the file is shown at once.
        fs::remove(program.savedList());

        // Where a sound server runs here, the play is heard.
        SoundServer server{program.runtimeFolder()};
        const bool sound = server.start();
        ASSERT_TRUE(program.launch(arguments({tone}))) << program.output().toStdString();
        ASSERT_TRUE(waitFor([&] { return !program.isRunning() || program.quietFor(500ms); }, 30s))
            << "never idle with the page shown";
        ASSERT_TRUE(program.isRunning()) << program.output().toStdString();
        ASSERT_EQ(program.cacheEntries(), rewritten)
            << "the entry as written is what the program read" << program.output().toStdString();
        EXPECT_TRUE(program.call(QStringLiteral("Activate")));
        EXPECT_TRUE(program.call(QStringLiteral("ActivateAction"), {QStringLiteral("play-pause")}));
        if (sound) {
            EXPECT_TRUE(waitFor([&] { return server.loudestOnMonitor(500ms).value_or(0) > audibleLevel; }, 20s))
                << "never heard";
        }
        EXPECT_TRUE(program.call(QStringLiteral("Activate"))) << "answers while it plays";
        const auto took = program.stop(SIGTERM, 10s);
        EXPECT_TRUE(took.has_value());
        EXPECT_FALSE(program.crashed()) << program.output().toStdString();
        EXPECT_TRUE(program.crashReports().empty());
    }
}

}  // namespace
}  // namespace brimtone::program
