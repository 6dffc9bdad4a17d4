// The command-line driver, run as a child process.

#include "BrimtoneCore/Json.hpp"

#include "BrimtoneCore/Support/TestFiles.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

extern char** environ;

namespace brimtone {
namespace {

using testing::TempDir;

struct Outcome {
    int status = -1;
    std::string output;
};

Outcome analyze(std::vector<std::string> arguments) {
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

}  // namespace
}  // namespace brimtone
