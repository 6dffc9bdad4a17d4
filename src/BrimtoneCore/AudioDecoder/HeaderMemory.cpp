// What FFmpeg keeps of the parts of a header it parses out of sight (the
// ID3v2 tags at the start of a file, a Matroska file's elements), told from
// their frames and elements before it reads them: it keeps them in lists of
// its own, which only become chapters, tags and streams the caller can count
// once the whole header has been kept.

#include "BrimtoneCore/AudioDecoder/Readers.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <mutex>
#include <set>

namespace brimtone::AudioDecoder::detail {

namespace {

constexpr std::uint32_t ebmlHeaderId = 0x1A45DFA3;
constexpr std::uint32_t segmentId = 0x18538067;
constexpr std::uint32_t clusterId = 0x1F43B675;
constexpr std::uint32_t trackEntryId = 0xAE;
constexpr std::uint32_t seekPositionId = 0x53AC;
constexpr std::uint32_t simpleTagId = 0x67C8;

// The elements of a segment the demuxer parses into lists: the seek head,
// the segment's information, the tracks, the index, the attachments, the
// chapters and the tags. Others it skips.
constexpr std::array<std::uint32_t, 7> keptElements{0x114D9B74, 0x1549A966, 0x1654AE6B, 0x1C53BB6B,
                                                    0x1941A469, 0x1043A770, 0x1254C367};
// The elements inside those that hold elements of their own.
constexpr std::array<std::uint32_t, 30> masterElements{
    0x4DBB,                                                  // seek
    0x6924, 0x7373, 0x63C0, 0x67C8,                          // chapter translation, tag, targets, simple tag
    0xAE,   0xE0,   0xE1,   0xE2,   0xE3,   0xE4,   0xE9,    // track entry, video, audio, operation, planes
    0x6D80, 0x6240, 0x5034, 0x5035, 0x47E7, 0x41E4, 0x55B0,  // encodings, mappings, colour
    0x55D0, 0x7670,                                          // mastering metadata, projection
    0xBB,   0xB7,   0xDB,                                    // cue point, its positions and references
    0x61A7,                                                  // attached file
    0x45B9, 0xB6,   0x8F,   0x80,   0x6944};                 // edition, atom, track, display, process
// FFmpeg's own bound on how deep elements nest; deeper ones it refuses.
constexpr int mostDepth = 16;
// FFmpeg parses at most this many elements of the segment apart from clusters.
constexpr std::size_t mostSeekTargets = 64;

// What the demuxer keeps for one element of those lists (its record in a
// list, a string's allocation), and for a track entry, whose record is
// large: measured on FFmpeg 5.1 with millions of each, rounded up.
constexpr std::uint64_t elementBytes = 128;
constexpr std::uint64_t trackEntryBytes = 2048;

struct Element {
    std::uint32_t id = 0;
    std::uint64_t dataStart = 0;
    std::uint64_t dataEnd = 0;  // within its parent; the parent's end for an unknown size
    bool sized = true;
};

// The element whose header starts at `at`, inside a parent ending at `end`.
template <typename Source>
std::optional<Element> elementAt(Source& source, std::uint64_t at, std::uint64_t end) {
    std::array<unsigned char, 12> head{};
    const long long got = source.readAt(at, head.data(), head.size());
    if (got < 2) return std::nullopt;
    const auto held = static_cast<std::size_t>(got);
    const std::size_t idLength = static_cast<std::size_t>(std::countl_zero(head[0])) + 1;
    if (idLength > 4 || idLength >= held) return std::nullopt;
    const std::size_t sizeLength = static_cast<std::size_t>(std::countl_zero(head[idLength])) + 1;
    if (sizeLength > 8 || idLength + sizeLength > held) return std::nullopt;
    Element element;
    for (std::size_t i = 0; i < idLength; ++i) element.id = element.id << 8 | head[i];
    std::uint64_t size = head[idLength] & (0xFFu >> sizeLength);
    bool allOnes = size == (0xFFu >> sizeLength);
    for (std::size_t i = 1; i < sizeLength; ++i) {
        size = size << 8 | head[idLength + i];
        allOnes &= head[idLength + i] == 0xFF;
    }
    const auto dataStart = stepPast(at, {idLength, sizeLength}, end);
    if (!dataStart) return std::nullopt;
    element.dataStart = *dataStart;
    element.sized = !allOnes;
    element.dataEnd = element.sized ? element.dataStart + std::min(size, end - element.dataStart) : end;
    return element;
}

template <std::size_t n>
bool isOneOf(std::uint32_t id, const std::array<std::uint32_t, n>& ids) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// An element of the segment's own level, or a header or segment: the
// demuxer ends an element of unknown size at one of these.
bool isTopLevel(std::uint32_t id) {
    return isOneOf(id, keptElements) || id == clusterId || id == segmentId || id == ebmlHeaderId;
}

// The heads of elements, read a window at a time where they lie close
// together (a run of small elements: millions of them take one read per
// window, not one each) and one at a time where they lie far apart (the
// clusters, between which a window would be read for nothing).
class Heads {
public:
    Heads(const InputFile& file, ReadAhead& near) : file_(file), near_(near) {}

