/*
 * Tests for the parsing of crash report files, each a JSON header line and a JSON body after the
 * first line feed: whose crash it is, the text summary and its limits, path masking, and the scan
 * of a folder for recent reports. Fixture describes a host that crashed in our Stemdeck plug-in,
 * and each test changes a copy of it before parsing. CrashReports::parse gets the text, a
 * location, a date and the shared context, and returns nothing for text that is not one of our
 * crash reports. CrashReports::recent reads the matching files of a folder and parses each one.
 */
#include "Brimtone/Diagnostics/CrashReport.hpp"
#include "Brimtone/Diagnostics/TextUtilities.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <sys/stat.h>

#include <fstream>

using namespace brimtone;
using Json = nlohmann::json;
using std::chrono::seconds;

namespace {

// Masks the home "/home/ann" and the account "ann" in paths, and treats bundle identifiers that
// start with "com.brimtone." as our own.
const CrashReports::Context context{{"/home/ann", "ann"}, "com.brimtone."};
// A fixed date, so tests can compare report->date exactly with the date passed to parse.
const auto when = std::chrono::system_clock::time_point(seconds(1'800'000'000));

// The uuid is "U-" plus the name, and it appears as the second column of each line under Images.
Json image(std::string name, std::string path, std::uint64_t base) {
    return {{"name", name}, {"path", path}, {"base", base}, {"uuid", "U-" + name}, {"arch", "x86_64"}};
}

// imageIndex points into usedImages. The shown address is that image's base plus the offset, so
// frame(1, 0x10) on libc at 0x70000 shows as 0x70010.
Json frame(int image, std::uint64_t offset) { return {{"imageIndex", image}, {"imageOffset", offset}}; }

// A host that crashed: image 0 is the host, 1 a system library, 2 our Stemdeck.
struct Fixture {
    // parse accepts only a bug_type that is the string "309". NotACrashReport rejects "288" and
    // the number 309.
    Json header{{"bug_type", "309"},
                {"app_name", "Reaper"},
                {"app_version", "7.1"},
                {"build_version", "71"},
                {"os_version", "Debian 12"}};
    // The audio thread's frames run through libc, then Stemdeck, then the host. This puts our
    // image in the middle of the crashed stack.
    Json body{{"modelCode", "ThinkPad"},
              {"cpuType", "x86_64"},
              {"captureTime", "2027-01-15 10:00:00"},
              {"procLaunch", "2027-01-15 09:00:00"},
              {"exception", {{"type", "SEGV_MAPERR"}, {"signal", "SIGSEGV"}}},
              {"usedImages",
               {image("reaper", "/usr/bin/reaper", 0x1000), image("libc.so.6", "/usr/lib/libc.so.6", 0x70000),
                image("Brimtone Stemdeck", "/home/ann/.vst3/Brimtone Stemdeck.vst3/x.so", 0x900000)}},
              {"threads", {{{"name", "audio"}, {"frames", {frame(1, 0x10), frame(2, 0x20), frame(0, 0x30)}}}}}};

    // A single line feed separates the header from the body. Without it the data is rejected.
    std::string data() const { return header.dump() + "\n" + body.dump(); }
    // "/r/a.ips" comes back as report->url.
    std::optional<CrashReport> parse() const { return CrashReports::parse(data(), "/r/a.ips", when, context); }
};

// Splits on every line feed and keeps empty lines and the text after the last one, so "a\n\nb"
// gives {"a", "", "b"}.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find('\n', from)) != std::string::npos; from = at + 1)
        out.push_back(text.substr(from, at - from));
    out.push_back(text.substr(from));
    return out;
}

}  // namespace

// The images are listed in the order their frames first appear (libc, Stemdeck, reaper), not in
// usedImages order. Our home prefix shows as "~", and a missing plug-in version shows as "(?)".
TEST(CrashReports, HostCrashInOurPluginNamesIt) {
    const auto report = Fixture().parse();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->plugin, "Brimtone Stemdeck");
    EXPECT_EQ(report->headline(), "Reaper quit unexpectedly in Brimtone Stemdeck");
    EXPECT_EQ(report->reason, "SEGV_MAPERR (SIGSEGV)");
    EXPECT_EQ(report->url, "/r/a.ips");
    EXPECT_EQ(report->date, when);
    const auto summary = lines(report->summary);
    const std::vector<std::string> expected{
        "Crash: Reaper 7.1 (71) · Debian 12 · ThinkPad · x86_64",
        "In: Brimtone Stemdeck  (?)",
        "When: 2027-01-15 10:00:00, launched 2027-01-15 09:00:00",
        "Exception: SEGV_MAPERR (SIGSEGV)",
        "",
        "Crashed thread 0 (audio):",
        " 0  libc.so.6                 0x70010  ?",
        " 1  Brimtone Stemdeck         0x900020  ?",
        " 2  reaper                    0x1030  ?",
        "",
        "Images:",
        "libc.so.6 U-libc.so.6 0x70000 x86_64 /usr/lib/libc.so.6",
        "Brimtone Stemdeck U-Brimtone Stemdeck 0x900000 x86_64 ~/.vst3/Brimtone Stemdeck.vst3/x.so",
        "reaper U-reaper 0x1000 x86_64 /usr/bin/reaper",
    };
    EXPECT_EQ(summary, expected);
}

