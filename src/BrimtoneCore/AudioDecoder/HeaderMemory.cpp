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

std::uint64_t sum(std::uint64_t a, std::uint64_t b) { return a > unboundedHeader - b ? unboundedHeader : a + b; }

// ---- Tags by name ----

// Names are told apart by a hash of their bytes as the file holds them,
// which tells apart any two FFmpeg would (and a few it would not: text it
// decodes, names that differ in case only).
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
// unit of two bytes) or `end`, its bytes before the terminator, and where
// the text ends, past its terminator.
struct Text {
    std::uint64_t hash = hashStart;
    std::uint64_t end = 0;
    bool terminated = false;
    std::uint64_t bytes = 0;
};
template <typename Source>
Text textAt(Source& in, std::uint64_t at, std::uint64_t end, std::size_t unitBytes, std::uint64_t hash = hashStart) {
    const std::uint64_t start = at;
    std::array<unsigned char, 2> unit{};
    for (; at < end && end - at >= unitBytes; at += unitBytes) {
        if (in.readAt(at, unit.data(), unitBytes) != static_cast<long long>(unitBytes)) break;
        if (unit[0] == 0 && (unitBytes == 1 || unit[1] == 0)) return {hash, at + unitBytes, true, at - start};
        for (std::size_t i = 0; i < unitBytes; ++i) hash = hashed(hash, unit[i]);
    }
    return {hash, end, false, end - start};
}

// A tag's name as FFmpeg files it: the hash that tells it apart, and the
// bytes of the key FFmpeg makes of it, which each look at an entry compares.
struct TagName {
    std::uint64_t hash = hashStart;
    std::uint64_t bytes = 0;
};

TagName tagName(std::string_view text) { return {hashOf(text), text.size()}; }

// The name FFmpeg makes of two, `first` then `second` after a separator.
TagName joined(TagName first, TagName second, unsigned char separator) {
    return {mixed(mixed(first.hash, separator), second.hash), first.bytes + 1 + second.bytes};
}

// FFmpeg files a tag in a dictionary after a look through every entry it
// holds then, comparing names byte by byte (a tag under a name already there
// takes its place, or is dropped), and copies a whole dictionary into a new
// one entry by entry to rename its keys: the work of filing grows with the
// tags filed times the entries their dictionary holds, repeats included. It
// is counted in bytes compared, about a nanosecond each on FFmpeg 5.1: a look
// at an entry takes as long as a few bytes beside those of the names, which
// are compared up to the shorter; an entry copied (its key and value made
// anew) about a hundred, and each byte of its value a sixteenth.
constexpr std::uint64_t entryLookBytes = 4;
constexpr std::uint64_t entryCopyBytes = 96;
constexpr std::uint64_t valueBytesPerByteCompared = 16;
// The tags FFmpeg files itself in a dictionary before the file's (a Matroska
// file's title, encoder and creation time; a track's title and language),
// under keys of a dozen bytes or so.
constexpr std::uint64_t tagsFfmpegFiles = 3;
constexpr std::uint64_t ownKeyBytes = 16;

// What becomes of a tag under a name its dictionary holds.
enum class Repeat {
    replaces,
    isDropped,
    // is appended after a ";", once FFmpeg has looked for the name: each
    // append makes the whole value anew (allocated, cleared and copied),
    // about a byte compared for each of its bytes.
    isAppended,
};

// The work of filing the tags of each dictionary a header fills (the
// file's, a track's, a chapter's, each told by a number of its own), and the
// distinct names each holds. Too much is work past mostFilingWork, or more
// names for one dictionary than mostTagsInADictionary.
class TagFiling {
public:
    // Files a tag under `name` with a value of `valueBytes`. Whether the
    // name is new to the dictionary.
    bool file(std::uint64_t dictionary, TagName name, std::uint64_t valueBytes, Repeat repeat = Repeat::replaces) {
        Dictionary& into = dictionaries_[dictionary];
        const std::uint64_t look = std::min(into.held * sum(name.bytes, entryLookBytes), into.keyBytes);
        spend(into, repeat == Repeat::isAppended ? sum(look, look) : look);
        const auto [entry, added] = values_.try_emplace(mixed(dictionary, name.hash), valueBytes);
        if (added) {
            ++into.held;
            into.keyBytes = sum(into.keyBytes, sum(name.bytes, entryLookBytes));
            into.valueBytes = sum(into.valueBytes, valueBytes);
            if (into.held - tagsFfmpegFiles > mostTagsInADictionary) tooMany_ = true;
        } else if (repeat == Repeat::replaces) {
            into.valueBytes = sum(into.valueBytes - entry->second, valueBytes);
            entry->second = valueBytes;
        } else if (repeat == Repeat::isAppended) {
            spend(into, sum(look, sum(entry->second, entry->second)));
            entry->second = sum(entry->second, valueBytes + 1);
            into.valueBytes = sum(into.valueBytes, valueBytes + 1);
        }
        return added;
    }
    // The whole dictionary copied into a new one: each entry after a look
    // through those copied before it.
    void copy(std::uint64_t dictionary) {
        Dictionary& whole = dictionaries_[dictionary];
        spend(whole,
              sum(whole.held * (whole.keyBytes / 2 + entryCopyBytes), whole.valueBytes / valueBytesPerByteCompared));
    }
    // Filing of other kinds (a look through a list of chapters).
    void spend(std::uint64_t work) { work_ = sum(work_, work); }
    // What filing in the dictionary took so far, which FFmpeg repeats for
    // each holder of the dictionary's number (tracks sharing an ID).
    std::uint64_t workIn(std::uint64_t dictionary) const {
        const auto found = dictionaries_.find(dictionary);
        return found == dictionaries_.end() ? 0 : found->second.work;
    }
    void setTooMany() { tooMany_ = true; }
    bool tooMany() const { return tooMany_ || work_ > mostFilingWork; }

private:
    struct Dictionary {
        std::uint64_t held = tagsFfmpegFiles;
        std::uint64_t keyBytes = tagsFfmpegFiles * (ownKeyBytes + entryLookBytes);
        std::uint64_t valueBytes = 0;
        std::uint64_t work = 0;
    };
    void spend(Dictionary& in, std::uint64_t work) {
        in.work = sum(in.work, work);
        spend(work);
    }

    std::unordered_map<std::uint64_t, Dictionary> dictionaries_;
    std::unordered_map<std::uint64_t, std::uint64_t> values_;  // by dictionary and name: the value's bytes
    std::uint64_t work_ = 0;
    bool tooMany_ = false;
};

// The chapters FFmpeg makes one by one: while their IDs rise, each is
// added at once; once one comes that does not, each after a look through
// every chapter for one of its ID, which it takes the place of.
class ChapterIds {
public:
    void make(std::int64_t id, TagFiling& filing) {
        const bool known = ids_.contains(id);
        if (!ids_.empty() && (!rising_ || last_ >= id)) {
            filing.spend(ids_.size() * entryLookBytes);
            rising_ = rising_ && known;
        }
        if (known) return;
        ids_.insert(id);
        last_ = id;
    }
    // A look through every chapter, for one to name.
    void look(TagFiling& filing) const { filing.spend(ids_.size() * entryLookBytes); }

private:
    std::unordered_set<std::int64_t> ids_;
    std::int64_t last_ = 0;
    bool rising_ = true;
};

