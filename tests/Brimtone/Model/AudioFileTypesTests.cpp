#include "Brimtone/Model/AudioFileTypes.hpp"

#include "BrimtoneCore/AudioDecoder.hpp"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace brimtone {
namespace {

namespace fs = std::filesystem;
using AudioFileTypes::collect;

using namespace std::string_literals;

const std::string waveHeader = "RIFF\x24\0\0\0WAVEfmt "s;
// Two frames of MPEG 1 layer III at 128 kbit/s and 44.1 kHz.
const std::string mp3Frames = "\xFF\xFB\x90\0"s + std::string(413, '\0') + "\xFF\xFB\x90\0"s + std::string(413, '\0');

const std::string id3Tag = "ID3\x04\0\0\0\0\0\x0A"s + std::string(10, '\0');

std::string fixtureBytes(const char* name) {
    std::ifstream in(fs::path(BRIMTONE_FIXTURES) / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class AudioFileTypesTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() /
               ("brimtone-types-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override { fs::remove_all(root); }

    fs::path file(const std::string& relative, const std::string& content = "x") {
        const fs::path path = root / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    std::vector<std::string> names(const std::vector<AudioFileTypes::Item>& items) const {
        std::vector<std::string> result;
        for (const auto& item : items) result.push_back(item.url.lexically_relative(root).string());
        return result;
    }

    fs::path root;
};

TEST_F(AudioFileTypesTest, FolderFilesSortLikeTheFileManager) {
    file("drop/Track 2.wav");
    file("drop/Track 10.wav");
    file("drop/track 1.wav");
    file("drop/b/a.flac");
    file("drop/A/z.mp3");
    EXPECT_EQ(names(collect({root / "drop"}, 2000)),
              (std::vector<std::string>{"drop/A/z.mp3", "drop/b/a.flac", "drop/track 1.wav", "drop/Track 2.wav",
                                        "drop/Track 10.wav"}));
}

TEST_F(AudioFileTypesTest, WhatAFolderWalkKeeps) {
    file("drop/song.wav", "12345");
    file("drop/notes.txt");
    file("drop/cover.jpg");
    file("drop/riff-without-extension", waveHeader);
    file("drop/unknown-without-extension", "plain words");
    file("drop/.hidden.wav");
    file("drop/.secret/inside.wav");
    file("drop/clip.MP4");
    file("elsewhere/outside.wav");
    fs::create_directory_symlink(root / "elsewhere", root / "drop/link-to-folder");
    fs::create_symlink(root / "elsewhere/outside.wav", root / "drop/link-to-file.wav");

    const auto items = collect({root / "drop"}, 2000);
    EXPECT_EQ(names(items),
              (std::vector<std::string>{"drop/clip.MP4", "drop/riff-without-extension", "drop/song.wav"}));
    EXPECT_EQ(items.back().size, 5);
}

// The desktop's type registry names the extension first: its audio and video
// types are taken, playlists aside, and every other type it knows is skipped, whatever the first
// bytes look like. Extensions it does not know are taken when the decoder reads
// them, else by their first bytes, which must hold audio: a RIFF or ISO file of
// a picture, an Ogg stream of video, ID3 tags alone or four bytes like an MPEG
// header are not.
TEST_F(AudioFileTypesTest, TheRegistryNamesTheTypeAndTheFirstBytesMustHoldAudio) {
    const struct {
        const char* name;
        std::string content;
        bool taken;
    } rows[] = {
        {"cover.webp", "RIFF\x24\0\0\0WEBPVP8 "s, false},
        {"photo.heic",
         "\0\0\0\x18"
         "ftypheic\0\0\0\0mif1"s,
         false},
        {"pic.avif",
         "\0\0\0\x1C"
         "ftypavif\0\0\0\0avifmif1"s,
         false},
        {"busy.ani", "RIFF\x24\0\0\0ACONanih"s, false},
        {"notes.txt", waveHeader, false},
        {"photo.jpg", mp3Frames, false},
        {"readme.md", waveHeader, false},
        {"tag.id3", "ID3\x04\0\0\0\0\0\x0A"s + std::string(10, '\0'), false},
        {"data.dat", "\xFF\xFB\x90\0 and then words"s, false},
        {"cover.qqq", "RIFF\x24\0\0\0WEBPVP8 "s, false},
        // Playlists carry audio types but hold only names of other files.
        {"list.m3u", "#EXTM3U\nsong.wav\n"s, false},
        {"stream.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXTINF:4.0,\nsegment.ts\n"s, false},
        {"radio.pls", "[playlist]\nFile1=song.wav\nNumberOfEntries=1\n"s, false},
        {"show.asx", "<asx version=\"3.0\"><entry><ref href=\"song.wma\"/></entry></asx>\n"s, false},
        {"show.wax", "<asx version=\"3.0\"><entry><ref href=\"song.wma\"/></entry></asx>\n"s, false},
        {"list.vlc", "#EXTM3U\nsong.wav\n"s, false},
        {"list.pla", std::string(512, '\0'), false},
        // A QuickTime media link is filed as a kind of QuickTime movie, but names a movie elsewhere.
        {"movie.qtl",
         "<?xml version=\"1.0\"?>\n<?quicktime type=\"application/x-quicktime-media-link\"?>\n"
         "<embed src=\"http://example.com/movie.mov\" autoplay=\"true\"/>\n"s,
         false},
        {"song.wav", "x", true},
        {"song.ogg", "x", true},
        {"clip.mp4", "x", true},
        {"broadcast.ts", "x", true},
        {"long.w64", "x", true},
        {"voice.spx", "x", true},
        // Containers the decoder reads that the registry files as application types.
        {"clip.asf", "x", true},
        {"show.rm", "x", true},
        {"take.mxf", "x", true},
        {"ring.mmf", "x", true},
        {"lossless.shn", "x", true},
        {"take.dat", waveHeader, true},
        {"tagged.id3", "ID3\x04\0\0\0\0\0\x0A"s + std::string(10, '\0') + mp3Frames, true},
        // Sound the decoder reads, under no extension or one the registry does not know.
        {"enhanced.eac3", fixtureBytes("eac3.eac3"), true},
        {"dolby", fixtureBytes("ac3.ac3"), true},
        {"vorbis", fixtureBytes("vorbis.ogg"), true},
        {"opus.dat", fixtureBytes("opus.opus"), true},
        {"twice", id3Tag + id3Tag + mp3Frames, true},
        {"padded", id3Tag + std::string(3000, '\0') + mp3Frames, true},
        {"framed", mp3Frames.substr(0, 417) + "TAG" + std::string(125, ' '), true},
        {"theora.dat", "OggS\0\x02"s + std::string(20, '\0') + "\x01\x1E\x80theora" + std::string(23, '\0'), false},
        {"blank.dat", id3Tag + std::string(3000, '\0'), false},
    };
    for (const auto& row : rows) file("drop/"s + row.name, row.content);
    std::vector<std::string> taken;
    for (const auto& row : rows)
        if (row.taken) taken.push_back("drop/"s + row.name);
    std::sort(taken.begin(), taken.end());  // these names sort alike in every order
    EXPECT_EQ(names(collect({root / "drop"}, 2000)), taken);
}

// What the decoder reads, a folder takes: each format under its usual name
// is listed by the walk, and decodes.
TEST_F(AudioFileTypesTest, FoldersTakeWhatTheDecoderReads) {
    const char* fixtures[] = {"wav16.wav", "mp3.mp3",   "eac3.eac3", "dts.dts",   "truehd.thd", "mlp.mlp",
                              "tta.tta",   "nut.nut",   "sox.sox",   "loas.loas", "gsm.gsm",    "mmf.mmf",
                              "sbc.sbc",   "aptx.aptx", "asf.asf",   "mxf.mxf",   "dv.dv",      "realaudio.ra"};
    std::vector<std::string> expected;
    for (const char* name : fixtures) {
        file("drop/"s + name, fixtureBytes(name));
        expected.push_back("drop/"s + name);
        const auto decoded = AudioDecoder::decode(root / "drop" / name);
        EXPECT_TRUE(decoded) << name << ": " << (decoded ? "" : rawValue(decoded.error()));
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names(collect({root / "drop"}, 2000)), expected);
}

TEST_F(AudioFileTypesTest, ItemsGivenDirectlyPassUntestedWithTheirSize) {
    const auto text = file("notes.txt", "hello");
    const auto folder = file("drop/a.wav").parent_path();
    const auto items = collect({text, root / "gone.wav", folder}, 2000);
    EXPECT_EQ(items, (std::vector<AudioFileTypes::Item>{{text, 5}, {root / "gone.wav", 0}, {folder / "a.wav", 1}}));
}

TEST_F(AudioFileTypesTest, TheLimitCountsPerFolder) {
    for (int i = 1; i <= 5; ++i) file("one/" + std::to_string(i) + ".wav");
    for (int i = 1; i <= 2; ++i) file("two/" + std::to_string(i) + ".wav");
    const auto loose = file("loose.wav");

    const struct {
        const char* name;
        std::vector<fs::path> urls;
        std::size_t limit;
        std::size_t expected;
    } rows[] = {
        {"a folder stops at the limit", {root / "one"}, 3, 3},
        {"each folder has its own limit", {root / "one", root / "two"}, 3, 5},
        {"a limit of 0 leaves only the files given directly", {root / "one", loose, root / "two"}, 0, 1},
        {"files given directly are never limited", {loose, loose, loose}, 1, 3},
    };
    for (const auto& row : rows) EXPECT_EQ(collect(row.urls, row.limit).size(), row.expected) << row.name;

    // The first folder's files come first, in their sorted order.
    EXPECT_EQ(names(collect({root / "two", root / "one"}, 2000)),
              (std::vector<std::string>{"two/1.wav", "two/2.wav", "one/1.wav", "one/2.wav", "one/3.wav", "one/4.wav",
                                        "one/5.wav"}));
}

TEST(AudioFileTypes, ImportableTypesInOrder) {
    EXPECT_EQ(AudioFileTypes::importable(), (QStringList{"audio/*", "video/*", "inode/directory"}));
}

TEST(AudioFileTypes, OpenPanelOffersAudioAndVideoFirstThenAllFiles) {
    const QStringList filters = AudioFileTypes::openPanelFilters();
    ASSERT_EQ(filters.size(), 2);
    EXPECT_TRUE(filters[0].startsWith("Audio and video files (")) << filters[0].toStdString();
    for (const char* pattern : {"*.wav", "*.flac", "*.mp3", "*.m4a", "*.mp4"})
        EXPECT_TRUE(filters[0].split(QRegularExpression("[ ()]")).contains(pattern)) << pattern;
    EXPECT_FALSE(filters[0].contains("*.txt"));
    // Containers folders take by the decoder's own table.
    for (const char* pattern : {"*.asf", "*.rm", "*.mxf", "*.dts", "*.w64"})
        EXPECT_TRUE(filters[0].split(QRegularExpression("[ ()]")).contains(pattern)) << pattern;
    for (const char* playlist : {"*.m3u", "*.m3u8", "*.pls", "*.asx", "*.wax", "*.qtl"})
        EXPECT_FALSE(filters[0].split(QRegularExpression("[ ()]")).contains(playlist)) << playlist;
    EXPECT_EQ(filters[1], "All files (*)");
}

}  // namespace
}  // namespace brimtone
