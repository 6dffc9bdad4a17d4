// The command-line driver, run as a child process.

#include "BrimtoneCore/Json.hpp"

#include "BrimtoneCore/Support/TestFiles.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <sstream>

extern char** environ;

namespace brimtone {
namespace {

using testing::fixture;
using testing::TempDir;

struct Outcome {
    int status = -1;
    std::string output;  // standard output
    std::string errors;  // standard error
};

// The driver keeps its cache under $XDG_DATA_HOME: one folder of this test
// program's own, never the user's.
const std::filesystem::path& dataHome() {
    static const TempDir folder;
    static const bool set = setenv("XDG_DATA_HOME", folder.path().c_str(), 1) == 0;
    (void)set;
    return folder.path();
}

std::string readAll(int descriptor) {
    std::string text;
    char block[4096];
    for (ssize_t got; (got = read(descriptor, block, sizeof block)) > 0;)
        text.append(block, static_cast<std::size_t>(got));
    return text;
}

// The driver runs directly, or behind a prefix that runs it as another user.
Outcome analyze(std::vector<std::string> arguments, const std::vector<std::string>& runAs = {}) {
    dataHome();
    arguments.insert(arguments.begin(), BRIMTONE_ANALYZE);
    arguments.insert(arguments.begin(), runAs.begin(), runAs.end());
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    // Standard error goes to a file, so that neither pipe can fill while the other is read.
    TempDir dir;
    const auto errorsFile = dir / "stderr";
    int ends[2];
    if (pipe(ends) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    posix_spawn_file_actions_addclose(&actions, ends[0]);
    posix_spawn_file_actions_addopen(&actions, 2, errorsFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t child = 0;
    int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    Outcome run;
    run.output = readAll(ends[0]);
    close(ends[0]);
    if (spawned != 0) return run;
    int status = 0;
    waitpid(child, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.errors = testing::bytesOf(errorsFile);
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
    const char* output;  // expected in standard output; nullptr: nothing there
    const char* errors;  // expected in standard error; nullptr: nothing there
};

TEST(BrimtoneAnalyze, UsageAndExitStatus) {
    const UsageCase cases[] = {
        {"help", {"--help"}, 0, "Usage: brimtone-analyze", nullptr},
        {"version", {"--version"}, 0, "brimtone-analyze " BRIMTONE_VERSION " (analysis version 4)\n", nullptr},
        {"no file", {}, 2, nullptr, "brimtone-analyze: no file given"},
        {"unknown option", {"--fast", "x.wav"}, 2, nullptr, "brimtone-analyze: unknown option --fast"},
        {"demo without a path", {"--write-demo"}, 2, nullptr, "brimtone-analyze: --write-demo needs a path"},
        {"a missing file, readable", {"/nonexistent/song.wav"}, 1, "File not found", nullptr},
    };
    for (const auto& c : cases) {
        Outcome run = analyze(c.arguments);
        EXPECT_EQ(run.status, c.status) << c.name;
        if (c.output) EXPECT_NE(run.output.find(c.output), std::string::npos) << c.name << ":\n" << run.output;
        else EXPECT_EQ(run.output, "") << c.name;
        if (c.errors) EXPECT_NE(run.errors.find(c.errors), std::string::npos) << c.name << ":\n" << run.errors;
        else EXPECT_EQ(run.errors, "") << c.name;
    }
}

TEST(BrimtoneAnalyze, DemoAndJsonLines) {
    TempDir dir;
    const std::string demo = (dir / "demo.wav").string();
    ASSERT_EQ(analyze({"--write-demo", demo}).status, 0);

    Outcome run = analyze({"--json", demo, (dir / "gone.flac").string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, "");
    auto lines = jsonLines(run.output);
    ASSERT_EQ(lines.size(), 2u);

    EXPECT_EQ(lines[0]["file"], demo);
    const Json::Value& result = lines[0]["result"];
    EXPECT_EQ(result["duration"], 8.0);
    EXPECT_EQ(result["sampleRate"], 44100.0);
    EXPECT_EQ(result["channelCount"], 2);
    EXPECT_EQ(result["format"]["codec"], "WAV");
    // The demo is a C major chord over a kick at 120 BPM, its peak near -2.4 dBTP.
    EXPECT_EQ(result["key"]["key"], Json::Value::parse(R"({"tonic":0,"mode":"major"})"));
    EXPECT_NEAR(result["tempo"]["bpm"].get<double>(), 120.0, 0.5);
    EXPECT_NEAR(result["truePeak"].get<double>(), -2.4, 0.3);
    EXPECT_LT(result["signal"]["samplePeak"].get<double>(), result["truePeak"].get<double>() + 1e-9);
    EXPECT_EQ(result["signal"]["clippedRuns"], 0);

    EXPECT_EQ(lines[1]["error"], "missing");
    EXPECT_EQ(lines[1]["description"], "File not found");
    EXPECT_EQ(lines[1]["suggestion"], "It was moved, renamed or deleted since it was added.");
    EXPECT_FALSE(lines[1].contains("result"));
    EXPECT_FALSE(lines[1].contains("systemReason"));

    Outcome readable = analyze({demo});
    EXPECT_EQ(readable.status, 0);
    EXPECT_NE(readable.output.find("WAV \u00b7 16-bit"), std::string::npos) << readable.output;
    EXPECT_NE(readable.output.find("C major"), std::string::npos) << readable.output;
}

// A name that is not UTF-8 is written losslessly and every other file's line
// survives beside it.
TEST(BrimtoneAnalyze, NamesThatAreNotUtf8) {
    TempDir dir;
    const std::string good = (dir / "good.wav").string();
    const std::string latin1 = (dir / "caf\xe9.wav").string();
    ASSERT_EQ(analyze({"--write-demo", good}).status, 0);
    std::filesystem::copy_file(good, latin1);

    Outcome run = analyze({"--json", good, latin1, (dir / "gone\xff.wav").string()});
    EXPECT_EQ(run.status, 1);
    auto lines = jsonLines(run.output);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[0].contains("result"));
    EXPECT_TRUE(lines[1].contains("result"));
    EXPECT_EQ(Json::readPath(lines[1]["file"]).native(), latin1);
    EXPECT_EQ(lines[2]["error"], "missing");
    EXPECT_EQ(Json::readPath(lines[2]["file"]).native(), (dir / "gone\xff.wav").string());

    Outcome readable = analyze({latin1});
    EXPECT_EQ(readable.status, 0);
    EXPECT_EQ(readable.output.rfind(latin1 + "\n", 0), 0u) << readable.output;
}

struct FailureCase {
    const char* name;
    std::function<std::string(const TempDir&)> make;
    const char* error;
    const char* description;
    const char* suggestionStart;
    std::optional<std::string> systemReason;
};

// Each failure keeps its own kind and texts; a refusal by the system adds the
// system's reason, and a refusal for size says what the sound needs.
TEST(BrimtoneAnalyze, FailuresSayWhy) {
    const FailureCase cases[] = {
        {"a symbolic-link loop",
         [](const TempDir& d) {
             std::filesystem::create_symlink(d / "b.wav", d / "a.wav");
             std::filesystem::create_symlink(d / "a.wav", d / "b.wav");
             return (d / "a.wav").string();
         },
         "damaged", "Damaged", "It looks like audio", "Too many levels of symbolic links"},
        {"a folder", [](const TempDir& d) { return d.path().string(); }, "notAudio", "Not an audio file",
         "Brimtone reads", std::nullopt},
        {"an MP4 with only a text track", [](const TempDir&) { return fixture("text-only.mp4").string(); },
         "noAudioTrack", "No audio track", "This video has no sound", std::nullopt},
        {"a FLAC whose size can hold the 300 hours it states",
         [](const TempDir& d) {
             constexpr std::uint64_t frames = 300ull * 3600 * 44100;
             const auto file = testing::flacStating(d, frames);
             // A compressed stereo frame takes at least an eighth of a byte: the rest is a hole.
             std::filesystem::resize_file(file, frames / 8 + (1 << 20));
             return file.string();
         },
         "tooLong", "Too long for this computer\u2019s memory", "Its sound needs 533.4 GB of memory to analyse",
         std::nullopt},
    };
    for (const auto& c : cases) {
        TempDir dir;
        Outcome run = analyze({"--json", c.make(dir)});
        EXPECT_EQ(run.status, 1) << c.name;
        auto lines = jsonLines(run.output);
        ASSERT_EQ(lines.size(), 1u) << c.name;
        EXPECT_EQ(lines[0]["error"], c.error) << c.name;
        EXPECT_EQ(lines[0]["description"], c.description) << c.name;
        EXPECT_EQ(lines[0]["suggestion"].get<std::string>().rfind(c.suggestionStart, 0), 0u)
            << c.name << ": " << lines[0];
        if (c.systemReason) EXPECT_EQ(lines[0]["systemReason"], *c.systemReason) << c.name;
        else EXPECT_FALSE(lines[0].contains("systemReason")) << c.name;
    }
}

// What is there is never "File not found": a file of the system's own, a
// FIFO, a device and a link that names no file (the program link of a
// process that has ended) are not audio, and the system's word comes with
// what it refused.
TEST(BrimtoneAnalyze, WhatIsThereIsNotAudioNeverMissing) {
    testing::EndedProcess ended;
    TempDir dir;
    const std::string fifo = (dir / "pipe.wav").string(), device = (dir / "null.wav").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The null device's numbers on a node of the test's own: only a privileged user can make one.
    const bool deviceMade = ::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    const struct {
        std::string file;
        std::optional<std::string> systemReason;
        bool here;
    } cases[] = {
        {"/proc/self/status", std::nullopt, true},
        {fifo, std::nullopt, true},
        {device, std::nullopt, deviceMade},
        {ended.programLink().string(), "No such file or directory", ended.linkNamesNoFile()},
    };
    for (const auto& c : cases) {
        if (!c.here) continue;
        Outcome run = analyze({"--json", "--no-cache", c.file});
        EXPECT_EQ(run.status, 1) << c.file;
        auto lines = jsonLines(run.output);
        ASSERT_EQ(lines.size(), 1u) << c.file;
        EXPECT_EQ(lines[0]["error"], "notAudio") << c.file;
        EXPECT_EQ(lines[0]["description"], "Not an audio file") << c.file;
        if (c.systemReason) EXPECT_EQ(lines[0]["systemReason"], *c.systemReason) << c.file;
        else EXPECT_FALSE(lines[0].contains("systemReason")) << c.file;
    }
}

// An environment variable set for the runs of one test only.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable() {
        if (old_) setenv(name_, old_->c_str(), 1);
        else unsetenv(name_);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// An exception from deep inside a file's work (here an open() that throws,
// first met while the file's memory is estimated) fails that file alone.
TEST(BrimtoneAnalyze, AnExceptionFailsOnlyItsFile) {
    TempDir dir;
    const std::string good = (dir / "good.wav").string();
    const std::string throwing = (dir / "throws-on-open.wav").string();
    ASSERT_EQ(analyze({"--write-demo", good}).status, 0);
    std::filesystem::copy_file(good, throwing);
    const char* sanitizerOptions = std::getenv("ASAN_OPTIONS");
    // A sanitized driver would otherwise refuse a library loaded before its runtime.
    const ScopedVariable asan("ASAN_OPTIONS",
                              std::string(sanitizerOptions ? sanitizerOptions : "") + ":verify_asan_link_order=0");
    const ScopedVariable preload("LD_PRELOAD", BRIMTONE_THROWING_OPEN);

    Outcome run = analyze({"--no-cache", "--json", good, throwing, good});
    EXPECT_EQ(run.status, 1);
    auto lines = jsonLines(run.output);
    ASSERT_EQ(lines.size(), 3u) << run.output << run.errors;
    EXPECT_TRUE(lines[0].contains("result"));
    EXPECT_EQ(lines[1]["file"], throwing);
    EXPECT_EQ(lines[1]["error"], "unreadable");
    EXPECT_EQ(lines[1]["description"], "Couldn\u2019t be read");
    EXPECT_EQ(lines[1]["suggestion"], "open() threw for the test.");
    EXPECT_TRUE(lines[2].contains("result"));

    Outcome readable = analyze({"--no-cache", throwing});
    EXPECT_EQ(readable.status, 1);
    EXPECT_EQ(readable.output, throwing + "\n  Couldn\u2019t be read: open() threw for the test.\n\n");
}

// Permissions do not bind the superuser: run as root, the refusal cases run the
// driver as "nobody" (through setpriv), with a data folder that user may write.
// Empty for an ordinary user; nullopt where no unprivileged user can run it.
std::optional<std::vector<std::string>> unprivileged(const TempDir& dir) {
    if (geteuid() != 0) return std::vector<std::string>{};
    const passwd* nobody = getpwnam("nobody");
    if (!nobody || nobody->pw_uid == 0) return std::nullopt;
    const auto data = dir / "nobody-data";
    std::filesystem::create_directory(data);
    if (chown(data.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) return std::nullopt;
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all | std::filesystem::perms::group_exec |
                                                 std::filesystem::perms::others_exec);
    std::vector<std::string> prefix{"setpriv",
                                    "--reuid=" + std::to_string(nobody->pw_uid),
                                    "--regid=" + std::to_string(nobody->pw_gid),
                                    "--clear-groups",
                                    "--",
                                    "env",
                                    "XDG_DATA_HOME=" + data.string()};
    // The build may sit where that user cannot reach it.
    if (analyze({"--version"}, prefix).status != 0) return std::nullopt;
    return prefix;
}

TEST(BrimtoneAnalyze, AFileWithoutReadPermissionSaysSo) {
    TempDir dir;
    const auto runAs = unprivileged(dir);
    if (!runAs) GTEST_SKIP() << "no unprivileged user can run the driver here";
    const std::string locked = (dir / "locked.wav").string();
    ASSERT_EQ(analyze({"--write-demo", locked}).status, 0);
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    Outcome run = analyze({locked}, *runAs);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("The system says: Permission denied"), std::string::npos) << run.output;
}

// Standard output carries only the results, for scripts; libraries say nothing.
TEST(BrimtoneAnalyze, LibrariesStayQuiet) {
    TempDir dir;
    const std::string bytes = testing::bytesOf(fixture("mp3.mp3"));
    // Cut short, the stream no longer matches the size its Xing header states.
    const auto cut = dir.write("cut.mp3", bytes.substr(0, bytes.size() * 6 / 7));
    const auto junk = dir.write("junk.m4a", bytes.substr(0, 600));
    // One frame header and words: no MPEG stream, but libmpg123 would try it.
    constexpr char headerBytes[] = "\xFF\xFB\x90\0 and then words";
    const auto header = dir.write("data.dat", std::string(headerBytes, sizeof headerBytes - 1));
    Outcome run = analyze({"--json", cut.string(), junk.string(), header.string()});
    EXPECT_EQ(run.errors, "");
    auto lines = jsonLines(run.output);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[0].contains("result")) << lines[0];
}

// Standard output carries the readings alone, whatever a library prints
// there: libsndfile prints an error number it has no words for, twice, for
// an HTK file of 2^30 samples (whose size its check overflows).
TEST(BrimtoneAnalyze, StandardOutputHoldsOnlyReadings) {
    TempDir dir;
    // The sample count, the sample period, 2 bytes a sample and the waveform kind; the samples a hole.
    const auto htk = dir.write("long.htk", std::string("\x40\0\0\0\0\0\0\0\0\x02\0\0", 12));
    std::filesystem::resize_file(htk, (std::uint64_t(2) << 30) + 12);
    const std::string demo = (dir / "demo.wav").string();
    ASSERT_EQ(analyze({"--write-demo", demo}).status, 0);

    Outcome json = analyze({"--no-cache", "--json", htk.string(), demo});
    EXPECT_EQ(json.status, 1);
    std::vector<std::string> lines;
    std::istringstream in(json.output);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 2u) << json.output.substr(0, 300);
    EXPECT_EQ(Json::Value::parse(lines[0])["file"], htk.string()) << lines[0];
    EXPECT_TRUE(Json::Value::parse(lines[1]).contains("result")) << lines[1];

    Outcome csv = analyze({"--no-cache", "--csv", htk.string(), demo});
    EXPECT_TRUE(csv.output.starts_with("File,Key,Camelot,BPM,")) << csv.output.substr(0, 300);
    EXPECT_EQ(std::count(csv.output.begin(), csv.output.end(), '\n'), 2) << "the header and the demo's row";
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

    // A reading no analysis gives is not believed: the file is analysed again
    // and its entry replaced.
    entry["result"]["signal"]["clippedRuns"] = -7;
    std::ofstream(entries[0]) << entry.dump();
    Outcome check = analyze({"--check", demo});
    EXPECT_NE(check.output.find("  pass  Clipping          None (None)\n"), std::string::npos) << check.output;
    std::ifstream replaced(entries[0]);
    EXPECT_EQ(Json::Value::parse(replaced)["result"]["signal"]["clippedRuns"], 0);
}

TEST(BrimtoneAnalyze, ARefusalByTheSystemIsNotCached) {
    TempDir dir;
    const auto runAs = unprivileged(dir);
    if (!runAs) GTEST_SKIP() << "no unprivileged user can run the driver here";
    const std::string locked = (dir / "locked.wav").string();
    ASSERT_EQ(analyze({"--write-demo", locked}).status, 0);
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    EXPECT_EQ(analyze({locked}, *runAs).status, 1);
    std::filesystem::permissions(locked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                             std::filesystem::perms::others_read);
    EXPECT_EQ(analyze({locked}, *runAs).status, 0) << "read once it may be";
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

    // The Path column holds the full path, whatever was typed.
    const std::string typed = (std::filesystem::relative(dir.path()) / "." / "demo, take 1.wav").string();
    ASSERT_FALSE(typed.starts_with('/')) << typed;
    Outcome relative = analyze({"--tsv", typed});
    EXPECT_EQ(relative.status, 0);
    EXPECT_TRUE(relative.output.ends_with("\t" + demo + "\r\n")) << relative.output;

    Outcome check = analyze({"--check", demo});
    EXPECT_EQ(check.status, 0);
    for (const char* line : {"  pass  Sample rate       44.1 kHz (44.1 kHz or higher)\n",
                             "  pass  Bit depth         16-bit (16 or 24-bit)\n", "  Streaming master: Passes\n"})
        EXPECT_NE(check.output.find(line), std::string::npos) << line << " in:\n" << check.output;
}

// The readable block and the table round a length alike, to the nearest second.
TEST(BrimtoneAnalyze, LengthsAreRoundedAlike) {
    TempDir dir;
    constexpr std::uint32_t rate = 8000;
    struct Case {
        const char* name;
        std::size_t frames;
        const char* length;
    };
    const Case cases[] = {
        {"59.6 s", 59 * rate + 4800, "1:00"},
        {"59.4 s", 59 * rate + 3200, "0:59"},
    };
    for (const auto& c : cases) {
        const auto file =
            dir.write("tone.wav", testing::wavBytes(testing::wav(testing::tone(c.frames, 1, rate), 1, rate)));
        Outcome readable = analyze({"--no-cache", file.string()});
        EXPECT_NE(readable.output.find(std::string("  Duration      ") + c.length + " ("), std::string::npos)
            << c.name << ":\n"
            << readable.output;
        // The row after the header; its tenth cell is the length.
        Outcome tsv = analyze({"--no-cache", "--tsv", file.string()});
        std::istringstream row(tsv.output.substr(std::min(tsv.output.find("\r\n") + 2, tsv.output.size())));
        std::string cell;
        for (int column = 0; column < 10; ++column) std::getline(row, cell, '\t');
        EXPECT_EQ(cell, c.length) << c.name << ":\n" << tsv.output;
    }
}

}  // namespace
}  // namespace brimtone