TEST(CrashReports, WhoseCrashItIs) {
    struct Case {
        const char* name;
        std::function<void(Fixture&)> change;
        // An empty inner optional means one of our own crashes with no plug-in named. Such a
        // report's headline has no " in ..." part.
        std::optional<std::optional<std::string>> plugin;  // outer none: not a report of ours
    };
    const std::vector<Case> cases{
        {"other app, our name only among its images",
         [](Fixture& f) {
             // Stemdeck is still in usedImages but in no frame, so the report is not one of ours.
             f.body["threads"][0]["frames"] = Json::array({frame(0, 1), frame(1, 2)});
         },
         std::nullopt},
        {"backtrace names both plug-ins",
         [](Fixture& f) {
             f.body["threads"] = Json::array();
             // With no threads, the plug-in is taken from the backtrace text. The expected
             // Stemdeck is the name that also has an image, even though Pitchline comes first in
             // the text.
             f.body["asiBacktraces"] = {"0 x\n1 Brimtone Pitchline\n2 Brimtone Stemdeck\n"};
         },
         std::optional<std::string>("Brimtone Stemdeck")},
        {"our image without a name", [](Fixture& f) { f.body["usedImages"][2].erase("name"); },
         std::optional<std::string>("a Brimtone plug-in")},
        {"own crash by process name", [](Fixture& f) { f.header["app_name"] = "Brimtone"; },
         std::optional<std::string>()},
        {"own crash by bundle identifier", [](Fixture& f) { f.header["bundleID"] = "com.brimtone.Brimtone"; },
         std::optional<std::string>()},
        {"procName when app_name is absent",
         [](Fixture& f) {
             // With app_name gone, the body's procName serves as the process name, and "Brimtone
             // Helper" counts as our own.
             f.header.erase("app_name");
             f.body["procName"] = "Brimtone Helper";
         },
         std::optional<std::string>()},
        {"image index out of range is no image",
         [](Fixture& f) {
             // Index 7 is past the three images and -1 is negative, so neither frame belongs to
             // any image.
             f.body["threads"][0]["frames"] = Json::array({frame(7, 1), frame(-1, 2)});
         },
         std::nullopt},
    };
    for (const Case& c : cases) {
        Fixture fixture;
        c.change(fixture);
        const auto report = fixture.parse();
        if (!c.plugin) {
            EXPECT_FALSE(report) << c.name;
            continue;
        }
        ASSERT_TRUE(report) << c.name;
        EXPECT_EQ(report->plugin, *c.plugin) << c.name;
        // Our own crash with no plug-in: the headline stops after "quit unexpectedly".
        if (!*c.plugin) {
            EXPECT_TRUE(report->headline().ends_with(" quit unexpectedly")) << c.name;
        }
    }
}