    long long readAt(std::uint64_t offset, void* into, std::size_t count) {
        const bool close = offset >= lastAt_ && offset - lastAt_ < closeBytes;
        lastAt_ = offset;
        return close ? near_.readAt(offset, into, count) : file_.readAt(offset, into, count);
    }

private:
    static constexpr std::uint64_t closeBytes = 4096;
    const InputFile& file_;
    ReadAhead& near_;
    std::uint64_t lastAt_ = ~std::uint64_t(0);
};

class HeaderWalk {
public:
    HeaderWalk(const InputFile& file, std::uint64_t stopAbove)
        : file_(file), near_(file), heads_(file, near_), stopAbove_(stopAbove) {}

    std::uint64_t walk() {
        const std::uint64_t fileEnd = file_.size();
        const auto ebml = elementAt(heads_, 0, fileEnd);
        if (!ebml || ebml->id != ebmlHeaderId) return 0;
        // A header of unknown size ends where the segment begins, as the
        // demuxer reads it: its own elements are stepped through.
        std::uint64_t at = ebml->sized ? ebml->dataEnd : ebml->dataStart;
        std::optional<Element> segment;
        while (at < fileEnd) {
            segment = elementAt(heads_, at, fileEnd);
            if (!segment || segment->id == segmentId || !segment->sized) break;
            at = segment->dataEnd;
        }
        // Every kept element in the segment, past clusters too: the demuxer
        // parses one it meets after them while it reads the packets. One of
        // unknown size ends where an element of the segment's level begins,
        // and the walk goes on from there. Where no segment begins, or an
        // element in it is broken, the demuxer looks for the segment's
        // elements byte by byte (resync).
        const bool found = segment && segment->id == segmentId;
        const std::uint64_t segmentStart = found ? segment->dataStart : at;
        std::uint64_t end = found ? segment->dataEnd : fileEnd;
        std::uint64_t walked = found ? segment->dataStart : resync(at + 1);
        bool resynced = !found;
        while (walked < end && !over()) {
            const auto element = elementAt(heads_, walked, end);
            const bool kept = element && isOneOf(element->id, keptElements);
            std::uint64_t next = element ? element->dataEnd : walked;
            if (kept) next = count(*element, 1);
            else if (element && !element->sized && element->id == clusterId) next = pastCluster(*element);
            if (!element || (!element->sized && !kept && element->id != clusterId) || broken_) {
                // The first break within the segment, the demuxer still
                // parsing it whole, has it look again from the segment's
                // start; a later one from the broken element's. From then
                // on the segment runs to the end of the file.
                next = resync(resynced ? walked + 1 : segmentStart);
                resynced = true;
                broken_ = false;
                end = fileEnd;
            }
            if (next <= walked) break;
            walked = next;
        }
        // Those the seek head points at beyond where the walk stopped, each once.
        std::sort(targets_.begin(), targets_.end());
        targets_.erase(std::unique(targets_.begin(), targets_.end()), targets_.end());
        for (std::size_t i = 0; i < targets_.size() && !over(); ++i) {
            if (targets_[i] >= end - segmentStart) continue;
            const std::uint64_t target = segmentStart + targets_[i];
            if (target < walked) continue;
            const auto element = elementAt(file_, target, end);
            if (element && isOneOf(element->id, keptElements)) count(*element, 1);
        }
        return tooManyTags() ? unboundedHeader : bytes_;
    }

private:
    bool tooManyTags() const { return simpleTags_ > mostTagsInADictionary; }
    bool over() const { return bytes_ > stopAbove_ || tooManyTags(); }