// ---- Vorbis comments ----

// A Vorbis comment is a name, "=" and a value. FFmpeg files one under a name
// its dictionary holds (in any case) appended to the value there, and makes
// a chapter of a CHAPTERnnn comment and names one with a CHAPTERnnnNAME
// comment after a look through them all; a comment of either it may also
// file as a tag, and so is it counted.
template <typename Source>
void countVorbisComment(Source& in, std::uint64_t at, std::uint64_t end, std::uint64_t dictionary, TagFiling& filing,
                        ChapterIds& chapters) {
    // The name, up to "=" (or a zero byte, where FFmpeg's copy of it ends),
    // told apart in any case.
    std::uint64_t hash = hashStart, nameBytes = 0, equals = end;
    bool nameEnded = false;
    std::array<char, 12> head{};  // of the name, for a chapter's number
    std::array<unsigned char, 4096> block{};
    for (std::uint64_t from = at; from < end && equals == end;) {
        const long long got = in.readAt(from, block.data(), std::min<std::uint64_t>(block.size(), end - from));
        if (got <= 0) return;
        for (long long i = 0; i < got; ++i, ++from) {
            const unsigned char byte = block[static_cast<std::size_t>(i)];
            if (byte == '=') {
                equals = from;
                break;
            }
            nameEnded = nameEnded || byte == 0;
            if (nameEnded) continue;
            if (nameBytes < head.size()) head[nameBytes] = static_cast<char>(byte);
            hash = hashed(hash, static_cast<unsigned char>(byte >= 'a' && byte <= 'z' ? byte - 32 : byte));
            ++nameBytes;
        }
    }
    if (equals == end || equals == at || equals + 1 == end) return;
    const std::string_view name(head.data(), std::min<std::uint64_t>(nameBytes, head.size()));
    constexpr std::string_view chapter = "CHAPTER";
    const bool ofAChapter =
        nameBytes >= 9 && std::equal(chapter.begin(), chapter.end(), name.begin(),
                                     [](char a, char b) { return a == (b >= 'a' && b <= 'z' ? b - 32 : b); });
    if (ofAChapter && nameBytes > 10) chapters.look(filing);
    if (ofAChapter && nameBytes <= 10) {
        // Its number, as "%03d" reads it.
        std::size_t digit = chapter.size();
        while (digit < name.size() && (name[digit] == ' ' || (name[digit] >= '\t' && name[digit] <= '\r'))) ++digit;
        const bool negative = digit < name.size() && name[digit] == '-';
        const std::size_t first = digit + (negative || (digit < name.size() && name[digit] == '+') ? 1 : 0);
        std::int64_t number = 0;
        std::size_t past = first;
        for (; past < std::min(name.size(), digit + 3) && name[past] >= '0' && name[past] <= '9'; ++past)
            number = number * 10 + (name[past] - '0');
        if (past > first) chapters.make(negative ? -number : number, filing);
    }
    filing.file(dictionary, {hash, nameBytes}, end - equals - 1, Repeat::isAppended);
}

// The comments of a Vorbis comment header from `at` to `end`, as FFmpeg reads
// them: a vendor, a count and as many comments, each after its length; then
// it copies the dictionary whole, to rename its keys.
template <typename Source>
void countVorbisComments(Source& in, std::uint64_t at, std::uint64_t end, std::uint64_t dictionary, TagFiling& filing,
                         ChapterIds& chapters) {
    const auto number = [&](std::uint64_t from) -> std::optional<std::uint64_t> {
        std::array<unsigned char, 4> bytes{};
        if (end - from < bytes.size() || in.readAt(from, bytes.data(), bytes.size()) != 4) return std::nullopt;
        return littleEndian(bytes.data(), bytes.size());
    };
    const auto vendor = at < end ? number(at) : std::nullopt;
    if (!vendor || *vendor > 0x7FFFFFFF || end - at < 8 || end - at - 8 < *vendor) return;
    at += 4 + *vendor;
    auto left = number(at);
    if (!left) return;
    for (at += 4; *left > 0 && end - at >= 4 && !filing.tooMany(); --*left) {
        const auto bytes = number(at);
        at += 4;
        if (!bytes || *bytes > 0x7FFFFFFF || end - at < *bytes) break;
        countVorbisComment(in, at, at + *bytes, dictionary, filing, chapters);
        at += *bytes;
    }
    filing.copy(dictionary);
}

// The metadata blocks of a FLAC stream (past "fLaC") from `at` to `end`:
// each of Vorbis comments counted, in the dictionary `dictionary`.
template <typename Source>
void countFlacBlocks(Source& in, std::uint64_t at, std::uint64_t end, std::uint64_t dictionary, TagFiling& filing,
                     ChapterIds& chapters) {
    constexpr unsigned char lastBlock = 0x80, vorbisComments = 4;
    constexpr std::uint64_t blockHeaderBytes = 4;
    for (bool last = false; !last && end - std::min(end, at) >= blockHeaderBytes && !filing.tooMany();) {
        std::array<unsigned char, blockHeaderBytes> header{};
        if (in.readAt(at, header.data(), header.size()) != static_cast<long long>(header.size())) break;
        last = header[0] & lastBlock;
        const std::uint64_t size = bigEndian(&header[1], 3), body = at + blockHeaderBytes;
        if ((header[0] & ~lastBlock) == vorbisComments)
            countVorbisComments(in, body, std::min(body + size, end), dictionary, filing, chapters);
        const auto next = stepPast(at, {blockHeaderBytes, size}, end);
        if (!next) break;
        at = *next;
    }
}

// ---- Ogg ----

constexpr std::uint64_t oggPageHeaderBytes = 27;  // before its table of segments

// The bytes of an Ogg packet, read through the pages it lies across.
class PacketBytes {
public:
    explicit PacketBytes(ReadAhead& in) : in_(&in) {}

    void add(std::uint64_t at, std::uint64_t bytes) {
        if (bytes == 0) return;
        if (!spans_.empty() && spans_.back().at + (size_ - spans_.back().start) == at) size_ += bytes;
        else spans_.push_back({size_, at}), size_ += bytes;
    }
    void clear() {
        spans_.clear();
        size_ = 0;
    }
    std::uint64_t size() const { return size_; }

    long long readAt(std::uint64_t offset, void* into, std::size_t count) {
        auto* out = static_cast<unsigned char*>(into);
        std::size_t done = 0;
        while (done < count && offset + done < size_) {
            const std::uint64_t from = offset + done;
            const auto span = std::prev(std::upper_bound(spans_.begin(), spans_.end(), from,
                                                         [](std::uint64_t at, const Span& s) { return at < s.start; }));
            const std::uint64_t spanEnd = std::next(span) == spans_.end() ? size_ : std::next(span)->start;
            const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(count - done, spanEnd - from));
            const long long got = in_->readAt(span->at + (from - span->start), out + done, wanted);
            if (got <= 0) break;
            done += static_cast<std::size_t>(got);
            if (static_cast<std::size_t>(got) < wanted) break;
        }
        return static_cast<long long>(done);
    }