TEST(CrashReports, NotACrashReport) {
    Fixture otherType;
    otherType.header["bug_type"] = "288";
    Fixture numericType;
    numericType.header["bug_type"] = 309;
    // Each case breaks the header or the body in one way, and each must give no report rather than
    // an error.
    const std::vector<std::pair<const char*, std::string>> cases{
        {"other bug type", otherType.data()},
        {"bug type not a string", numericType.data()},
        {"no line feed", Fixture().header.dump() + Fixture().body.dump()},
        {"body not JSON", Fixture().header.dump() + "\n{not json"},
        {"body not an object", Fixture().header.dump() + "\n[1]"},
        {"header not valid UTF-8", "{\"bug_type\":\"309\",\"app_name\":\"\xff\"}\n{}"},
    };
    for (const auto& [name, data] : cases) EXPECT_FALSE(CrashReports::parse(data, "x", when, context)) << name;
}

TEST(CrashReports, SummaryDefaultsAndDetails) {
    Fixture f;
    f.header["app_name"] = "Brimtone";
    f.body.erase("exception");
    // Index 5 names a thread that is not in the list. The heading then has no name and shows no
    // frames.
    f.body["faultingThread"] = 5;
    auto report = f.parse();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->reason, "a crash");
    EXPECT_NE(report->summary.find("\nException: ?\n"), std::string::npos);
    EXPECT_NE(report->summary.find("\nCrashed thread 5:\n\nImages:"), std::string::npos) << report->summary;
    // Only our own images remain when no frame is shown.
    EXPECT_TRUE(report->summary.ends_with(
        "\n\nImages:\nBrimtone Stemdeck U-Brimtone Stemdeck 0x900000 x86_64 ~/.vst3/Brimtone Stemdeck.vst3/x.so"))
        << report->summary;

    Fixture g;
    // The subtype follows the type, and the codes are written as compact JSON.
    g.body["exception"] = {{"type", "SIGNAL"}, {"subtype", "address 0x0"}, {"codes", Json::array({1, 2})}};
    g.body["termination"] = {{"indicator", "Segmentation fault"}};
    // Each key of "asi" gets its own Message line. The string array is joined with spaces, and the
    // number is written as it is.
    g.body["asi"] = {{"libc", {"abort", "called"}}, {"other", 3}};
    // The queue name replaces the thread's name "audio" in the heading.
    g.body["threads"][0]["queue"] = "main";
    g.body["threads"][0]["frames"][1]["symbol"] = "render";
    // A symbol with its location shows as "render + 12" in place of "?".
    g.body["threads"][0]["frames"][1]["symbolLocation"] = 12;
    // These two keys give "2.0 (200)" on the In line.
    g.body["usedImages"][2]["CFBundleShortVersionString"] = "2.0";
    g.body["usedImages"][2]["CFBundleVersion"] = "200";
    report = g.parse();
    ASSERT_TRUE(report);
    // Here the lines are: 0 Crash, 1 In, 2 When, 3 Exception, 4 Termination, 5 and 6 Messages, 7
    // blank, 8 the heading, then the frames.
    const auto summary = lines(report->summary);
    EXPECT_EQ(summary[1], "In: Brimtone Stemdeck 2.0 (200)");
    EXPECT_EQ(summary[3], "Exception: SIGNAL address 0x0, codes [1,2]");
    EXPECT_EQ(summary[4], "Termination: Segmentation fault");
    EXPECT_EQ(summary[5], "Message (libc): abort called");
    EXPECT_EQ(summary[6], "Message (other): 3");
    EXPECT_EQ(summary[8], "Crashed thread 0 (main):");
    EXPECT_EQ(summary[10], " 1  Brimtone Stemdeck         0x900020  render + 12");
}

TEST(CrashReports, LongStacksAndNamesAreCut) {
    Fixture f;
    f.header["app_name"] = "Brimtone";
    Json frames = Json::array();
    // Sixty frames: the first fifty are in image 1 and the last ten are in the host. Only frames 0
    // to 39 are shown.
    for (int i = 0; i < 60; ++i) frames.push_back(frame(i < 50 ? 1 : 0, static_cast<std::uint64_t>(i)));
    f.body["threads"][0]["frames"] = frames;
    std::string longName;
    for (int i = 0; i < 27; ++i) longName += "é";  // two bytes each
    f.body["usedImages"][1]["name"] = longName + ".so";
    const auto report = f.parse();
    ASSERT_TRUE(report);
    const auto summary = lines(report->summary);
    EXPECT_NE(report->summary.find("\n39  "), std::string::npos);
    EXPECT_EQ(report->summary.find("\n40  "), std::string::npos);
    EXPECT_NE(report->summary.find(" 0  " + prefixCodePoints(longName, 24) + "  0x70000  ?"), std::string::npos);
    // The image of the shown frames, then our own image; the host's frames were cut.
    const auto images = std::find(summary.begin(), summary.end(), "Images:");
    // Images is followed only by the libc image of the shown frames and by our own image. The
    // host's frames were all cut, so the host is not listed.
    ASSERT_EQ(summary.end() - images, 3);
    EXPECT_TRUE(images[1].starts_with("éé"));
    EXPECT_TRUE(images[2].starts_with("Brimtone Stemdeck "));
}