    // Counts a kept element and what it holds; returns where it ends: where
    // its size says, or for an unknown size where the demuxer ends it, at an
    // element of a level above it (of the segment's, or one it is within).
    std::uint64_t count(const Element& kept, int depth) {
        bytes_ += elementBytes;
        // Tags of every target are counted as though in one dictionary:
        // most go to one (the file's, or its one track's).
        if (kept.id == simpleTagId) ++simpleTags_;
        if (depth >= mostDepth) return kept.dataEnd;
        within_[static_cast<std::size_t>(depth)] = kept.id;
        std::uint64_t at = kept.dataStart;
        while (at < kept.dataEnd && !over()) {
            const auto element = elementAt(near_, at, kept.dataEnd);
            if (!element) {
                broken_ = true;
                break;
            }
            if (!kept.sized && endsUnknownSize(element->id, depth)) return at;
            if (element->id == trackEntryId) bytes_ += trackEntryBytes;
            if (isOneOf(element->id, masterElements)) {
                at = std::max(count(*element, depth + 1), element->dataStart);
            } else {
                // A string or binary is kept whole; a number in the record.
                bytes_ += elementBytes + (element->dataEnd - element->dataStart);
                if (element->id == seekPositionId) seekTarget(*element);
                at = element->dataEnd;
            }
        }
        return kept.sized ? kept.dataEnd : at;
    }

    bool endsUnknownSize(std::uint32_t id, int depth) const {
        if (isTopLevel(id)) return true;
        for (int i = 1; i <= depth; ++i)
            if (within_[static_cast<std::size_t>(i)] == id) return true;
        return false;
    }

    // What the demuxer parses when it resyncs from `from`: it looks byte by
    // byte for an ID of the segment's level, parses the element there, and
    // looks on from the byte after that ID's first, until a cluster, where
    // its reading of the header ends. Returns where that cluster begins.
    std::uint64_t resync(std::uint64_t from) {
        const std::uint64_t end = file_.size();
        for (std::uint64_t at = nextTopLevel(from); at < end; at = nextTopLevel(at + 1)) {
            const auto element = elementAt(near_, at, end);
            if (!element) continue;
            if (element->id == clusterId) return at;
            if (isOneOf(element->id, keptElements)) count(*element, 1);
            broken_ = false;  // a broken one is looked past as any other
            if (over()) break;
        }
        return end;
    }

    // Where the next ID of the segment's level begins, from `from` on; the
    // end of the file where none does.
    std::uint64_t nextTopLevel(std::uint64_t from) {
        std::array<unsigned char, 4096> block{};
        std::uint32_t id = 0;
        std::uint64_t held = 0;  // bytes of the ID so far, up to 4
        for (std::uint64_t at = from; at < file_.size();) {
            const long long got = near_.readAt(at, block.data(), block.size());
            if (got <= 0) break;
            for (long long i = 0; i < got; ++i, ++at) {
                id = id << 8 | block[static_cast<std::size_t>(i)];
                if (++held >= 4 && (isOneOf(id, keptElements) || id == clusterId)) return at - 3;
            }
        }
        return file_.size();
    }

    // Where a cluster of unknown size ends: at the next element of the
    // segment's level; its blocks are stepped over, and nothing is kept.
    std::uint64_t pastCluster(const Element& cluster) {
        std::uint64_t at = cluster.dataStart;
        while (at < cluster.dataEnd) {
            const auto element = elementAt(heads_, at, cluster.dataEnd);
            if (!element || isTopLevel(element->id) || !element->sized) return at;
            at = element->dataEnd;
        }
        return at;
    }

    void seekTarget(const Element& position) {
        const std::uint64_t length = position.dataEnd - position.dataStart;
        std::array<unsigned char, 8> bytes{};
        if (length == 0 || length > bytes.size() || targets_.size() >= mostSeekTargets) return;
        if (near_.readAt(position.dataStart, bytes.data(), length) != static_cast<long long>(length)) return;
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < length; ++i) value = value << 8 | bytes[i];
        targets_.push_back(value);
    }