private:
    struct Span {
        std::uint64_t start = 0;  // in the packet
        std::uint64_t at = 0;     // in the file
    };
    ReadAhead* in_;
    std::vector<Span> spans_;
    std::uint64_t size_ = 0;
};

// What FFmpeg keeps for a stream, as the reader counts it: more streams than
// opening may keep it refuses as it reads them.
constexpr std::uint64_t oggStreamBytes = 4096;
// The packets of a stream's header: three (or fewer) for most codecs; for
// FLAC, its first and the metadata blocks it states; for CELT, two and the
// extra headers it states, each of Vorbis comments.
constexpr std::uint64_t oggHeaderPackets = 3;
constexpr std::uint64_t oggUnknownHeaderPackets = ~std::uint64_t(0);
constexpr std::size_t oggFirstBytes = 64;

// The first bytes of the first packet of a stream of each codec whose header
// holds Vorbis comments, and of the packet that holds them.
constexpr std::string_view oggVorbis{"\x01vorbis", 7}, oggVorbisComments{"\x03vorbis", 7};
constexpr std::array<std::string_view, 3> oggMediaHeaders{
    std::string_view{"\x01video", 6}, {"\x01audio", 6}, {"\x01text", 5}};
constexpr std::string_view oggOpus{"OpusHead", 8}, oggOpusComments{"OpusTags", 8};
constexpr std::string_view oggTheora{"\x80theora", 7}, oggTheoraComments{"\x81theora", 7};
constexpr std::string_view oggVp8{"OVP80\x01", 6}, oggVp8Comments{"OVP80\x02", 6};
constexpr std::string_view oggFlac{"\177FLAC", 5}, oggSpeex{"Speex   ", 8}, oggCelt{"CELT    ", 8};

std::uint64_t oggHeaderPacketsOf(std::string_view first) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(first.data());
    if (first.starts_with(oggFlac) && first.size() >= 9) {
        const std::uint64_t stated = bigEndian(bytes + 7, 2);
        return stated == 0 ? oggUnknownHeaderPackets : 1 + stated;  // to its first frame
    }
    if (first.starts_with(oggCelt) && first.size() >= 60) return 2 + littleEndian(bytes + 56, 4);
    return oggHeaderPackets;
}

// Where a stream's packet holds Vorbis comments, as FFmpeg's Ogg parsers
// read them, told by the stream's first packet: past a mark of the comment
// header (Vorbis, OGM, Opus, Theora, VP8), in a FLAC metadata block, or the
// whole packet after the first (Speex's second, CELT's extra headers).
std::optional<std::uint64_t> oggComments(std::string_view first, std::string_view packet, std::uint64_t index) {
    constexpr std::uint64_t vorbisCommentsAt = 7, vp8CommentsAt = 7, flacBlockHeaderBytes = 4;
    constexpr char commentHeader = 3, flacComments = 4;
    const bool media = std::any_of(oggMediaHeaders.begin(), oggMediaHeaders.end(),
                                   [&](std::string_view mark) { return first.starts_with(mark); });
    if ((first.starts_with(oggVorbis) || media) && packet.starts_with(commentHeader)) return vorbisCommentsAt;
    if (first.starts_with(oggOpus) && packet.starts_with(oggOpusComments)) return oggOpusComments.size();
    if (first.starts_with(oggTheora) && packet.starts_with(oggTheoraComments)) return oggTheoraComments.size();
    if (first.starts_with(oggVp8) && packet.starts_with(oggVp8Comments)) return vp8CommentsAt;
    if (first.starts_with(oggFlac) && index > 0 && !packet.empty() && (packet[0] & 0x7F) == flacComments)
        return flacBlockHeaderBytes;
    if ((first.starts_with(oggSpeex) && index == 1) || (first.starts_with(oggCelt) && index > 0)) return 0;
    return std::nullopt;
}

// ---- MP4 ----

// The atoms of an MP4 file that hold its tags, which FFmpeg reads as it goes,
// where only the distinct names its dictionary holds are in sight. It files
// each item of an ilst and each string of a udta (QuickTime's under its
// language too) in the file's dictionary: an item under the key its atom's
// type names (of a few dozen bytes at most), a custom one ("----") under
// the name it holds, and an item of a metadata handler's under the key its
// number names in the keys atom.
class Mp4Tags {
public:
    // With `covers`, the type of each cover in an ilst is hidden there as a
    // free atom's.
    explicit Mp4Tags(const InputFile& file, std::vector<ShownBytes>* covers = nullptr)
        : in_(file), size_(file.size()), covers_(covers) {}

    bool tooMany() {
        walk(0, size_, 0, 0);
        return filing_.tooMany();
    }

private:
    static constexpr int mostDepth = 10;  // FFmpeg's own
    static constexpr std::uint64_t atomHeaderBytes = 8, fullAtomBytes = 4, typeKeyBytes = 32;

    void walk(std::uint64_t at, std::uint64_t end, std::uint32_t parent, int depth) {
        while (end - std::min(end, at) >= atomHeaderBytes && depth < mostDepth && !filing_.tooMany()) {
            std::array<unsigned char, 16> head{};
            const long long got = in_.readAt(at, head.data(), head.size());
            if (got < static_cast<long long>(atomHeaderBytes)) return;
            std::uint64_t size = bigEndian(head.data(), 4), body = at + atomHeaderBytes;
            const auto type = static_cast<std::uint32_t>(bigEndian(&head[4], 4));
            if (size == 1 && got == static_cast<long long>(head.size())) {
                size = bigEndian(&head[8], 8);
                body += 8;
            } else if (size == 0) {
                size = end - at;
            }
            if (size < body - at) return;
            const std::uint64_t atomEnd = at + std::min(size, end - at);
            if (type == fourCC("moov") || type == fourCC("trak") || type == fourCC("udta") || type == fourCC("ilst"))
                walk(body, atomEnd, type, depth + 1);
            else if (type == fourCC("meta")) walk(handlerOf(body, atomEnd), atomEnd, type, depth + 1);
            else if (type == fourCC("keys") && parent == fourCC("meta") && keys_.empty()) readKeys(body, atomEnd);
            else if (type == fourCC("----") && parent == fourCC("ilst")) fileCustom(body, atomEnd);
            else if (type == fourCC("covr") && parent == fourCC("ilst") && covers_)
                covers_->push_back({at + 4, {'f', 'r', 'e', 'e'}});
            else if (parent == fourCC("ilst") || parent == fourCC("udta")) fileItem(type, parent, atomEnd - body);
            const auto next = stepPast(at, {size}, end);
            if (!next) return;
            at = *next;
        }
    }

    // Where a meta atom's children begin: at its handler, which FFmpeg
    // looks for four bytes at a time, past a version or none.
    std::uint64_t handlerOf(std::uint64_t body, std::uint64_t end) {
        for (std::uint64_t at = body; end - std::min(end, at) >= fullAtomBytes; at += fullAtomBytes) {
            std::array<char, 4> type{};
            if (in_.readAt(at, type.data(), type.size()) != 4) break;
            if (std::string_view(type.data(), type.size()) == "hdlr") return at - fullAtomBytes;
        }
        return end;
    }