TEST(CrashReports, SummaryIsCutOnCharacters) {
    Fixture f;
    f.header["app_name"] = "Brimtone";
    std::string message;
    // 25,000 two-byte characters make one message longer than CrashReports::maximumSummaryLength.
    for (int i = 0; i < 25'000; ++i) message += "é";
    f.body["asi"] = {{"m", message}};
    const auto report = f.parse();
    ASSERT_TRUE(report);
    std::size_t points = 0;
    // This counts code points: each byte that is not a continuation byte (10xxxxxx) starts one.
    for (unsigned char c : report->summary) points += (c & 0xC0) != 0x80;
    EXPECT_EQ(points, CrashReports::maximumSummaryLength);
    EXPECT_TRUE(report->summary.ends_with("é"));
}

// The home prefix becomes "~", and the account name in other paths becomes "USER". This happens
// only where a whole path component matches, so "/home/anna" and "/srv/annex" stay as they are.
TEST(PathMask, HidesHomeAndAccount) {
    const PathMask mask{"/home/ann", "ann"};
    const std::vector<std::pair<std::string, std::string>> cases{
        {"/home/ann/Music/a.wav", "~/Music/a.wav"},
        {"at /home/ann", "at ~"},
        {"/home/anna/x and /home/ann", "/home/anna/x and ~"},
        {"/media/ann/USB/a.wav", "/media/USER/USB/a.wav"},
        {"/run/media/ann/Disk, /mnt/ann", "/run/media/USER/Disk, /mnt/USER"},
        {"'/srv/ann' annex /srv/annex", "'/srv/USER' annex /srv/annex"},
        // Punctuation of running text ends the path; characters of a longer name do not.
        {"It failed in /home/ann.", "It failed in ~."},
        {"Really /home/ann?! Yes /mnt/ann...", "Really ~?! Yes /mnt/USER..."},
        {"[/home/ann] {/mnt/ann}", "[~] {/mnt/USER}"},
        {"<file:///home/ann>", "<file://~>"},
        {"/home/ann@host and /srv/ann@box", "~@host and /srv/USER@box"},
        {"(/home/ann.)", "(~.)"},
        {"/home/ann.bak /home/ann./x /srv/ann.d", "/home/ann.bak /home/ann./x /srv/ann.d"},
    };
    for (const auto& [text, masked] : cases) EXPECT_EQ(mask.apply(text), masked) << text;
    // With "/" as home and an empty account, nothing is masked.
    EXPECT_EQ((PathMask{"/", ""}).apply("/a/b"), "/a/b");
}

// recent keeps only lower-case ".ips" files that are not hidden, are younger than 1,209,600
// seconds (14 days), are smaller than 8,000,000 bytes and are ours. It returns them newest first.
TEST(CrashReports, RecentReadsOnlyRecentSmallReportsOfOurs) {
    QTemporaryDir dir;
    const std::filesystem::path folder = dir.path().toStdString();
    const auto now = std::chrono::system_clock::now();
    Fixture own;
    own.header["app_name"] = "Brimtone";
    const auto write = [&](const std::string& name, const std::string& data, std::chrono::seconds age) {
        const auto path = folder / name;
        std::ofstream(path, std::ios::binary) << data;
        std::filesystem::last_write_time(path, std::chrono::file_clock::from_sys(now - age));
    };
    write("a.ips", own.data(), seconds(100));
    write("b.ips", own.data(), seconds(50));
    // The age equal to the limit is dropped, and the age one second younger is kept.
    write("old.ips", own.data(), seconds(1'209'600));
    write("nearly-old.ips", own.data(), seconds(1'209'599));
    write("a.txt", own.data(), seconds(10));
    write("c.IPS", own.data(), seconds(10));
    write(".hidden.ips", own.data(), seconds(10));
    Fixture other;
    other.body["threads"] = Json::array();
    // With no threads, this host report shows no frame in our image, so it is not ours.
    write("other.ips", other.data(), seconds(10));
    std::string padded = own.data() + "\n";
    // The trailing spaces keep the body valid JSON. These files are 7,999,999 bytes (kept) and
    // 8,000,000 bytes (dropped).
    write("largest.ips", padded + std::string(7'999'999 - padded.size(), ' '), seconds(20));
    write("too-large.ips", padded + std::string(8'000'000 - padded.size(), ' '), seconds(20));

    const auto reports = CrashReports::recent(folder, now, context);
    std::vector<std::string> names;
    for (const auto& r : reports) names.push_back(r.url.filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"largest.ips", "b.ips", "a.ips", "nearly-old.ips"}));
    // A folder that does not exist gives an empty list, not an error.
    EXPECT_TRUE(CrashReports::recent(folder / "missing", now, context).empty());
}