    const InputFile& file_;
    ReadAhead near_;  // inside a kept element, which is read through
    Heads heads_;     // the segment's elements, and a cluster's blocks
    std::uint64_t stopAbove_;
    std::uint64_t bytes_ = 0;
    std::uint64_t simpleTags_ = 0;
    bool broken_ = false;                            // an element within a kept one could not be read
    std::array<std::uint32_t, mostDepth> within_{};  // the kept elements an element is within, by depth
    std::vector<std::uint64_t> targets_;             // from the segment's start
};

// The last few Matroska walks: the decoder opens a file twice (what its
// header states, then its sound), and a walk reads through the whole header.
struct WalkedHeader {
    InputFile::Identity file;
    std::uint64_t stopAbove = 0;
    std::uint64_t bytes = 0;
};
constexpr std::size_t walksKept = 8;
std::mutex walksLock;
std::array<std::optional<WalkedHeader>, walksKept> walks;
std::size_t nextWalk = 0;

// ---- ID3v2 ----

// What FFmpeg keeps for one frame of an ID3v2 tag: a chapter frame, its
// chapter and the tags of its own frames take about 1.5 KB, measured on
// FFmpeg 5.1 with a million of them; a text frame less.
constexpr std::uint64_t id3FrameBytes = 2048;
constexpr std::uint64_t id3HeaderBytes = 10;

std::uint64_t syncsafe(const unsigned char* bytes) {
    return std::uint64_t(bytes[0] & 0x7F) << 21 | std::uint64_t(bytes[1] & 0x7F) << 14 |
           std::uint64_t(bytes[2] & 0x7F) << 7 | (bytes[3] & 0x7F);
}

std::uint64_t bigEndian(const unsigned char* bytes, std::size_t count) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < count; ++i) value = value << 8 | bytes[i];
    return value;
}

std::uint64_t littleEndian(const unsigned char* bytes, std::size_t count) {
    std::uint64_t value = 0;
    for (std::size_t i = count; i-- > 0;) value = value << 8 | bytes[i];
    return value;
}

std::uint64_t sum(std::uint64_t a, std::uint64_t b) { return a > unboundedHeader - b ? unboundedHeader : a + b; }

// A chapter (CHAP) or a table of contents (CTOC) holds frames of its own,
// which become the tags of the chapter: counted as the tag's own are, each
// frame as one, to this depth of frames within frames.
constexpr int mostId3Depth = 4;

struct Id3Tally {
    std::uint64_t bytes = 0;
    std::uint64_t tags = 0;  // of the file's own dictionary, which every tag at its start fills
    bool tooManyTags = false;
    bool over(std::uint64_t stopAbove) const { return bytes > stopAbove || tooManyTags; }
};

// Where a chapter's or a table of contents' frames begin, past its element
// name, times or entries (at most `end`); none for another frame.
std::optional<std::uint64_t> embeddedFrames(ReadAhead& in, const unsigned char* id, std::uint64_t body,
                                            std::uint64_t end) {
    const auto pastText = [&](std::uint64_t at) {
        for (unsigned char byte = 1; at < end; ++at)
            if (in.readAt(at, &byte, 1) != 1 || byte == 0) return at + 1;
        return end;
    };
    if (std::memcmp(id, "CHAP", 4) == 0) return std::min(end, pastText(body) + 16);  // start, end, offsets
    if (std::memcmp(id, "CTOC", 4) != 0) return std::nullopt;
    std::uint64_t at = pastText(body);
    std::array<unsigned char, 2> flagsAndCount{};
    if (at + 2 > end || in.readAt(at, flagsAndCount.data(), 2) != 2) return end;
    at += 2;
    for (unsigned entry = 0; entry < flagsAndCount[1] && at < end; ++entry) at = pastText(at);
    return std::min(at, end);
}

// The frames from `frame` to `end`, each a tag of the dictionary `tags`
// counts; those a chapter holds, each chapter's of its own.
void countId3Frames(ReadAhead& in, std::uint64_t frame, std::uint64_t end, int version, int depth,
                    std::uint64_t stopAbove, std::uint64_t& tags, Id3Tally& tally) {
    const std::size_t idLength = version == 2 ? 3 : 4, frameHeaderBytes = version == 2 ? 6 : 10;
    while (frame + frameHeaderBytes <= end && !tally.over(stopAbove)) {
        std::array<unsigned char, 10> header{};
        if (in.readAt(frame, header.data(), frameHeaderBytes) != static_cast<long long>(frameHeaderBytes) ||
            header[0] == 0)
            break;
        // Frames within frames state their sizes as plain numbers, as FFmpeg reads them.
        const std::uint64_t size = version == 2                ? bigEndian(&header[idLength], 3)
                                   : version == 3 || depth > 0 ? bigEndian(&header[idLength], 4)
                                                               : syncsafe(&header[idLength]);
        tally.bytes += id3FrameBytes;
        const std::uint64_t body = frame + frameHeaderBytes, bodyEnd = std::min(body + size, end);
        const auto embedded = idLength == 4 ? embeddedFrames(in, header.data(), body, bodyEnd) : std::nullopt;
        if (!embedded) {
            if (++tags > mostTagsInADictionary) tally.tooManyTags = true;
        } else if (depth + 1 < mostId3Depth) {
            std::uint64_t own = 0;
            countId3Frames(in, *embedded, bodyEnd, version, depth + 1, stopAbove, own, tally);
        }
        const auto next = stepPast(frame, {frameHeaderBytes, size}, end);
        if (!next) break;
        frame = *next;
    }
}