    void readKeys(std::uint64_t body, std::uint64_t end) {
        std::array<unsigned char, 8> field{};
        if (in_.readAt(body, field.data(), field.size()) != 8) return;
        std::uint64_t at = body + field.size();
        for (std::uint64_t left = bigEndian(&field[4], 4); left > 0 && end - std::min(end, at) >= 8; --left) {
            if (in_.readAt(at, field.data(), field.size()) != 8) return;
            const std::uint64_t size = bigEndian(field.data(), 4);
            if (size < 8 || size > end - at) return;
            // More keys than a dictionary may hold names name too many tags.
            if (keys_.size() >= mostTagsInADictionary) return filing_.setTooMany();
            const Text key = textAt(in_, at + 8, at + size, 1);
            keys_.push_back({key.hash, size - 8});
            at += size;
        }
    }

    void fileCustom(std::uint64_t body, std::uint64_t end) {
        for (std::uint64_t at = body; end - std::min(end, at) > 12;) {
            std::array<unsigned char, 8> head{};
            if (in_.readAt(at, head.data(), head.size()) != 8) return;
            const std::uint64_t size = bigEndian(head.data(), 4);
            if (size < 12 || size > end - at) return;
            if (std::memcmp(&head[4], "name", 4) == 0) {
                const Text name = textAt(in_, at + 12, at + size, 1);
                filing_.file(0, {name.hash, name.bytes}, end - body);
                return;
            }
            at += size;
        }
    }

    void fileItem(std::uint32_t type, std::uint32_t parent, std::uint64_t valueBytes) {
        if (parent == fourCC("ilst") && type > 0 && type <= keys_.size()) {
            filing_.file(0, keys_[type - 1], valueBytes);
            return;
        }
        const TagName key{mixed(typeKeyBytes, type), typeKeyBytes};
        filing_.file(0, key, valueBytes);
        if (parent == fourCC("udta")) filing_.file(0, joined(key, {hashStart, 3}, '-'), valueBytes);
    }

    ReadAhead in_;
    std::uint64_t size_;
    std::vector<ShownBytes>* covers_;
    TagFiling filing_;
    std::vector<TagName> keys_;  // by number, from 1
};

// ---- Matroska ----

constexpr std::uint32_t ebmlHeaderId = 0x1A45DFA3;
constexpr std::uint32_t segmentId = 0x18538067;
constexpr std::uint32_t clusterId = 0x1F43B675;
constexpr std::uint32_t trackEntryId = 0xAE;
constexpr std::uint32_t codecPrivateId = 0x63A2;
constexpr std::uint32_t seekPositionId = 0x53AC;
constexpr std::uint32_t attachedFileId = 0x61A7;
constexpr std::uint32_t fileNameId = 0x466E;
constexpr std::uint32_t fileDataId = 0x465C;
constexpr std::uint32_t tagId = 0x7373;
constexpr std::uint32_t targetsId = 0x63C0;
constexpr std::uint32_t simpleTagId = 0x67C8;
constexpr std::uint32_t tagNameId = 0x45A3;
constexpr std::uint32_t tagLanguageId = 0x447A;
constexpr std::array<std::uint32_t, 2> tagDefaultIds{0x4484, 0x44B4};  // and the one some muxers wrote
constexpr std::uint32_t tagStringId = 0x4487;
constexpr std::uint32_t targetTypeId = 0x63CA;
// The targets of a tag, each a dictionary: an attachment, a chapter, a
// track; the elements that hold each, and their IDs.
constexpr std::array<std::uint32_t, 3> targetIds{0x63C6, 0x63C4, 0x63C5};
constexpr std::array<std::uint32_t, 3> holderIds{0x61A7, 0xB6, 0xAE};
constexpr std::array<std::uint32_t, 3> holderUidIds{0x46AE, 0x73C4, 0x73C5};
constexpr std::uint32_t editionId = 0x45B9;
constexpr std::uint32_t chapterAtomId = 0xB6;
constexpr std::uint32_t chapterStartId = 0x91;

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
        fileInHolders();
        return tooManyTags() ? unboundedHeader : bytes_;
    }

