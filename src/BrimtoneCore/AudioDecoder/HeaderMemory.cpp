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
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace brimtone::AudioDecoder::detail {

namespace {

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

// ---- Tags by name ----

// FFmpeg adds a tag under a name its dictionary already holds in place of
// the one there, or drops it: a dictionary holds a tag per distinct name,
// and the look through it each tag takes grows with those alone. Names are
// told apart by a hash of their bytes as the file holds them, which tells
// apart any two FFmpeg would (and a few it would not: text it decodes,
// names that differ in case only).
constexpr std::uint64_t hashStart = 0xCBF29CE484222325;

std::uint64_t hashed(std::uint64_t hash, unsigned char byte) { return (hash ^ byte) * 0x100000001B3; }

std::uint64_t mixed(std::uint64_t a, std::uint64_t b) {
    std::uint64_t z = a ^ (b + 0x9E3779B97F4A7C15 + (a << 6) + (a >> 2));
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
    return z ^ (z >> 31);
}

std::uint64_t hashOf(std::string_view text) {
    std::uint64_t hash = hashStart;
    for (const char c : text) hash = hashed(hash, static_cast<unsigned char>(c));
    return hash;
}

// The hash of the text at `at`, up to its terminator (a zero byte, or a zero
// unit of two bytes) or `end`, and where the text ends, past its terminator.
struct Text {
    std::uint64_t hash = hashStart;
    std::uint64_t end = 0;
    bool terminated = false;
};
template <typename Source>
Text textAt(Source& in, std::uint64_t at, std::uint64_t end, std::size_t unitBytes, std::uint64_t hash = hashStart) {
    std::array<unsigned char, 2> unit{};
    for (; at < end && end - at >= unitBytes; at += unitBytes) {
        if (in.readAt(at, unit.data(), unitBytes) != static_cast<long long>(unitBytes)) break;
        if (unit[0] == 0 && (unitBytes == 1 || unit[1] == 0)) return {hash, at + unitBytes, true};
        for (std::size_t i = 0; i < unitBytes; ++i) hash = hashed(hash, unit[i]);
    }
    return {hash, end, false};
}

// The distinct names of the tags of each dictionary a header fills (the
// file's, a track's, a chapter's, each told by a number of its own).
class TagNames {
public:
    // Whether the name is new to the dictionary.
    bool add(std::uint64_t dictionary, std::uint64_t name) {
        if (!names_.insert(mixed(dictionary, name)).second) return false;
        if (++counts_[dictionary] > mostTagsInADictionary) tooMany_ = true;
        return true;
    }
    void setTooMany() { tooMany_ = true; }
    bool tooMany() const { return tooMany_; }

private:
    std::unordered_set<std::uint64_t> names_;
    std::unordered_map<std::uint64_t, std::uint64_t> counts_;
    bool tooMany_ = false;
};

// ---- Matroska ----

constexpr std::uint32_t ebmlHeaderId = 0x1A45DFA3;
constexpr std::uint32_t segmentId = 0x18538067;
constexpr std::uint32_t clusterId = 0x1F43B675;
constexpr std::uint32_t trackEntryId = 0xAE;
constexpr std::uint32_t seekPositionId = 0x53AC;
constexpr std::uint32_t codecPrivateId = 0x63A2;
constexpr std::uint32_t attachedFileId = 0x61A7;
constexpr std::uint32_t fileNameId = 0x466E;
constexpr std::uint32_t fileDataId = 0x465C;
constexpr std::uint32_t tagId = 0x7373;
constexpr std::uint32_t targetsId = 0x63C0;
constexpr std::uint32_t simpleTagId = 0x67C8;
constexpr std::uint32_t tagNameId = 0x45A3;
constexpr std::uint32_t tagLanguageId = 0x447A;
constexpr std::array<std::uint32_t, 2> tagDefaultIds{0x4484, 0x44B4};  // and the one some muxers wrote
// The targets of a tag, each a dictionary: an attachment, a chapter, a track.
constexpr std::array<std::uint32_t, 3> targetIds{0x63C6, 0x63C4, 0x63C5};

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
// An attached file (a font, a picture, any file) is no sound. The demuxer
// keeps its bytes in its list, and makes a stream of one that has a name,
// whose parameters and codec context hold them twice more, at once. Its name
// is shown under an ID no element has, which the demuxer steps over: the
// bytes are kept once, and no stream is made of them. A real file holds a
// few attached files; past so many names, each is read as it is, so that
// the bytes shown stay few.
constexpr std::array<unsigned char, 2> unknownId{0x7F, 0xFE};
constexpr std::size_t mostNamesHidden = 64;

// What the demuxer keeps for one element of those lists (its record in a
// list, a string's allocation), and for a track entry, whose record is
// large: measured on FFmpeg 5.1 with millions of each, rounded up.
constexpr std::uint64_t elementBytes = 128;
constexpr std::uint64_t trackEntryBytes = 2048;

struct Element {
    std::uint32_t id = 0;
    std::uint64_t start = 0;  // where its ID begins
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
    element.start = at;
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
    HeaderWalk(const InputFile& file, std::uint64_t stopAbove, std::vector<ShownBytes>& hidden)
        : file_(file), near_(file), heads_(file, near_), stopAbove_(stopAbove), hidden_(hidden) {}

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
    bool tooManyTags() const { return names_.tooMany(); }
    bool over() const { return bytes_ > stopAbove_ || tooManyTags(); }

    // A tag, as FFmpeg files it: under its name (with its language after a
    // "-" where one is given, with and without it where it is the default),
    // and each tag it holds under its own name after its holder's and a "/".
    struct SimpleTag {
        int depth = 0;
        std::optional<std::uint64_t> name;  // a tag without one is dropped
        std::optional<std::uint64_t> language;
        bool isDefault = true;
        std::unordered_set<std::uint64_t> held;  // the names of those it holds, after its own
    };
    // A tag element: its tags go to the dictionary of each target it
    // names, or to the file's.
    struct Tag {
        int depth = 0;
        std::vector<std::uint64_t> dictionaries;
        bool toTheFile = false;
        std::unordered_set<std::uint64_t> names;
    };

    // Where a tag's names go: those of a tag it is held in, or the tag element's.
    std::unordered_set<std::uint64_t>* namesWithin(int depth) {
        if (!simpleTags_.empty() && simpleTags_.back().depth == depth - 1) return &simpleTags_.back().held;
        if (!tags_.empty() && tags_.back().depth == depth - 1) return &tags_.back().names;
        return nullptr;
    }

    void addName(std::unordered_set<std::uint64_t>& names, std::uint64_t name) {
        // More than a dictionary may hold are too many wherever they go.
        if (names.insert(name).second && names.size() > mostTagsInADictionary) names_.setTooMany();
    }

    void closeSimpleTag(SimpleTag tag) {
        auto* names = namesWithin(tag.depth);
        if (!names || !tag.name) return;
        std::vector<std::uint64_t> own;
        if (tag.isDefault || !tag.language) own.push_back(mixed(1, *tag.name));
        if (tag.language) own.push_back(mixed(mixed(2, *tag.name), *tag.language));
        for (const std::uint64_t name : own) {
            addName(*names, name);
            for (const std::uint64_t held : tag.held) addName(*names, mixed(name, held));
        }
    }

    void closeTag(const Tag& tag) {
        const auto to = [&](std::uint64_t dictionary) {
            for (const std::uint64_t name : tag.names) names_.add(dictionary, name);
        };
        for (const std::uint64_t dictionary : tag.dictionaries) to(dictionary);
        if (tag.toTheFile || tag.dictionaries.empty()) to(0);
    }

    std::uint64_t numberIn(const Element& element) {
        const std::uint64_t length = std::min<std::uint64_t>(element.dataEnd - element.dataStart, 8);
        std::array<unsigned char, 8> bytes{};
        const long long got = near_.readAt(element.dataStart, bytes.data(), length);
        return got > 0 ? bigEndian(bytes.data(), static_cast<std::size_t>(got)) : 0;
    }

    // What a tag's own elements and its target say of its name and where it goes.
    void noteTagField(std::uint32_t within, const Element& element) {
        if (within == simpleTagId && !simpleTags_.empty()) {
            SimpleTag& tag = simpleTags_.back();
            if (element.id == tagNameId) tag.name = textAt(near_, element.dataStart, element.dataEnd, 1).hash;
            if (element.id == tagLanguageId) {
                const std::uint64_t language = textAt(near_, element.dataStart, element.dataEnd, 1).hash;
                tag.language = language == hashOf("und") ? std::nullopt : std::optional(language);
            }
            if (isOneOf(element.id, tagDefaultIds)) tag.isDefault = numberIn(element) != 0;
        }
        if (within == targetsId && !tags_.empty() && isOneOf(element.id, targetIds)) {
            const std::uint64_t uid = numberIn(element);
            if (uid == 0) tags_.back().toTheFile = true;
            else tags_.back().dictionaries.push_back(mixed(element.id, uid));
        }
    }

    // Counts a kept element and what it holds; returns where it ends: where
    // its size says, or for an unknown size where the demuxer ends it, at an
    // element of a level above it (of the segment's, or one it is within).
    std::uint64_t count(const Element& kept, int depth) {
        bytes_ += elementBytes;
        if (depth >= mostDepth) return kept.dataEnd;
        if (kept.id == attachedFileId) {
            // Its bytes are counted once it is known whether a stream is made of them.
            const AttachedFile outer = std::exchange(attached_, AttachedFile{});
            const std::uint64_t end = countWithin(kept, depth);
            bytes_ += (attached_.named ? 3 : 1) * attached_.dataBytes;
            attached_ = outer;
            return end;
        }
        if (kept.id == tagId) tags_.push_back({depth, {}, false, {}});
        if (kept.id == simpleTagId) simpleTags_.push_back({depth, {}, {}, true, {}});
        const std::uint64_t end = countWithin(kept, depth);
        if (kept.id == simpleTagId) {
            SimpleTag tag = std::move(simpleTags_.back());
            simpleTags_.pop_back();
            closeSimpleTag(std::move(tag));
        }
        if (kept.id == tagId) {
            closeTag(tags_.back());
            tags_.pop_back();
        }
        return end;
    }

    std::uint64_t countWithin(const Element& kept, int depth) {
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
                // A track's codec data becomes its stream's, kept three times
                // at once: in the list, in the stream's parameters and in
                // the codec context FFmpeg makes of those.
                const std::uint64_t held = element->dataEnd - element->dataStart;
                bytes_ += elementBytes;
                if (kept.id == attachedFileId && element->id == fileDataId) attached_.dataBytes += held;
                else bytes_ += (kept.id == trackEntryId && element->id == codecPrivateId ? 3 : 1) * held;
                if (kept.id == attachedFileId && element->id == fileNameId) attached_.named |= !hideName(*element);
                if (element->id == seekPositionId) seekTarget(*element);
                noteTagField(kept.id, *element);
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

    // Shows an attached file's name under an ID no element has; false where
    // no more names are shown.
    bool hideName(const Element& name) {
        if (hidden_.size() >= mostNamesHidden) return false;
        ShownBytes shown{name.start, {unknownId[0], unknownId[1], 0, 0}};
        near_.readAt(name.start + unknownId.size(), &shown.bytes[unknownId.size()], 2);  // its size, as it is
        hidden_.push_back(shown);
        return true;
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
    std::vector<ShownBytes>& hidden_;  // the attached files' names
    std::uint64_t bytes_ = 0;
    TagNames names_;
    struct AttachedFile {
        std::uint64_t dataBytes = 0;
        bool named = false;                          // a name of it is shown: a stream is made of it
    } attached_;                                     // the attached file being walked
    std::vector<Tag> tags_;                          // the tag elements being walked, outermost first
    std::vector<SimpleTag> simpleTags_;              // the tags being walked, outermost first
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
    std::vector<ShownBytes> hidden;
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

std::uint64_t sum(std::uint64_t a, std::uint64_t b) { return a > unboundedHeader - b ? unboundedHeader : a + b; }

// A chapter (CHAP) or a table of contents (CTOC) holds frames of its own,
// which become the tags of the chapter: counted as the tag's own are, in a
// dictionary of the chapter's own, to this depth of frames within frames.
constexpr int mostId3Depth = 4;

struct Id3Tally {
    std::uint64_t bytes = 0;
    TagNames names;  // of the file's own dictionary, which every tag at its start fills, and each chapter's
    // The bytes of frame headers and names still to be read by name: a walk
    // reads each byte of a file at most once at each depth of frames, and
    // past these (a header whose walks read the same frames over and over,
    // a WAV's chunks of ID3 tags that run past them) each frame is counted
    // as kept, under a name of its own.
    std::uint64_t readLeft = 0;
    bool over(std::uint64_t stopAbove) const { return bytes > stopAbove || names.tooMany(); }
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

// The name FFmpeg gives the tag a frame holds, whose body runs from `body`
// to `end`: a text frame's ID, a TXXX's description, a comment's description
// ("comment" where it has none), lyrics' description and language, a PRIV's
// owner. None for a frame that holds no tag of the dictionary (a picture, a
// chapter). A frame whose bytes are not its text as stored (unsynchronised
// or compressed), or past the bytes left to read by name, is taken for one of
// a name of its own.
std::optional<std::uint64_t> id3TagName(ReadAhead& in, std::string_view id, std::uint64_t frame, std::uint64_t body,
                                        std::uint64_t end, bool asStored, Id3Tally& tally) {
    enum : std::uint64_t { text = 1, described, comment, lyrics, owner, ofItsOwn };
    const bool isText = id[0] == 'T', isDescribed = id == "TXXX" || id == "TXX";
    const bool isComment = id == "COMM" || id == "COM", isLyrics = id == "USLT", isOwner = id == "PRIV";
    if (!isText && !isComment && !isLyrics && !isOwner) return std::nullopt;
    if (isText && !isDescribed) return mixed(text, hashOf(id));
    const std::uint64_t readable = std::min(end - std::min(end, body), tally.readLeft);
    if (!asStored || readable == 0) return mixed(ofItsOwn, frame);
    if (isOwner) {
        const Text name = textAt(in, body, body + readable, 1);
        tally.readLeft -= name.end - body;
        return name.terminated || body + readable == end ? mixed(owner, name.hash) : mixed(ofItsOwn, frame);
    }
    // The text's encoding, and for comments and lyrics its language, first.
    std::array<unsigned char, 4> head{};
    const std::uint64_t headBytes = isDescribed ? 1 : 4;
    if (readable < headBytes || in.readAt(body, head.data(), headBytes) != static_cast<long long>(headBytes) ||
        head[0] > 3)
        return mixed(ofItsOwn, frame);
    const std::size_t unitBytes = head[0] == 1 || head[0] == 2 ? 2 : 1;
    std::uint64_t kind = isDescribed ? described : isComment ? comment : lyrics;
    for (std::uint64_t i = 0; i < (isLyrics ? headBytes : 1); ++i) kind = mixed(kind, head[i]);
    const Text name = textAt(in, body + headBytes, body + readable, unitBytes, kind);
    tally.readLeft -= name.end - body;
    if (!name.terminated && body + readable < end) return mixed(ofItsOwn, frame);
    if (isComment && name.end == body + headBytes + unitBytes) return mixed(comment, 0);  // "comment"
    return name.hash;
}

// The frames from `frame` to `end`, each a tag of the dictionary
// `dictionary`; those a chapter holds, each chapter's of its own. A frame's
// flags (its text stored otherwise, encrypted) count where the tag's
// own frames are read, as FFmpeg reads them; within a chapter it passes them by.
void countId3Frames(ReadAhead& in, std::uint64_t frame, std::uint64_t end, int version, int depth,
                    std::uint64_t stopAbove, std::uint64_t dictionary, bool asStored, Id3Tally& tally) {
    constexpr unsigned dataLength = 0x0001, unsynchronised = 0x0002, encrypted = 0x0004, compressed = 0x0008;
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
        const std::uint64_t body = frame + frameHeaderBytes, bodyEnd = std::min(body + size, end);
        const auto flags = version > 2 && depth == 0 ? static_cast<unsigned>(bigEndian(&header[8], 2)) : 0u;
        const std::string_view id(reinterpret_cast<const char*>(header.data()), idLength);
        const auto embedded = idLength == 4 ? embeddedFrames(in, header.data(), body, bodyEnd) : std::nullopt;
        // A tag under a name its dictionary holds takes the place of the
        // one there, or is dropped: only PRIV frames are all kept.
        const bool byName = tally.readLeft >= frameHeaderBytes;
        tally.readLeft -= byName ? frameHeaderBytes : 0;
        std::optional<std::uint64_t> name;
        if (!embedded && !(flags & encrypted))
            name = id3TagName(in, id, frame, flags & dataLength ? body + 4 : body, bodyEnd,
                              asStored && !(flags & (unsynchronised | compressed)), tally);
        if (!byName || !name || tally.names.add(dictionary, *name) || id == "PRIV") tally.bytes += id3FrameBytes;
        if (embedded && depth + 1 < mostId3Depth)
            countId3Frames(in, *embedded, bodyEnd, version, depth + 1, stopAbove, mixed(dictionary, body), asStored,
                           tally);
        const auto next = stepPast(frame, {frameHeaderBytes, size}, end);
        if (!next) break;
        frame = *next;
    }
}

// The ID3v2 tags from `at` on, one after another: FFmpeg reads them frame
// by frame, each by the size it states, up to padding; so are they counted,
// into `tally`, whose dictionary they all fill.
void countId3Tags(ReadAhead& in, std::uint64_t at, std::uint64_t stopAbove, Id3Tally& tally) {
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
        const bool unsynchronised = head[5] & 0x80;
        countId3Frames(in, frame, end, version, 0, stopAbove, 0, !unsynchronised, tally);
        at = end + ((head[5] & 0x10) ? id3HeaderBytes : 0);
    }
}

std::uint64_t id3Memory(const Id3Tally& tally) { return tally.names.tooMany() ? unboundedHeader : tally.bytes; }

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
    Id3Tally tally;
    tally.readLeft = mostId3Depth * file.size();
    countId3Tags(in, 0, stopAbove, tally);
    return id3Memory(tally);
}

std::uint64_t matroskaHeaderMemory(const InputFile& file, std::uint64_t stopAbove, std::vector<ShownBytes>& shown) {
    std::array<unsigned char, 4> head{};
    if (file.readAt(0, head.data(), head.size()) != 4 || bigEndian(head.data(), head.size()) != ebmlHeaderId) return 0;
    // A walk stopped above a bound is good for any bound no higher.
    const auto identity = file.identity();
    const auto answers = [&](const WalkedHeader& walked) {
        return walked.file == *identity && (walked.bytes <= walked.stopAbove || stopAbove <= walked.stopAbove);
    };
    if (identity) {
        std::lock_guard lock(walksLock);
        for (const auto& walked : walks)
            if (walked && answers(*walked)) {
                shown.insert(shown.end(), walked->hidden.begin(), walked->hidden.end());
                return walked->bytes;
            }
    }
    std::vector<ShownBytes> hidden;
    const std::uint64_t bytes = HeaderWalk(file, stopAbove, hidden).walk();
    shown.insert(shown.end(), hidden.begin(), hidden.end());
    if (identity) {
        std::lock_guard lock(walksLock);
        walks[nextWalk] = WalkedHeader{*identity, stopAbove, bytes, std::move(hidden)};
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
    // The ID3 tags of every chunk fill one dictionary, the file's.
    Id3Tally id3;
    id3.readLeft = mostId3Depth * file.size();
    for (std::uint64_t at = riffHeadBytes;
         at + chunkHeaderBytes <= file.size() && sum(bytes, id3Memory(id3)) <= stopAbove;) {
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
        if (id(0, "id3 ") || id(0, "ID3 ")) countId3Tags(near, at + chunkHeaderBytes, stopAbove, id3);
        // A chunk stated past the end of the file (a stream's, 2^64 - 8
        // bytes in a ds64) runs to it.
        const auto next = stepPast(at, {chunkHeaderBytes, size, size & 1}, file.size());
        if (!next) break;
        at = *next;
    }
    return sum(bytes, id3Memory(id3));
}

}  // namespace brimtone::AudioDecoder::detail