// The ID3v2 tags from `at` on, one after another: FFmpeg reads them frame
// by frame, each by the size it states, up to padding; so are they counted.
std::uint64_t id3TagsMemoryAt(ReadAhead& in, std::uint64_t at, std::uint64_t stopAbove) {
    Id3Tally tally;
    while (!tally.over(stopAbove)) {
        std::array<unsigned char, id3HeaderBytes> head{};
        if (in.readAt(at, head.data(), head.size()) != static_cast<long long>(head.size()) || head[0] != 'I' ||
            head[1] != 'D' || head[2] != '3' || head[3] < 2 || head[3] > 4)
            break;
        const int version = head[3];
        const std::uint64_t end = at + id3HeaderBytes + syncsafe(&head[6]);
        std::uint64_t frame = at + id3HeaderBytes;
        if (head[5] & 0x40 && version > 2) {  // an extended header
            std::array<unsigned char, 4> size{};
            if (in.readAt(frame, size.data(), size.size()) != static_cast<long long>(size.size())) break;
            frame += version == 3 ? 4 + bigEndian(size.data(), 4) : syncsafe(size.data());
        }
        countId3Frames(in, frame, end, version, 0, stopAbove, tally.tags, tally);
        at = end + ((head[5] & 0x10) ? id3HeaderBytes : 0);
    }
    return tally.tooManyTags ? unboundedHeader : tally.bytes;
}

// ---- RIFF ----

constexpr std::uint64_t riffHeadBytes = 12;  // "RIFF", its size, its form
constexpr std::uint64_t chunkHeaderBytes = 8;
// What the demuxer keeps for an INFO value beside the value itself, which
// it allocates whole at the size the value states, however little of it
// the file holds: its entry and key.
constexpr std::uint64_t infoEntryBytes = 96;

// The values of a LIST of INFO, from `start` to `end` as the list states,
// read as FFmpeg's RIFF reader reads them.
std::uint64_t infoMemory(Heads& in, std::uint64_t start, std::uint64_t end, std::uint64_t fileSize,
                         std::uint64_t stopAbove, std::vector<ShownBytes>& shown) {
    struct Value {
        std::uint32_t key = 0;
        std::uint64_t size = 0;
    };
    // A value that fits the list, as its header at `at` states it.
    const auto valueAt = [&](std::uint64_t at) -> std::optional<Value> {
        std::array<unsigned char, chunkHeaderBytes> header{};
        if (in.readAt(at, header.data(), header.size()) != static_cast<long long>(header.size())) return std::nullopt;
        const Value value{static_cast<std::uint32_t>(littleEndian(header.data(), 4)), littleEndian(&header[4], 4)};
        if (value.size > end || end - value.size < at || value.size == 0xFFFFFFFF) return std::nullopt;
        return value;
    };
    std::uint64_t bytes = 0;
    std::set<std::uint32_t> keys;  // a value under a key already there replaces it
    for (std::uint64_t at = start; at + chunkHeaderBytes <= end && bytes <= stopAbove;) {
        // One that does not fit is looked for a byte earlier, where a writer
        // that left out a pad byte put it.
        auto value = valueAt(at);
        if (!value && at > start) value = valueAt(--at);
        if (!value) break;
        std::uint64_t stated = value->size + (value->size & 1);
        const std::uint64_t body = at + chunkHeaderBytes, held = fileSize > body ? fileSize - body : 0;
        if (value->key != 0 && stated > held) {
            ShownBytes size{at + 4, {}};
            for (std::size_t i = 0; i < size.bytes.size(); ++i)
                size.bytes[i] = static_cast<unsigned char>(held >> (8 * i));
            shown.push_back(size);
            stated = held + (held & 1);
        }
        if (value->key != 0) {
            bytes += infoEntryBytes + stated + 1;
            keys.insert(value->key);
            if (keys.size() > mostTagsInADictionary) return unboundedHeader;
        }
        // A value read to the end of the file ends the list there.
        const auto next = stepPast(at, {chunkHeaderBytes, stated}, fileSize);
        if (!next) break;
        at = *next;
    }
    return bytes;
}

}  // namespace