private:
    bool tooManyTags() const { return filing_.tooMany(); }
    bool over() const { return bytes_ > stopAbove_ || tooManyTags(); }

    // A tag filed, or the dictionary copied whole (at the end of each list
    // of tags FFmpeg files, to rename its keys).
    struct Filed {
        TagName name;
        std::uint64_t valueBytes = 0;
        bool copy = false;
    };
    // A tag, as FFmpeg files it: under its name (with its language after a
    // "-" where one is given, with and without it where it is the default),
    // each key then followed by the tags it holds, under their names after
    // the key and a "/", and a copy of the dictionary.
    struct SimpleTag {
        int depth = 0;
        std::optional<TagName> name;  // a tag without one is dropped, with those it holds
        std::optional<TagName> language;
        bool isDefault = true;
        std::uint64_t valueBytes = 0;
        bool holdsTags = false;
        std::vector<Filed> held;  // as the tags it holds file them, after its own name
    };
    // A tag element: its tags go to the dictionary of the first target it
    // names of an attachment, a chapter and a track, or else to the file's,
    // under the target's type and a "/" where it has one.
    struct Tag {
        int depth = 0;
        std::array<std::uint64_t, 3> targets{};  // by kind, as targetIds; 0 for none
        std::optional<TagName> type;
        bool targeted = false;  // its targets were walked
        // Those filed before its targets were walked: in the file's
        // dictionary, and once the targets name another, there again.
        std::vector<Filed> beforeTargets;
    };
    // A chapter atom of an edition, as the demuxer makes a chapter of it.
    struct ChapterAtom {
        int depth = 0;
        std::uint64_t uid = 0;
        std::optional<std::uint64_t> start;
    };

    void closeSimpleTag(const SimpleTag& tag) {
        const bool inTag = !tags_.empty() && tags_.back().depth == tag.depth - 1;
        const bool held = !simpleTags_.empty() && simpleTags_.back().depth == tag.depth - 1;
        if (!(inTag || held) || !tag.name) return;
        std::vector<Filed> filed;
        if (tag.isDefault || !tag.language) filed.push_back({*tag.name, tag.valueBytes, false});
        if (tag.language) filed.push_back({joined(*tag.name, *tag.language, '-'), tag.valueBytes, false});
        if (tag.holdsTags) {
            for (std::size_t own = filed.size(); own-- > 0;) {
                std::vector<Filed> after;
                for (const Filed& inner : tag.held)
                    after.push_back(inner.copy ? inner
                                               : Filed{joined(filed[own].name, inner.name, '/'), inner.valueBytes});
                after.push_back({{}, 0, true});
                filed.insert(filed.begin() + static_cast<std::ptrdiff_t>(own) + 1, after.begin(), after.end());
            }
        }
        if (inTag) {
            for (const Filed& each : filed) fileInTag(tags_.back(), each);
            return;
        }
        // More held within one tag than a dictionary may hold are too many
        // wherever they go: each level of tags with a language and a default
        // files those it holds twice.
        auto& into = simpleTags_.back().held;
        into.insert(into.end(), filed.begin(), filed.end());
        if (into.size() > mostTagsInADictionary) filing_.setTooMany();
    }

    std::uint64_t dictionaryOf(const Tag& tag) const {
        for (std::size_t kind = 0; kind < targetIds.size(); ++kind)
            if (tag.targets[kind] != 0) return mixed(targetIds[kind], tag.targets[kind]);
        return 0;
    }

    void fileInTag(Tag& tag, const Filed& filed) {
        const std::uint64_t dictionary = tag.targeted ? dictionaryOf(tag) : 0;
        if (filed.copy) filing_.copy(dictionary);
        else if (dictionary == 0 && tag.targeted && tag.type)
            filing_.file(0, joined(*tag.type, filed.name, '/'), filed.valueBytes);
        else filing_.file(dictionary, filed.name, filed.valueBytes);
        if (!tag.targeted) tag.beforeTargets.push_back(filed);
    }

    void closeTargets(Tag& tag) {
        if (tag.targeted) return;
        tag.targeted = true;
        if (dictionaryOf(tag) != 0 || tag.type)
            for (const Filed& filed : tag.beforeTargets) fileInTag(tag, filed);
        tag.beforeTargets = {};
    }

    void closeTag(Tag& tag) {
        closeTargets(tag);
        const std::uint64_t dictionary = dictionaryOf(tag);
        for (std::size_t kind = 0; kind < targetIds.size(); ++kind) {
            if (tag.targets[kind] == 0) continue;
            ++targeting_[kind];
            break;
        }
        filing_.copy(dictionary);
    }

    // The demuxer makes a chapter of an atom with an ID and a start later
    // than the last chapter's.
    void makeChapter(const ChapterAtom& atom) {
        if (!atom.start || atom.uid == 0 || (latestStart_ != 0 && *atom.start <= latestStart_)) return;
        chapters_.make(static_cast<std::int64_t>(atom.uid), filing_);
        latestStart_ = *atom.start;
    }

    // Once the header is read, the demuxer files each tag element that
    // targets an attachment (a chapter, a track) after a look through all of
    // them, in the dictionary of each that holds the ID it names.
    void fileInHolders() {
        for (const auto& [dictionary, holders] : holders_)
            if (holders > 1) filing_.spend(filing_.workIn(dictionary) * (holders - 1));
        for (std::size_t kind = 0; kind < targetIds.size(); ++kind)
            filing_.spend(targeting_[kind] * listed_[kind] * entryLookBytes);
    }

    // A FLAC track's private data is FLAC's metadata blocks, whose Vorbis
    // comments the demuxer files, in a dictionary of its own.
    void flacComments(const Element& data) {
        std::array<char, 4> mark{};
        if (near_.readAt(data.dataStart, mark.data(), mark.size()) != 4 ||
            std::string_view(mark.data(), mark.size()) != "fLaC")
            return;
        countFlacBlocks(near_, data.dataStart + mark.size(), data.dataEnd, mixed(codecPrivateId, data.dataStart),
                        filing_, chapters_);
    }

    std::uint64_t numberIn(const Element& element) {
        const std::uint64_t length = std::min<std::uint64_t>(element.dataEnd - element.dataStart, 8);
        std::array<unsigned char, 8> bytes{};
        const long long got = near_.readAt(element.dataStart, bytes.data(), length);
        return got > 0 ? bigEndian(bytes.data(), static_cast<std::size_t>(got)) : 0;
    }

    TagName nameIn(const Element& element) {
        const Text text = textAt(near_, element.dataStart, element.dataEnd, 1);
        return {text.hash, text.bytes};
    }

    // What a tag's own elements and its targets say of its name and where it
    // goes, and what the IDs and starts of tracks, chapters and attachments say.
    void noteField(const Element& kept, int depth, const Element& element) {
        if (kept.id == simpleTagId && !simpleTags_.empty()) {
            SimpleTag& tag = simpleTags_.back();
            if (element.id == tagNameId) tag.name = nameIn(element);
            if (element.id == tagLanguageId) {
                const TagName language = nameIn(element);
                tag.language = language.hash == hashOf("und") ? std::nullopt : std::optional(language);
            }
            if (element.id == tagStringId) tag.valueBytes = element.dataEnd - element.dataStart;
            if (isOneOf(element.id, tagDefaultIds)) tag.isDefault = numberIn(element) != 0;
        }
        if (kept.id == targetsId && !tags_.empty()) {
            for (std::size_t kind = 0; kind < targetIds.size(); ++kind)
                if (element.id == targetIds[kind]) tags_.back().targets[kind] = numberIn(element);
            if (element.id == targetTypeId) tags_.back().type = nameIn(element);
        }
        for (std::size_t kind = 0; kind < holderIds.size(); ++kind)
            if (kept.id == holderIds[kind] && element.id == holderUidIds[kind])
                ++holders_[mixed(targetIds[kind], numberIn(element))];
        if (kept.id == chapterAtomId && atom_ && atom_->depth == depth) {
            if (element.id == holderUidIds[1]) atom_->uid = numberIn(element);
            if (element.id == chapterStartId) atom_->start = numberIn(element);
        }
    }

    // Counts a kept element and what it holds; returns where it ends: where
    // its size says, or for an unknown size where the demuxer ends it, at an
    // element of a level above it (of the segment's, or one it is within).
    std::uint64_t count(const Element& kept, int depth) {
        bytes_ += elementBytes;
        if (depth >= mostDepth) return kept.dataEnd;
        for (std::size_t kind = 0; kind < holderIds.size(); ++kind)
            if (kept.id == holderIds[kind]) ++listed_[kind];
        if (kept.id == attachedFileId) {
            // Its bytes are counted once it is known whether a stream is made of them.
            const AttachedFile outer = std::exchange(attached_, AttachedFile{});
            const std::uint64_t end = countWithin(kept, depth);
            bytes_ += (attached_.named ? 3 : 1) * attached_.dataBytes;
            attached_ = outer;
            return end;
        }
        if (kept.id == tagId) tags_.push_back({depth, {}, {}, false, {}});
        if (kept.id == simpleTagId) {
            if (!simpleTags_.empty() && simpleTags_.back().depth == depth - 1) simpleTags_.back().holdsTags = true;
            simpleTags_.push_back({depth, {}, {}, true, 0, false, {}});
        }
        const bool chapter = kept.id == chapterAtomId && within_[static_cast<std::size_t>(depth - 1)] == editionId;
        if (chapter) atom_ = ChapterAtom{depth, 0, {}};
        const std::uint64_t end = countWithin(kept, depth);
        if (chapter) {
            makeChapter(*atom_);
            atom_.reset();
        }
        if (kept.id == simpleTagId) {
            SimpleTag tag = std::move(simpleTags_.back());
            simpleTags_.pop_back();
            closeSimpleTag(tag);
        }
        if (kept.id == targetsId && !tags_.empty() && tags_.back().depth == depth - 1) closeTargets(tags_.back());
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
                noteField(kept, depth, *element);
                if (element->id == codecPrivateId) flacComments(*element);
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
    TagFiling filing_;
    struct AttachedFile {
        std::uint64_t dataBytes = 0;
        bool named = false;              // a name of it is shown: a stream is made of it
    } attached_;                         // the attached file being walked
    std::vector<Tag> tags_;              // the tag elements being walked, outermost first
    std::vector<SimpleTag> simpleTags_;  // the tags being walked, outermost first
    std::optional<ChapterAtom> atom_;    // the chapter atom of an edition being walked
    // The chapters the demuxer makes, as far as the walk went, and the last one's start.
    ChapterIds chapters_;
    std::uint64_t latestStart_ = 0;
    // Attachments, chapter atoms and track entries, by kind as targetIds:
    // how many, how many hold each ID, and how many tag elements target one.
    std::array<std::uint64_t, 3> listed_{};
    std::unordered_map<std::uint64_t, std::uint64_t> holders_;
    std::array<std::uint64_t, 3> targeting_{};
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

// A chapter (CHAP) or a table of contents (CTOC) holds frames of its own,
// which become the tags of the chapter: counted as the tag's own are, in a
// dictionary of the chapter's own, to this depth of frames within frames.
constexpr int mostId3Depth = 4;
// Once it has read a run of tags, FFmpeg copies their dictionary whole three
// times to rename its keys; a chapter's twice, and once more into the chapter.
constexpr int id3Copies = 3;
// How much larger than its stored bytes a frame's text may come out: twice,
// as UTF-8 of Latin-1 or UTF-16; and of a compressed one, FFmpeg's bound on
// what it inflates.
constexpr std::uint64_t id3TextWidening = 2;
constexpr std::uint64_t mostId3Inflation = 32768;

struct Id3Tally {
    std::uint64_t bytes = 0;
    TagFiling filing;  // of the file's own dictionary, which every tag at its start fills, and each chapter's
    // The bytes of frame headers and names still to be read by name: a walk
    // reads each byte of a file at most once at each depth of frames, and
    // past these (a header whose walks read the same frames over and over,
    // a WAV's chunks of ID3 tags that run past them) each frame is counted
    // as kept, under a name of its own.
    std::uint64_t readLeft = 0;
    // Where the pictures of the tags at the start of the file are hidden
    // from FFmpeg, which then passes them by unread; none where they are not.
    std::vector<ShownBytes>* picturesHidden = nullptr;
    bool over(std::uint64_t stopAbove) const { return bytes > stopAbove || filing.tooMany(); }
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
// ("comment" where it has none), lyrics' description and language (after
// "lyrics-"), a PRIV's owner (after "id3v2_priv."). None for a frame that
// holds no tag of the dictionary (a picture, a chapter). A frame whose bytes
// are not its text as stored (unsynchronised or compressed), or past the
// bytes left to read by name, is taken for one of a name of its own, as long
// as its text (`textBytes`).
std::optional<TagName> id3TagName(ReadAhead& in, std::string_view id, std::uint64_t frame, std::uint64_t body,
                                  std::uint64_t end, bool asStored, std::uint64_t textBytes, Id3Tally& tally) {
    enum : std::uint64_t { text = 1, described, comment, lyrics, owner, ofItsOwn };
    constexpr std::uint64_t lyricsKeyBytes = 11, ownerKeyBytes = 11;
    constexpr unsigned char utf8 = 3;
    const bool isText = id[0] == 'T', isDescribed = id == "TXXX" || id == "TXX";
    const bool isComment = id == "COMM" || id == "COM", isLyrics = id == "USLT", isOwner = id == "PRIV";
    if (!isText && !isComment && !isLyrics && !isOwner) return std::nullopt;
    if (isText && !isDescribed) return TagName{mixed(text, hashOf(id)), id.size()};
    const std::uint64_t readable = std::min(end - std::min(end, body), tally.readLeft);
    const TagName ofItsOwnName{mixed(ofItsOwn, frame), textBytes};
    if (!asStored || readable == 0) return ofItsOwnName;
    if (isOwner) {
        const Text name = textAt(in, body, body + readable, 1);
        tally.readLeft -= name.end - body;
        if (!name.terminated && body + readable < end) return ofItsOwnName;
        return TagName{mixed(owner, name.hash), ownerKeyBytes + name.bytes * id3TextWidening};
    }
    // The text's encoding, and for comments and lyrics its language, first.
    std::array<unsigned char, 4> head{};
    const std::uint64_t headBytes = isDescribed ? 1 : 4;
    if (readable < headBytes || in.readAt(body, head.data(), headBytes) != static_cast<long long>(headBytes) ||
        head[0] > 3)
        return ofItsOwnName;
    const std::size_t unitBytes = head[0] == 1 || head[0] == 2 ? 2 : 1;
    std::uint64_t kind = isDescribed ? described : isComment ? comment : lyrics;
    for (std::uint64_t i = 0; i < (isLyrics ? headBytes : 1); ++i) kind = mixed(kind, head[i]);
    const Text name = textAt(in, body + headBytes, body + readable, unitBytes, kind);
    tally.readLeft -= name.end - body;
    if (!name.terminated && body + readable < end) return ofItsOwnName;
    if (isComment && name.bytes == 0) return tagName("comment");
    const std::uint64_t widening = head[0] == utf8 ? 1 : id3TextWidening;
    return TagName{name.hash, (isLyrics ? lyricsKeyBytes : 0) + name.bytes * widening};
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
        // A compressed frame inflates to the length it states before its
        // bytes, or else to its own size.
        std::uint64_t textBytes = bodyEnd - body;
        std::array<unsigned char, 4> inflated{};
        if (flags & compressed && flags & dataLength && in.readAt(body, inflated.data(), 4) == 4)
            textBytes = std::min(bigEndian(inflated.data(), 4), textBytes * mostId3Inflation);
        textBytes *= id3TextWidening;
        const std::string_view id(reinterpret_cast<const char*>(header.data()), idLength);
        // A picture's frame shown under a name FFmpeg knows nothing of, which
        // it skips, keeping nothing of it (a 2.2 frame's name is three letters,
        // its size follows at once).
        if (tally.picturesHidden && depth == 0 && (id == "APIC" || id == "PIC"))
            tally.picturesHidden->push_back(
                {frame, {'X', 'X', 'X', idLength == 4 ? static_cast<unsigned char>('X') : header[3]}});
        const auto embedded = idLength == 4 ? embeddedFrames(in, header.data(), body, bodyEnd) : std::nullopt;
        // A tag under a name its dictionary holds takes the place of the
        // one there, or is dropped: only PRIV frames are all kept.
        const bool byName = tally.readLeft >= frameHeaderBytes;
        tally.readLeft -= byName ? frameHeaderBytes : 0;
        std::optional<TagName> name;
        if (!embedded && !(flags & encrypted))
            name = id3TagName(in, id, frame, flags & dataLength ? body + 4 : body, bodyEnd,
                              asStored && !(flags & (unsynchronised | compressed)), textBytes, tally);
        if (name && !byName) name = TagName{mixed(frame, depth), textBytes};  // of a name of its own
        const bool kept = !name || tally.filing.file(dictionary, *name, textBytes, Repeat::isDropped) || id == "PRIV";
        if (kept) tally.bytes += id3FrameBytes;
        if (embedded && depth + 1 < mostId3Depth) {
            const std::uint64_t chapter = mixed(dictionary, body);
            countId3Frames(in, *embedded, bodyEnd, version, depth + 1, stopAbove, chapter, asStored, tally);
            for (int copy = 0; copy < id3Copies; ++copy) tally.filing.copy(chapter);
        }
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
    for (int copy = 0; copy < id3Copies; ++copy) tally.filing.copy(0);
}

std::uint64_t id3Memory(const Id3Tally& tally) { return tally.filing.tooMany() ? unboundedHeader : tally.bytes; }

// ---- RIFF ----

constexpr std::uint64_t riffHeadBytes = 12;  // "RIFF", its size, its form
constexpr std::uint64_t chunkHeaderBytes = 8;
// What the demuxer keeps for an INFO value beside the value itself, which
// it allocates whole at the size the value states, however little of it
// the file holds: its entry and key.
constexpr std::uint64_t infoEntryBytes = 96;

// The keys a WAV's broadcast extension files, and an AIFF's text chunks.
constexpr std::array<std::string_view, 8> bextKeys{
    "description",    "originator", "originator_reference", "origination_date", "origination_time",
    "time_reference", "umid",       "coding_history"};
constexpr std::array<std::array<std::string_view, 2>, 4> aiffTextChunks{
    {{"NAME", "title"}, {"AUTH", "author"}, {"(c) ", "copyright"}, {"ANNO", "comment"}}};

// What the reader counts for a chapter, as it sees the demuxer make them.
constexpr std::uint64_t chapterBytes = 256;

// A WAV's cue points, which the demuxer makes chapters of, in the cue chunk
// whose body of `size` bytes begins at `at`: a count, then 24 bytes for each,
// its ID first; all or none, as the chunk holds them. Past what opening may
// keep (`stopAbove`) the reader refuses them as the demuxer makes them.
void countCuePoints(ReadAhead& in, std::uint64_t at, std::uint64_t size, std::uint64_t stopAbove, TagFiling& filing,
                    ChapterIds& chapters) {
    constexpr std::uint64_t pointBytes = 24;
    std::array<unsigned char, 4> field{};
    if (size < field.size() || in.readAt(at, field.data(), field.size()) != 4) return;
    const std::uint64_t stated = littleEndian(field.data(), field.size());
    if (size < stated * pointBytes + field.size()) return;
    const std::uint64_t points = std::min(stated, stopAbove / chapterBytes);
    for (std::uint64_t point = 0; point < points && !filing.tooMany(); ++point) {
        if (in.readAt(at + field.size() + point * pointBytes, field.data(), field.size()) != 4) return;
        chapters.make(static_cast<std::int64_t>(littleEndian(field.data(), field.size())), filing);
    }
}

// The labels of an adtl list from `at` to `end`, each of which names a
// chapter after a look through them all, up to the first that is no label.
void countLabels(ReadAhead& in, std::uint64_t at, std::uint64_t end, TagFiling& filing, ChapterIds& chapters) {
    while (end - std::min(end, at) >= chunkHeaderBytes && !filing.tooMany()) {
        std::array<unsigned char, chunkHeaderBytes> label{};
        if (in.readAt(at, label.data(), label.size()) != static_cast<long long>(label.size()) ||
            std::memcmp(label.data(), "labl", 4) != 0)
            return;
        const std::uint64_t size = littleEndian(&label[4], 4);
        if (size < 5) return;  // an ID and a text
        chapters.look(filing);
        const auto next = stepPast(at, {chunkHeaderBytes, size, size & 1}, end);
        if (!next) return;
        at = *next;
    }
}

// The values of a LIST of INFO, from `start` to `end` as the list states,
// read as FFmpeg's RIFF reader reads them, each filed in the file's dictionary.
std::uint64_t infoMemory(Heads& in, std::uint64_t start, std::uint64_t end, std::uint64_t fileSize,
                         std::uint64_t stopAbove, std::vector<ShownBytes>& shown, TagFiling& filing) {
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
    for (std::uint64_t at = start; at + chunkHeaderBytes <= end && bytes <= stopAbove && !filing.tooMany();) {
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
            filing.file(0, {mixed(infoEntryBytes, value->key), 4}, stated);
        }
        // A value read to the end of the file ends the list there.
        const auto next = stepPast(at, {chunkHeaderBytes, stated}, fileSize);
        if (!next) break;
        at = *next;
    }
    return bytes;
}

}  // namespace

