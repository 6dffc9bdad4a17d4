// The command-line driver, run as a child process.

#include "BrimtoneCore/Json.hpp"

#include "BrimtoneCore/Support/TestFiles.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

extern char** environ;

namespace brimtone {
namespace {

using testing::TempDir;

struct Outcome {
    int status = -1;
    std::string output;
};

// The driver keeps its cache under $XDG_DATA_HOME: one folder of this test
// program's own, never the user's.
const std::filesystem::path& dataHome() {
    static const TempDir folder;
    static const bool set = setenv("XDG_DATA_HOME", folder.path().c_str(), 1) == 0;
    (void)set;
    return folder.path();
}

Outcome analyze(std::vector<std::string> arguments) {
    dataHome();
    arguments.insert(arguments.begin(), BRIMTONE_ANALYZE);
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    int ends[2];
    if (pipe(ends) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    posix_spawn_file_actions_addclose(&actions, ends[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    Outcome run;
    char block[4096];
    for (ssize_t got; (got = read(ends[0], block, sizeof block)) > 0;) run.output.append(block, static_cast<std::size_t>(got));
    close(ends[0]);
    if (spawned != 0) return run;
    int status = 0;
    waitpid(child, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::vector<Json::Value> jsonLines(const std::string& output) {
    std::vector<Json::Value> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) lines.push_back(Json::Value::parse(line));
    return lines;
}

struct UsageCase {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    const char* saying;
};

TEST(BrimtoneAnalyze, UsageAndExitStatus) {
    const UsageCase cases[] = {
        {"help", {"--help"}, 0, "Usage: brimtone-analyze"},
        {"no file", {}, 2, ""},
        {"unknown option", {"--fast", "x.wav"}, 2, ""},
        {"demo without a path", {"--write-demo"}, 2, ""},
        {"a missing file, readable", {"/nonexistent/song.wav"}, 1, "File not found"},
    };
    for (const auto& c : cases) {
        Outcome run = analyze(c.arguments);
        EXPECT_EQ(run.status, c.status) << c.name;
        EXPECT_NE(run.output.find(c.saying), std::string::npos) << c.name << ":\n" << run.output;
    }
}

TEST(BrimtoneAnalyze, DemoAndJsonLines) {
    TempDir dir;
    const std::string demo = (dir / "demo.wav").string();
    ASSERT_EQ(analyze({"--write-demo", demo}).status, 0);

    Outcome run = analyze({"--json", demo, (dir / "gone.flac").string()});
    EXPECT_EQ(run.status, 1);
    auto lines = jsonLines(run.output);
    ASSERT_EQ(lines.size(), 2u);

    EXPECT_EQ(lines[0]["file"], demo);
    const Json::Value& result = lines[0]["result"];
    EXPECT_GE(result["duration"].get<double>(), 2.0);
    EXPECT_EQ(result["sampleRate"], 44100.0);
    EXPECT_EQ(result["channelCount"], 2);
    EXPECT_EQ(result["format"]["codec"], "WAV");
    EXPECT_LT(result["signal"]["samplePeak"].get<double>(), 0.0);
    EXPECT_EQ(result["signal"]["clippedRuns"], 0);

    EXPECT_EQ(lines[1]["error"], "missing");
    EXPECT_EQ(lines[1]["description"], "File not found");
    EXPECT_EQ(lines[1]["suggestion"], "It was moved, renamed or deleted since it was added.");
    EXPECT_FALSE(lines[1].contains("result"));

    Outcome readable = analyze({demo});
    EXPECT_EQ(readable.status, 0);
    EXPECT_NE(readable.output.find("WAV \u00b7 16-bit"), std::string::npos) << readable.output;
}

std::vector<std::filesystem::path> cacheEntries() {
    std::vector<std::filesystem::path> entries;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(dataHome() / "Brimtone" / "Cache", ignored))
        entries.push_back(entry.path());
    return entries;
}

TEST(BrimtoneAnalyze, AnswersFromTheApplicationCache) {
    TempDir dir;
    const std::string demo = (dir / "demo.wav").string();
    ASSERT_EQ(analyze({"--write-demo", demo}).status, 0);
    std::filesystem::remove_all(dataHome() / "Brimtone");  // what earlier tests of this program cached

    ASSERT_EQ(analyze({"--no-cache", "--json", demo}).status, 0);
    EXPECT_TRUE(cacheEntries().empty()) << "--no-cache stores nothing";

    ASSERT_EQ(analyze({"--json", demo}).status, 0);
    auto entries = cacheEntries();
    ASSERT_EQ(entries.size(), 1u);

    // A changed entry shows that the next run reads the cache, not the file.
    std::ifstream in(entries[0]);
    Json::Value entry = Json::Value::parse(in);
    entry["result"]["tuningCents"] = 42.0;
    std::ofstream(entries[0]) << entry.dump();
    auto lines = jsonLines(analyze({"--json", demo}).output);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["result"]["tuningCents"], 42.0);
    lines = jsonLines(analyze({"--no-cache", "--json", demo}).output);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0]["result"]["tuningCents"], 42.0);
}

TEST(BrimtoneAnalyze, TablesAndChecks) {
    TempDir dir;
    const std::string demo = (dir / "demo, take 1.wav").string();
    ASSERT_EQ(analyze({"--write-demo", demo}).status, 0);
    const std::string gone = (dir / "gone.wav").string();

    Outcome csv = analyze({"--csv", demo, gone});
    EXPECT_EQ(csv.status, 1);
    std::vector<std::string> lines;
    for (std::size_t start = 0, end; (end = csv.output.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(csv.output.substr(start, end - start));
    ASSERT_EQ(lines.size(), 2u) << "the header and the one file that was read:\n" << csv.output;
    EXPECT_TRUE(lines[0].starts_with("File,Key,Camelot,BPM,")) << lines[0];
    EXPECT_TRUE(lines[1].starts_with("\"demo, take 1.wav\",C major,8B,")) << lines[1];
    EXPECT_NE(lines[1].find(",Passes,"), std::string::npos) << lines[1];

    Outcome tsv = analyze({"--tsv", demo});
    EXPECT_EQ(tsv.status, 0);
    EXPECT_TRUE(tsv.output.starts_with("File\tKey\t")) << tsv.output;
    EXPECT_NE(tsv.output.find("\r\ndemo, take 1.wav\tC major\t"), std::string::npos) << tsv.output;

    Outcome check = analyze({"--check", demo});
    EXPECT_EQ(check.status, 0);
    for (const char* line : {"  pass  Sample rate       44.1 kHz (44.1 kHz or higher)\n",
                             "  pass  Bit depth         16-bit (16 or 24-bit)\n", "  Streaming master: Passes\n"})
        EXPECT_NE(check.output.find(line), std::string::npos) << line << " in:\n" << check.output;
}

}  // namespace
}  // namespace brimtone