std::uint64_t id3TagsMemory(const InputFile& file, std::uint64_t stopAbove) {
    ReadAhead in(file);
    return id3TagsMemoryAt(in, 0, stopAbove);
}

std::uint64_t matroskaHeaderMemory(const InputFile& file, std::uint64_t stopAbove) {
    // A walk stopped above a bound is good for any bound no higher.
    const auto identity = file.identity();
    const auto answers = [&](const WalkedHeader& walked) {
        return walked.file == *identity && (walked.bytes <= walked.stopAbove || stopAbove <= walked.stopAbove);
    };
    if (identity) {
        std::lock_guard lock(walksLock);
        for (const auto& walked : walks)
            if (walked && answers(*walked)) return walked->bytes;
    }
    const std::uint64_t bytes = HeaderWalk(file, stopAbove).walk();
    if (identity) {
        std::lock_guard lock(walksLock);
        walks[nextWalk] = WalkedHeader{*identity, stopAbove, bytes};
        nextWalk = (nextWalk + 1) % walks.size();
    }
    return bytes;
}

std::uint64_t riffHeaderMemory(const InputFile& file, std::uint64_t stopAbove, std::vector<ShownBytes>& shown) {
    std::array<unsigned char, riffHeadBytes> head{};
    if (file.readAt(0, head.data(), head.size()) != static_cast<long long>(head.size())) return 0;
    const auto is = [&](std::size_t at, const char* text) { return std::memcmp(head.data() + at, text, 4) == 0; };
    const bool wide = is(0, "RF64") || is(0, "BW64");
    // RIFX and AIFF's IFF state their sizes big-endian.
    const bool bigEndianSizes = is(0, "RIFX") || is(0, "FORM");
    if (!(is(0, "RIFF") || wide || bigEndianSizes)) return 0;
    // Every chunk to the end of the file: the WAV and AIFF demuxers read
    // those after the sound too (INFO and ID3 tags at the end), and AVI's
    // those before it.
    ReadAhead near(file);
    Heads heads(file, near);
    std::uint64_t bytes = 0, wideDataSize = 0xFFFFFFFF;
    for (std::uint64_t at = riffHeadBytes; at + chunkHeaderBytes <= file.size() && bytes <= stopAbove;) {
        std::array<unsigned char, chunkHeaderBytes + 16> chunk{};
        const long long got = heads.readAt(at, chunk.data(), chunk.size());
        if (got < static_cast<long long>(chunkHeaderBytes)) break;
        const auto id = [&](std::size_t from, const char* text) { return std::memcmp(&chunk[from], text, 4) == 0; };
        std::uint64_t size = bigEndianSizes ? bigEndian(&chunk[4], 4) : littleEndian(&chunk[4], 4);
        // ds64: the sizes of the RIFF and of its data, 64 bits each.
        if (wide && id(0, "ds64") && got == static_cast<long long>(chunk.size()))
            wideDataSize = littleEndian(&chunk[chunkHeaderBytes + 8], 8);
        if (wide && id(0, "data") && size == 0xFFFFFFFF) size = wideDataSize;
        // A data chunk of a stream's size, or of none, runs to the end.
        if (id(0, "data") && (size == 0 || size == 0xFFFFFFFF)) break;
        if ((id(0, "LIST") || id(0, "list")) && size >= 4 && id(8, "INFO"))
            bytes = sum(bytes, infoMemory(heads, at + riffHeadBytes, at + chunkHeaderBytes + size, file.size(),
                                          stopAbove, shown));
        if (id(0, "id3 ") || id(0, "ID3 ")) bytes = sum(bytes, id3TagsMemoryAt(near, at + chunkHeaderBytes, stopAbove));
        // A chunk stated past the end of the file (a stream's, 2^64 - 8
        // bytes in a ds64) runs to it.
        const auto next = stepPast(at, {chunkHeaderBytes, size, size & 1}, file.size());
        if (!next) break;
        at = *next;
    }
    return bytes;
}

}  // namespace brimtone::AudioDecoder::detail