std::uint64_t id3TagsMemory(const InputFile& file, std::uint64_t stopAbove, std::vector<ShownBytes>* picturesHidden) {
    ReadAhead in(file);
    Id3Tally tally;
    tally.readLeft = mostId3Depth * file.size();
    tally.picturesHidden = picturesHidden;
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

std::uint64_t flacHeaderMemory(const InputFile& file) {
    // FFmpeg reads the blocks past the ID3 tags at the start.
    const std::uint64_t at = leadingTagBytes(file);
    ReadAhead in(file);
    std::array<char, 4> mark{};
    if (in.readAt(at, mark.data(), mark.size()) != 4 || std::string_view(mark.data(), mark.size()) != "fLaC") return 0;
    TagFiling filing;
    ChapterIds chapters;
    countFlacBlocks(in, at + mark.size(), file.size(), 0, filing, chapters);
    return filing.tooMany() ? unboundedHeader : 0;
}

std::uint64_t oggHeaderMemory(const InputFile& file, std::uint64_t stopAbove, const std::stop_token& stop) {
    // Every page to the end of the file: a chained stream's headers come
    // where it begins, and FFmpeg parses them as it reads them. Streams and
    // packets past what opening may keep FFmpeg refuses as it reads them.
    // A withdrawn opening ends at the next page, not after a cover of
    // hundreds of megabytes spread over thousands of them.
    ReadAhead near(file), packets(file);
    Heads heads(file, near);
    TagFiling filing;
    ChapterIds chapters;
    struct Stream {
        explicit Stream(ReadAhead& in) : packet(in) {}
        std::string first;  // the first bytes of its first packet
        std::uint64_t packets = 0;
        std::uint64_t headers = oggHeaderPackets;
        PacketBytes packet;  // of its header being read
    };
    std::unordered_map<std::uint32_t, Stream> streams;
    const auto ended = [&](std::uint32_t serial, Stream& stream) {
        std::array<char, oggFirstBytes> head{};
        const auto got = stream.packet.readAt(0, head.data(), head.size());
        const std::string_view start(head.data(), static_cast<std::size_t>(std::max(got, 0LL)));
        if (stream.packets == 0) {
            stream.first = start;
            stream.headers = oggHeaderPacketsOf(start);
        }
        if (const auto at = oggComments(stream.first, start, stream.packets))
            countVorbisComments(stream.packet, *at, stream.packet.size(), serial, filing, chapters);
        constexpr char flacFrame = '\xFF';
        if (stream.headers == oggUnknownHeaderPackets && start.starts_with(flacFrame)) stream.headers = stream.packets;
        ++stream.packets;
        stream.packet.clear();
    };
    for (std::uint64_t at = 0; at + oggPageHeaderBytes <= file.size() && !filing.tooMany();) {
        if (stop.stop_requested()) failForMemory(ResourceError::outOfMemory());
        std::array<unsigned char, oggPageHeaderBytes + 255> page{};
        const long long got = heads.readAt(at, page.data(), page.size());
        if (got < static_cast<long long>(oggPageHeaderBytes)) break;
        const auto segments = static_cast<std::size_t>(page[oggPageHeaderBytes - 1]);
        if (std::memcmp(page.data(), "OggS", 4) != 0 || got < static_cast<long long>(oggPageHeaderBytes + segments)) {
            // FFmpeg looks for the next page byte by byte.
            const auto next =
                std::search(page.begin() + 1, page.begin() + got, std::begin("OggS"), std::end("OggS") - 1);
            at += next == page.begin() + got ? static_cast<std::uint64_t>(std::max<long long>(got - 3, 1))
                                             : static_cast<std::uint64_t>(next - page.begin());
            continue;
        }
        const auto serial = static_cast<std::uint32_t>(littleEndian(&page[14], 4));
        if (!streams.contains(serial) && (streams.size() + 1) * oggStreamBytes > stopAbove) break;
        Stream& stream = streams.try_emplace(serial, packets).first->second;
        constexpr unsigned char continued = 0x01, beginning = 0x02;
        if (page[5] & beginning) stream = Stream(packets);
        if (!(page[5] & continued)) stream.packet.clear();
        std::uint64_t body = at + oggPageHeaderBytes + segments;
        for (std::size_t i = 0; i < segments && stream.packets < stream.headers; ++i) {
            const unsigned lacing = page[oggPageHeaderBytes + i];
            stream.packet.add(body, lacing);
            body += lacing;
            if (lacing < 255) ended(serial, stream);
            if (stream.packet.size() > stopAbove || filing.tooMany()) return filing.tooMany() ? unboundedHeader : 0;
        }
        body = at + oggPageHeaderBytes + segments;
        for (std::size_t i = 0; i < segments; ++i) body += page[oggPageHeaderBytes + i];
        at = body;
    }
    return filing.tooMany() ? unboundedHeader : 0;
}

std::uint64_t apeTagMemory(const InputFile& file) {
    // The tag's footer at the end of the file: its version, its size past
    // its header, its count of items and its flags; FFmpeg reads a tag of
    // up to 16 MiB and 65,536 items.
    constexpr std::uint64_t footerBytes = 32, mostTagBytes = 16 << 20, mostItems = 65536, mostVersion = 2000;
    constexpr unsigned isHeader = 0x20000000, binary = 0x00000002;
    std::array<unsigned char, footerBytes> footer{};
    if (file.size() < footerBytes ||
        file.readAt(file.size() - footerBytes, footer.data(), footer.size()) != static_cast<long long>(footerBytes) ||
        std::memcmp(footer.data(), "APETAGEX", 8) != 0)
        return 0;
    const std::uint64_t tagBytes = littleEndian(&footer[12], 4), items = littleEndian(&footer[16], 4);
    if (littleEndian(&footer[8], 4) > mostVersion || tagBytes < footerBytes || tagBytes - footerBytes > mostTagBytes ||
        tagBytes > file.size() - footerBytes || items > mostItems || littleEndian(&footer[20], 4) & isHeader)
        return 0;
    // Each item: the size of its value, its flags, its key (printable, up
    // to a zero byte) and its value; a text one FFmpeg files in the file's
    // dictionary, where one under a key already there takes its place.
    ReadAhead in(file);
    TagFiling filing;
    std::uint64_t at = file.size() - tagBytes;
    for (std::uint64_t item = 0; item < items && !filing.tooMany(); ++item) {
        std::array<unsigned char, 8> head{};
        if (in.readAt(at, head.data(), head.size()) != static_cast<long long>(head.size())) break;
        const std::uint64_t size = littleEndian(head.data(), 4);
        std::uint64_t hash = hashStart, key = at + head.size();
        unsigned char byte = 0;
        for (; key - at - head.size() < 1023 && in.readAt(key, &byte, 1) == 1 && byte >= 0x20 && byte <= 0x7E; ++key)
            hash = hashed(hash, byte);
        if (byte != 0) break;
        if (!(littleEndian(&head[4], 4) & binary)) filing.file(0, {hash, key - at - head.size()}, size);
        at = key + 1 + size;
    }
    return filing.tooMany() ? unboundedHeader : 0;
}

std::uint64_t mp4TagsMemory(const InputFile& file, std::vector<ShownBytes>* coversHidden) {
    return Mp4Tags(file, coversHidden).tooMany() ? unboundedHeader : 0;
}

std::uint64_t riffHeaderMemory(const InputFile& file, std::uint64_t stopAbove, std::vector<ShownBytes>& shown,
                               const std::stop_token& stop) {
    std::array<unsigned char, riffHeadBytes> head{};
    if (file.readAt(0, head.data(), head.size()) != static_cast<long long>(head.size())) return 0;
    const auto is = [&](std::size_t at, const char* text) { return std::memcmp(head.data() + at, text, 4) == 0; };
    const bool wide = is(0, "RF64") || is(0, "BW64");
    // RIFX and AIFF's IFF state their sizes big-endian.
    const bool bigEndianSizes = is(0, "RIFX") || is(0, "FORM");
    if (!(is(0, "RIFF") || wide || bigEndianSizes)) return 0;
    // Every chunk to the end of the file: the WAV and AIFF demuxers read
    // those after the sound too (INFO and ID3 tags at the end), and AVI's
    // those before it. A withdrawn opening ends at the next chunk, not after
    // millions of them.
    ReadAhead near(file);
    Heads heads(file, near);
    std::uint64_t bytes = 0, wideDataSize = 0xFFFFFFFF;
    // The tags of every chunk fill one dictionary, the file's: INFO values, a
    // WAV's broadcast extension, an AIFF's text chunks, ID3 tags (which
    // FFmpeg files in a dictionary of their own in a WAV, holding no more).
    Id3Tally tally;
    tally.readLeft = mostId3Depth * file.size();
    ChapterIds chapters;
    for (std::uint64_t at = riffHeadBytes;
         at + chunkHeaderBytes <= file.size() && sum(bytes, id3Memory(tally)) <= stopAbove;) {
        if (stop.stop_requested()) failForMemory(ResourceError::outOfMemory());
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
                                          stopAbove, shown, tally.filing));
        if (id(0, "id3 ") || id(0, "ID3 ")) countId3Tags(near, at + chunkHeaderBytes, stopAbove, tally);
        if (id(0, "bext"))
            for (const std::string_view key : bextKeys) tally.filing.file(0, tagName(key), size);
        for (const auto& [chunkId, key] : aiffTextChunks)
            if (is(0, "FORM") && id(0, chunkId.data())) tally.filing.file(0, tagName(key), size);
        if (id(0, "cue ")) countCuePoints(near, at + chunkHeaderBytes, size, stopAbove, tally.filing, chapters);
        if ((id(0, "LIST") || id(0, "list")) && size >= 4 && id(8, "adtl"))
            countLabels(near, at + riffHeadBytes, at + chunkHeaderBytes + size, tally.filing, chapters);
        // A chunk stated past the end of the file (a stream's, 2^64 - 8
        // bytes in a ds64) runs to it.
        const auto next = stepPast(at, {chunkHeaderBytes, size, size & 1}, file.size());
        if (!next) break;
        at = *next;
    }
    // The WAV and AVI readers then copy the dictionary twice, to rename its keys.
    for (int copy = 0; copy < 2; ++copy) tally.filing.copy(0);
    return sum(bytes, id3Memory(tally));
}

}  // namespace brimtone::AudioDecoder::detail
