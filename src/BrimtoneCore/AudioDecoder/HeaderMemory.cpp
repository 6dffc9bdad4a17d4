// What FFmpeg keeps of the parts of a header it parses out of sight (the
// ID3v2 tags at the start of a file, a Matroska file's elements), told from
// their frames and elements before it reads them: it keeps them in lists of
// its own, which only become chapters, tags and streams the caller can count
// once the whole header has been kept.

#include "BrimtoneCore/AudioDecoder/Readers.hpp"

#include <algorithm>
#include <array>
#include <bit>

namespace brimtone::AudioDecoder::detail {

namespace {

constexpr std::uint32_t ebmlHeaderId = 0x1A45DFA3;
constexpr std::uint32_t segmentId = 0x18538067;
constexpr std::uint32_t trackEntryId = 0xAE;
constexpr std::uint32_t seekPositionId = 0x53AC;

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
    element.dataStart = at + idLength + sizeLength;
    if (element.dataStart > end) return std::nullopt;
    element.sized = !allOnes;
    element.dataEnd = element.sized ? element.dataStart + std::min(size, end - element.dataStart) : end;
    return element;
}

template <std::size_t n>
bool isOneOf(std::uint32_t id, const std::array<std::uint32_t, n>& ids) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

class HeaderWalk {
public:
    HeaderWalk(const InputFile& file, std::uint64_t stopAbove) : file_(file), near_(file), stopAbove_(stopAbove) {}

    std::uint64_t walk() {
        const auto ebml = elementAt(file_, 0, file_.size());
        if (!ebml || ebml->id != ebmlHeaderId || !ebml->sized) return 0;
        std::optional<Element> segment;
        for (std::uint64_t at = ebml->dataEnd; at < file_.size();) {
            segment = elementAt(file_, at, file_.size());
            if (!segment || segment->id == segmentId || !segment->sized) break;
            at = segment->dataEnd;
        }
        if (!segment || segment->id != segmentId) return 0;
        // Every kept element in the segment, past clusters too: the demuxer
        // parses one it meets after them while it reads the packets.
        std::uint64_t walked = segment->dataStart;
        while (walked < segment->dataEnd && !over()) {
            const auto element = elementAt(file_, walked, segment->dataEnd);
            if (!element) break;
            if (isOneOf(element->id, keptElements)) count(*element, 1);
            if (!element->sized) break;
            walked = element->dataEnd;
        }
        // Those the seek head points at beyond where the walk stopped (a
        // cluster of unknown size, a broken element), each once.
        std::sort(targets_.begin(), targets_.end());
        targets_.erase(std::unique(targets_.begin(), targets_.end()), targets_.end());
        for (std::size_t i = 0; i < targets_.size() && !over(); ++i) {
            const std::uint64_t at = segment->dataStart + targets_[i];
            if (at < walked || at >= segment->dataEnd) continue;
            const auto element = elementAt(file_, at, segment->dataEnd);
            if (element && isOneOf(element->id, keptElements)) count(*element, 1);
        }
        return bytes_;
    }

private:
    bool over() const { return bytes_ > stopAbove_; }

    void count(const Element& kept, int depth) {
        bytes_ += elementBytes;
        if (depth >= mostDepth) return;
        for (std::uint64_t at = kept.dataStart; at < kept.dataEnd && !over();) {
            const auto element = elementAt(near_, at, kept.dataEnd);
            if (!element) return;
            if (element->id == trackEntryId) bytes_ += trackEntryBytes;
            if (isOneOf(element->id, masterElements)) {
                count(*element, depth + 1);
            } else {
                // A string or binary is kept whole; a number in the record.
                bytes_ += elementBytes + (element->dataEnd - element->dataStart);
                if (element->id == seekPositionId) seekTarget(*element);
            }
            at = element->dataEnd;
        }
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
    std::uint64_t stopAbove_;
    std::uint64_t bytes_ = 0;
    std::vector<std::uint64_t> targets_;  // from the segment's start
};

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

}  // namespace

std::uint64_t id3TagsMemory(const InputFile& file, std::uint64_t stopAbove) {
    // FFmpeg reads tag after tag, each frame by the size it states, up to
    // padding; so are they counted here.
    ReadAhead in(file);
    std::uint64_t bytes = 0;
    for (std::uint64_t at = 0; bytes <= stopAbove;) {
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
        const std::size_t idLength = version == 2 ? 3 : 4, frameHeaderBytes = version == 2 ? 6 : 10;
        while (frame + frameHeaderBytes <= end && bytes <= stopAbove) {
            std::array<unsigned char, 10> header{};
            if (in.readAt(frame, header.data(), frameHeaderBytes) != static_cast<long long>(frameHeaderBytes) ||
                header[0] == 0)
                break;
            const std::uint64_t size = version == 2   ? bigEndian(&header[idLength], 3)
                                       : version == 3 ? bigEndian(&header[idLength], 4)
                                                      : syncsafe(&header[idLength]);
            bytes += id3FrameBytes;
            frame += frameHeaderBytes + size;
        }
        at = end + ((head[5] & 0x10) ? id3HeaderBytes : 0);
    }
    return bytes;
}

std::uint64_t matroskaHeaderMemory(const InputFile& file, std::uint64_t stopAbove) {
    return HeaderWalk(file, stopAbove).walk();
}

}  // namespace brimtone::AudioDecoder::detail