TEST(CrashReports, EqualDatesKeepListingOrder) {
    QTemporaryDir dir;
    const std::filesystem::path folder = dir.path().toStdString();
    Fixture own;
    own.header["app_name"] = "Brimtone";
    // All three files get the same time, so sorting by date must keep the order in which the
    // directory iterator lists them.
    const auto date = std::chrono::file_clock::now() - seconds(60);
    for (const char* name : {"x.ips", "y.ips", "z.ips"}) {
        std::ofstream(folder / name) << own.data();
        std::filesystem::last_write_time(folder / name, date);
    }
    std::vector<std::filesystem::path> listed;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) listed.push_back(entry.path());
    std::vector<std::filesystem::path> found;
    for (const auto& r : CrashReports::recent(folder, std::chrono::system_clock::now(), context))
        found.push_back(r.url);
    EXPECT_EQ(found, listed);
}

// Files that once stopped every launch: deep nesting that exhausted the stack
// when described, a file that says it is empty and never ends, and entries
// that are no files at all. Each is skipped; the good report still comes.
TEST(CrashReports, HostileFilesAreSkipped) {
    QTemporaryDir dir;
    const std::filesystem::path folder = dir.path().toStdString();
    Fixture own;
    own.header["app_name"] = "Brimtone";
    std::ofstream(folder / "good.ips") << own.data();

    // A million nested arrays inside "asi". The scan must drop this file instead of recursing
    // through it.
    const std::size_t deep = 1'000'000;
    std::ofstream(folder / "deep.ips") << own.header.dump() << "\n{\"asi\":{\"x\":" << std::string(deep, '[')
                                       << std::string(deep, ']') << "}}";
    // An entry named like a report that is only a link to a file outside the folder.
    std::filesystem::create_directory_symlink("/proc/self/pagemap", folder / "pagemap.ips");
    std::filesystem::create_directory(folder / "folder.ips");
    // Opening a FIFO for reading blocks until a writer appears, so the scan must pass over it
    // without waiting.
    ASSERT_EQ(::mkfifo((folder / "fifo.ips").c_str(), 0600), 0);

    const auto reports = CrashReports::recent(folder, std::chrono::system_clock::now(), context);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].url.filename(), "good.ips");
}

// Fifty levels of nesting are accepted and a thousand are rejected. Brackets inside the string
// "[{" do not count toward the depth.
TEST(CrashReports, NestingIsBounded) {
    Fixture nested;
    nested.header["app_name"] = "Brimtone";
    const auto withSubtype = [&](std::size_t depth) {
        Fixture f = nested;
        f.body["exception"]["subtype"] = Json::parse(std::string(depth, '[') + "\"[{\"" + std::string(depth, ']'));
        return f.parse();
    };
    const auto shallow = withSubtype(50);
    ASSERT_TRUE(shallow) << "nesting real reports could hold";
    EXPECT_NE(shallow->summary.find("[[[[\"[{\"]]]]"), std::string::npos) << "brackets in strings do not count";
    EXPECT_FALSE(withSubtype(1000));
}
