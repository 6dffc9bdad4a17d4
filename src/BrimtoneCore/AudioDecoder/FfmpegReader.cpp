// The sniffed-type and general readers: FFmpeg, first forced to the container the file's first
// bytes name, then through its general path (any container of the decoder's
// table, the sound of a video, protected content). libswresample turns every block into float
// frames at the stream's own rate.

#include "BrimtoneCore/AudioDecoder/Readers.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/channel_layout.h>
#include <libavutil/intreadwrite.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace brimtone::AudioDecoder::detail {

namespace {

// What the general path assumes when a stream does not say.
constexpr int fallbackSampleRate = 44100;
constexpr int fallbackChannelCount = 2;
constexpr int mostAssetChannels = 8;
constexpr int ioBufferBytes = 1 << 16;
// The most one read hands the demuxer: it reads a cover or an attachment in
// one read of its whole size, and a withdrawn reading ends at the next.
constexpr std::size_t mostBytesARead = std::size_t(1) << 20;

struct Rules {
    const AVInputFormat* forcedFormat = nullptr;  // the sniffed-type reader: the sniffed container's demuxer
    bool general = false;                         // the general reader: the channel and rate fallbacks, noAudioTrack
    std::optional<std::uint32_t> container;
    bool bareStream = false;  // the sniffed container is a stream of frames alone, which fills the file
};

// The least share of a bare stream's bytes, past its leading tags, that its
// frames take in a reading: a real stream's frames fill all but a tag or a
// little padding at its end.
constexpr double leastFramedShareOfBareStream = 0.5;

void quietenLibraries() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// ---- What opening a file keeps ----

// What the demuxer keeps for each thing an opened file holds, beside the
// bytes read for it: a tag (its entry, key and value), a chapter (with its
// title), a stream (with the decoder context FFmpeg keeps for it), a program,
// an index entry. Rounded up from FFmpeg 5.1's records and their allocations.
constexpr std::uint64_t tagBytes = 96;
constexpr std::uint64_t chapterBytes = 256;
constexpr std::uint64_t streamBytes = 4096;
constexpr std::uint64_t programBytes = 256;
constexpr std::uint64_t indexEntryBytes = sizeof(AVIndexEntry);

std::uint64_t tagsBytes(const AVDictionary* tags) { return static_cast<std::uint64_t>(av_dict_count(tags)) * tagBytes; }

// What the context holds as far as the demuxer has filled it in: the
// chapters, tags, streams (their pictures, codec data and index) and programs.
std::uint64_t heldBy(const AVFormatContext* context) {
    std::uint64_t held = tagsBytes(context->metadata) + std::uint64_t(context->nb_chapters) * chapterBytes;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream* stream = context->streams[i];
        held += streamBytes + tagsBytes(stream->metadata) +
                static_cast<std::uint64_t>(std::max(stream->attached_pic.size, 0)) +
                static_cast<std::uint64_t>(std::max(stream->codecpar->extradata_size, 0)) +
                static_cast<std::uint64_t>(std::max(avformat_index_get_entries_count(stream), 0)) * indexEntryBytes;
    }
    for (unsigned i = 0; i < context->nb_programs; ++i) {
        const AVProgram* program = context->programs[i];
        held +=
            programBytes + tagsBytes(program->metadata) + std::uint64_t(program->nb_stream_indexes) * sizeof(unsigned);
    }
    return held;
}

// The most tags any dictionary of the context holds as far as the demuxer
// has filled it in: each tag it adds takes a look through those before it.
// A chapter's, filled in sight, holds its title (chapters' own frames and
// elements are counted before they are read).
std::uint64_t mostTagsInOne(const AVFormatContext* context) {
    auto most = static_cast<std::uint64_t>(av_dict_count(context->metadata));
    const auto take = [&](const AVDictionary* tags) {
        most = std::max(most, static_cast<std::uint64_t>(av_dict_count(tags)));
    };
    for (unsigned i = 0; i < context->nb_streams; ++i) take(context->streams[i]->metadata);
    for (unsigned i = 0; i < context->nb_programs; ++i) take(context->programs[i]->metadata);
    return most;
}

// An attached file made a stream (an APE tag's binary item, a Matroska
// attachment past those whose names are hidden) is no sound, and once the
// file is open FFmpeg holds its bytes in the stream's parameters and again
// in the codec context it makes of those for itself. The parameters are
// given empty codec data, which learning the streams copies into that
// context in place of the bytes: neither copy is held while the sound is read.
void dropAttachedFiles(AVFormatContext* context) {
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        AVCodecParameters* parameters = context->streams[i]->codecpar;
        if (parameters->codec_type != AVMEDIA_TYPE_ATTACHMENT || !parameters->extradata) continue;
        auto* none = static_cast<std::uint8_t*>(av_mallocz(AV_INPUT_BUFFER_PADDING_SIZE));
        if (!none) throw std::bad_alloc();
        av_free(parameters->extradata);
        parameters->extradata = none;
        parameters->extradata_size = 0;
    }
}

// The names of FFmpeg's audio decoders, comma-separated. FFmpeg learns a
// stream's parameters by decoding its first packets, and only these may be
// opened for that: a stream that is no sound (a cover, a video's picture)
// would take memory the decoder never needs, a frame as large as the
// picture states (a PNG of a few hundred kilobytes states gigabytes).
const std::string& audioDecoders() {
    static const std::string names = [] {
        std::string list;
        void* at = nullptr;
        while (const AVCodec* codec = av_codec_iterate(&at))
            if (av_codec_is_decoder(codec) && codec->type == AVMEDIA_TYPE_AUDIO)
                list.append(list.empty() ? "" : ",").append(codec->name);
        return list;
    }();
    return names;
}

// ---- Input through our own non-blocking file ----

struct IoState {
    const InputFile* file;
    std::uint64_t allowance;    // the most read on without progress: the header's while it is read
    std::uint64_t tagsEnd = 0;  // the leading ID3 tags, which do not count
    std::int64_t position = 0;
    std::vector<ShownBytes> shown{};  // in place of the file's own
    std::uint64_t sinceProgress = 0;  // bytes read past the tags since the last progress
    bool headerRead = false;
    bool ranOut = false;                 // the allowance ended the reading after the header, before the sound
    const AVStream* sound = nullptr;     // set once its sound was decoded: the reading goes on to the end
    bool stretchedWithoutSound = false;  // the allowance passed without sound after the sound began
    bool stopped = false;                // the allowance ended the reading, which goes on once sound was decoded
    bool parserEmptied = false;          // since then, nothing was read: what the parser gives is what it kept
    bool parserWasEmptied = false;
    std::optional<std::int64_t> wentOnAt = std::nullopt;  // where the reading last went on

    // While the header is read: what opening the file may take, the bytes
    // read for it (tags included), the context being filled in, and whether
    // opening went past what it may take.
    std::uint64_t headerMemory = 0;
    std::uint64_t headerBytesRead = 0;
    const AVFormatContext* opening = nullptr;
    bool headerTooLarge = false;
    bool tooManyTags = false;  // the header took too long for its tags, whatever memory there is

    std::stop_token stop{};  // once requested, nothing more is read and the demuxer gives up
};

// The bytes a stream's parser has taken in since it last gave a frame: a
// parser keeps all of them until it finds the frame's end, and finds none in
// a hole of zeros or in text.
std::uint64_t heldByParser(const AVStream* stream) {
    const AVCodecParserContext* parser = av_stream_get_parser(stream);
    if (!parser || parser->cur_offset <= parser->next_frame_offset) return 0;
    return static_cast<std::uint64_t>(parser->cur_offset - parser->next_frame_offset);
}

// What opening has taken so far: the bytes read for the header (the demuxer
// may keep each, as a cover is, but no byte twice, however often a demuxer
// looking for a frame reads it again) and what the context holds; a header
// whose dictionaries the demuxer fills past mostTagsInADictionary takes
// longer than its size for each tag more, and more than any memory.
std::uint64_t openingTakes(const IoState& state, const AVFormatContext* context) {
    if (context && mostTagsInOne(context) > mostTagsInADictionary) return unboundedHeader;
    return std::min(state.headerBytesRead, state.file->size()) + (context ? heldBy(context) : 0);
}

int readPacket(void* opaque, std::uint8_t* into, int size) {
    auto* state = static_cast<IoState*>(opaque);
    // A demuxer looking for its sync reads on without end, and without a
    // packet: the reading is withdrawn here, at its reads.
    if (state->stop.stop_requested()) return AVERROR_EXIT;
    if (state->sinceProgress >= state->allowance) {
        // Before the sound, or within the header, the reading ends here;
        // whether what it decoded is the sound is decided once the decoder
        // has drained. After the sound began, sound may resume after any
        // stretch without it (a hole an unfinished download left, a pause
        // in a broadcast, a last packet muxed at the end) and the reading
        // goes on to the end of the file: the other streams are dropped, so
        // the demuxer keeps nothing of them, but the sound's own parser keeps
        // what it cannot frame, and is emptied when that reaches the allowance.
        if (!state->headerRead) return AVERROR_INVALIDDATA;
        if (!state->sound) {
            state->ranOut = state->stopped = true;
            return AVERROR_EOF;
        }
        state->stretchedWithoutSound = true;
        if (heldByParser(state->sound) >= state->allowance) {
            state->stopped = state->parserEmptied = state->parserWasEmptied = true;
            return AVERROR_EOF;
        }
    }
    const auto from = static_cast<std::uint64_t>(state->position);
    std::size_t wanted = std::min(static_cast<std::size_t>(std::max(size, 0)), mostBytesARead);
    if (!state->headerRead) {
        // The demuxer reads a cover or an attachment in one read, into
        // memory it keeps: no more than what the header has left, of its
        // bytes and of its memory.
        const std::uint64_t taken = openingTakes(*state, state->opening);
        if (state->headerTooLarge || taken >= state->headerMemory) {
            state->headerTooLarge = true;
            state->tooManyTags |= taken == unboundedHeader;
            return AVERROR(ENOMEM);
        }
        const std::uint64_t inTags = from < state->tagsEnd ? state->tagsEnd - from : 0;
        const std::uint64_t left =
            std::min(inTags + state->allowance - state->sinceProgress, state->headerMemory - taken);
        wanted = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, left));
    }
    long long got = state->file->readAt(from, into, wanted);
    if (got < 0) return AVERROR(EIO);
    if (got == 0) return AVERROR_EOF;
    state->parserEmptied = false;
    const std::uint64_t to = from + static_cast<std::uint64_t>(got);
    for (const ShownBytes& shown : state->shown)
        for (std::size_t i = 0; i < shown.bytes.size(); ++i)
            if (shown.offset + i >= from && shown.offset + i < to) into[shown.offset + i - from] = shown.bytes[i];
    if (to > state->tagsEnd) state->sinceProgress += to - std::max(from, state->tagsEnd);
    if (!state->headerRead) state->headerBytesRead += static_cast<std::uint64_t>(got);
    state->position += got;
    return static_cast<int>(got);
}

// FFmpeg's raw AC-3, E-AC-3 and DTS demuxers time their frames in the
// 1/90,000 s every new stream is given, in which a frame at 44.1 kHz (1,536
// or 512 samples) is no whole count: each is timed short, and a place found
// by those times lands early by their sum (6.5 ms at 30 s). Before any
// packet is read they are given the base FFmpeg's ADTS demuxer times AAC in,
// a whole count of every rate's frames, in 64 bits, which no file outlasts.
void timeFramesExactly(AVFormatContext* context) {
    constexpr AVRational everyRatesFrames{1, 28'224'000};
    const std::string_view name = context->iformat->name;
    if (name != "ac3" && name != "eac3" && name != "dts") return;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        context->streams[i]->time_base = everyRatesFrames;
        context->streams[i]->pts_wrap_bits = 64;
    }
}

// FFmpeg's own loops that read no byte (finding the streams' parameters)
// ask this between packets.
int withdrawn(void* opaque) { return static_cast<const IoState*>(opaque)->stop.stop_requested() ? 1 : 0; }

std::int64_t seekIo(void* opaque, std::int64_t offset, int whence) {
    auto* state = static_cast<IoState*>(opaque);
    const auto size = static_cast<std::int64_t>(state->file->size());
    if (whence & AVSEEK_SIZE) return size;
    whence &= ~AVSEEK_FORCE;
    std::int64_t base = whence == SEEK_CUR ? state->position : whence == SEEK_END ? size : 0;
    std::int64_t to = 0;
    if (__builtin_add_overflow(base, offset, &to) || to < 0) return AVERROR(EINVAL);
    state->position = to;
    return state->position;
}

// A container that names other inputs (a playlist, a manifest, a session
// description, a list of files) would have the demuxer fetch them: from
// other files, from addresses on the network, from sockets that wait for
// good. Only the bytes of the file at hand are ever read.
int refuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

struct FreeIo {
    void operator()(AVIOContext* io) const {
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
};
struct CloseInput {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};

// The demuxer FFmpeg's probe finds for the file; fails when none does, when
// it only guessed one the file's name contradicts, or when the decoder refuses
// the one it finds: a file that names other inputs is a format not supported,
// anything else (text, pictures) no audio.
const AVInputFormat* probedFormat(AVIOContext* io, const InputFile& file, int& score) {
    const AVInputFormat* format = nullptr;
    score = av_probe_input_buffer2(io, &format, file.path().c_str(), nullptr, 0, 0);
    if (score < 0 || !format) fail();
    if (av_match_list(format->name, readableDemuxers().c_str(), ',') > 0) {
        // A raw stream's demuxer guesses from a few likely bytes, which raw
        // samples or any other format may hold: such a guess stands only
        // where the file's name does not say otherwise, or says nothing of a
        // format whose names FFmpeg lists.
        if (score < AVPROBE_SCORE_EXTENSION && !nameAdmitsGuess(file.path(), format->name, format->extensions)) fail();
        return format;
    }
    if (av_match_list(format->name, demuxersNamingOtherInputs().c_str(), ',') > 0) fail(DecodeError::unsupported);
    fail();
}

// A container sniffed from the first bytes is only a hint: frames of one
// stream begin as another's do (ADTS with MPEG audio's sync word). It is
// forced unless FFmpeg's probe, which reads on, finds another format from the
// bytes themselves, more surely than a file's name alone would say it.
void confirmSniffed(AVIOContext* io, const InputFile& file, const AVInputFormat* sniffed) {
    const AVInputFormat* probed = nullptr;
    const int score = av_probe_input_buffer2(io, &probed, file.path().c_str(), nullptr, 0, 0);
    if (score > AVPROBE_SCORE_EXTENSION && probed && probed != sniffed) fail();
}

// Members own each piece as soon as it exists, so a failure part-way through
// the constructor frees what was opened.
class Demuxer {
public:
    // Without a forced format, FFmpeg's probe chooses one.
    Demuxer(const InputFile& file, const AVInputFormat* forced, const DecodeLimits& limits)
        : state_{&file, limits.headerBytes, leadingTagBytes(file)} {
        state_.stop = limits.stop;
        endIfWithdrawn();
        state_.headerMemory = limits.headerMemoryFor(file.size());
        // Opening happens within the reservation: what it may take is held
        // there first. Where that cannot be now, the header is read within
        // the room held (nothing of the sound is yet), or what a small
        // file's header takes: a header that needs more is read again once
        // its room is free, and one that fits tells at once what its sound needs.
        if (limits.room && !limits.room->tryGrow(state_.headerMemory)) {
            roomForHeader_ = std::min(state_.headerMemory, limits.room->capacity());
            state_.headerMemory = std::min(state_.headerMemory, std::max(limits.room->bytes(), leastHeaderMemory));
        }
        // Before the probe reads a byte: what it reads is kept for the demuxer.
        const std::uint64_t inChunks = riffHeaderMemory(file, state_.headerMemory, state_.shown, limits.stop);
        const std::uint64_t inElements = matroskaHeaderMemory(file, state_.headerMemory, state_.shown);
        // A play shows FFmpeg no picture of the ID3 tags at the start, as it
        // shows it no MP4 cover: one of hundreds of megabytes would be read
        // at every jump.
        const std::uint64_t inId3Tags =
            id3TagsMemory(file, state_.headerMemory, limits.use == Use::play ? &state_.shown : nullptr);
        auto* buffer = static_cast<unsigned char*>(av_malloc(ioBufferBytes));
        if (!buffer) throw std::bad_alloc();
        io_.reset(avio_alloc_context(buffer, ioBufferBytes, 0, &state_, readPacket, nullptr, seekIo));
        if (!io_) {
            av_free(buffer);
            throw std::bad_alloc();
        }
        try {
            if (forced) confirmSniffed(io_.get(), file, forced);
            else forced = probedFormat(io_.get(), file, probeScore_);
        } catch (const ReaderFailure&) {
            endIfWithdrawn();  // the probe was cut short
            throw;
        }
        endIfWithdrawn();
        // FFmpeg keeps the frames of ID3v2 tags at the start of any file,
        // the Matroska demuxer a header's elements, in lists of their own,
        // out of sight until the whole header is kept, the RIFF reader
        // allocates an INFO value at the size it states, and the FLAC and
        // Ogg readers file a block of Vorbis comments at once: they are
        // counted before they are read (ID3 tags within WAV and AIFF chunks
        // too; and an APE tag's items and an MP4's, whose repeats are out of sight).
        const std::string_view name = forced->name;
        std::uint64_t unseen = inId3Tags;
        const auto add = [&](std::uint64_t bytes) {
            unseen = bytes > unboundedHeader - unseen ? unboundedHeader : unseen + bytes;
        };
        if (name == "matroska,webm") add(inElements);
        if (name == "flac") add(flacHeaderMemory(file));
        if (name == "ogg") add(oggHeaderMemory(file, state_.headerMemory, limits.stop));
        // A play has no use for a cover: one of hundreds of megabytes would
        // be read at every jump.
        if (name == "mov,mp4,m4a,3gp,3g2,mj2")
            add(mp4TagsMemory(file, limits.use == Use::play ? &state_.shown : nullptr));
        constexpr std::array<std::string_view, 7> readingApeTags{"aac", "ape", "mpc", "mpc8", "tak", "tta", "wv"};
        if (std::find(readingApeTags.begin(), readingApeTags.end(), name) != readingApeTags.end())
            add(apeTagMemory(file));
        if (name == "wav" || name == "avi" || name == "aiff") add(inChunks);
        if (unseen > state_.headerMemory) refuseHeader(unseen == unboundedHeader, limits);
        // Only the demuxers of the formats the decoder reads, no protocol
        // at all, for the demuxers that connect without io_open, and no
        // decoder but of sound while the streams are learnt.
        AVDictionary* options = nullptr;
        if (av_dict_set(&options, "format_whitelist", readableDemuxers().c_str(), 0) < 0 ||
            av_dict_set(&options, "protocol_whitelist", "", 0) < 0 ||
            av_dict_set(&options, "codec_whitelist", audioDecoders().c_str(), 0) < 0) {
            av_dict_free(&options);
            throw std::bad_alloc();
        }
        AVFormatContext* context = avformat_alloc_context();
        if (!context) {
            av_dict_free(&options);
            throw std::bad_alloc();
        }
        context->pb = io_.get();
        context->flags |= AVFMT_FLAG_CUSTOM_IO;
        context->io_open = refuseNestedOpen;
        context->interrupt_callback = {withdrawn, &state_};
        // The path only lends its extension to probing; reads go through io_.
        // On failure FFmpeg frees the context itself.
        state_.opening = context;
        const int opened = avformat_open_input(&context, file.path().c_str(), forced, &options);
        state_.opening = nullptr;
        av_dict_free(&options);
        if (opened >= 0) context_.reset(context);
        endIfWithdrawn();
        if (opened >= 0) timeFramesExactly(context);
        // What the demuxer made of the header once read (pictures of ID3
        // tags, chapters and streams from its own lists) counts as well.
        const std::uint64_t taken = openingTakes(state_, context_.get());
        if (state_.headerTooLarge || taken > state_.headerMemory)
            refuseHeader(state_.tooManyTags || taken == unboundedHeader, limits);
        endIfWithdrawn();
        if (opened < 0) fail();
        dropAttachedFiles(context);
        // The header (covers, attachments, indexes) is read: from here on
        // progress must come every so often.
        state_.allowance = limits.bytesWithoutSound;
        state_.sinceProgress = 0;
        state_.headerRead = true;
        const int found = avformat_find_stream_info(context, nullptr);
        endIfWithdrawn();
        if (found < 0) fail();
        // What learning the streams added (streams found in packets, codec
        // data) is part of opening too.
        openingTook_ = openingTakes(state_, context);
        if (openingTook_ > state_.headerMemory) refuseHeader(openingTook_ == unboundedHeader, limits);
    }

    AVFormatContext* get() const { return context_.get(); }
    // A decode whose stop was requested ends as a stopped decode does,
    // whatever FFmpeg made of the reading it cut short.
    void endIfWithdrawn() const {
        if (state_.stop.stop_requested()) failForMemory(ResourceError::outOfMemory());
    }
    // What opening the file took and the context keeps while the sound is read.
    std::uint64_t openingTook() const { return openingTook_; }
    // Whether the format was named (by the caller, or by the probe with the
    // certainty of a file's extension or more), not guessed from a sync word
    // somewhere in the bytes.
    bool formatIsSure() const { return probeScore_ >= AVPROBE_SCORE_EXTENSION; }
    // A frame was decoded, or a packet came before the sound's first: the
    // reading may go on for as long again.
    void madeProgress() { state_.sinceProgress = 0; }
    // The stream's sound was decoded: the reading goes on to the end of the file.
    void heardSound(const AVStream* sound) {
        state_.sound = sound;
        state_.sinceProgress = 0;
    }
    // Whether the allowance ended the reading before the sound began.
    bool ranOut() const { return state_.ranOut; }
    // Whether the allowance ended the reading, which did not go on.
    bool stopped() const { return state_.stopped; }
    // Whether a stretch of the allowance passed without sound after the sound began.
    bool stretchedWithoutSound() const { return state_.stretchedWithoutSound; }
    // Whether the sound's parser is giving up what it kept, since the
    // reading ended for it.
    bool parserEmptied() const { return state_.parserEmptied; }
    bool parserWasEmptied() const { return state_.parserWasEmptied; }
    // Where the allowance ended the reading (to empty the parser, or before
    // the sound while the demuxer learnt the streams) and sound was decoded,
    // the reading goes on from there; seeking to where it is only clears the
    // end, and the parser and the stream's timestamps go on as they were.
    // Whether the reading ended for good is told afterwards.
    bool wentOn() {
        if (!state_.stopped || !state_.sound) return false;
        if (avio_seek(io_.get(), avio_tell(io_.get()), SEEK_SET) < 0) fail();
        state_.stopped = false;
        state_.sinceProgress = 0;
        state_.wentOnAt = state_.position;
        return true;
    }
    // Whether the demuxer read on where the reading went on, or was at the
    // file's end: one that takes an end for good (Matroska) stops at once,
    // and the rest of the file may hold sound.
    bool readOnWhereItWentOn() const {
        return !state_.wentOnAt || state_.position > *state_.wentOnAt ||
               static_cast<std::uint64_t>(state_.position) >= state_.file->size();
    }
    // The bytes of the sound's packets the decoder took (a stream parser
    // hands over what it cannot frame as well, which the decoder refuses),
    // and of the leading ID3 tags, which are no packet.
    void decoderTook(const AVPacket& packet) { streamBytes_ += static_cast<std::uint64_t>(packet.size); }
    std::uint64_t streamBytes() const { return streamBytes_; }
    std::uint64_t tagBytes() const { return state_.tagsEnd; }
    // The share of the file read so far.
    double shareRead() const {
        const auto size = static_cast<double>(state_.file->size());
        return size > 0 ? std::min(static_cast<double>(state_.position) / size, 1.0) : 0.0;
    }

private:
    // A header whose dictionaries hold too many tags no memory would let
    // this program read. One past what the room held could take is read
    // again once the room it may take is free. One that takes more than a
    // file of its size may (which only chapters, tags and tracks by the
    // hundred thousand do, no cover or attachment) no memory would let it
    // read either; one that takes more than this computer's share of the
    // budget would read on a larger one.
    [[noreturn]] void refuseHeader(bool tooManyTags, const DecodeLimits& limits) const {
        if (tooManyTags) failForMemory(ResourceError::tooManyTags());
        if (roomForHeader_ > state_.headerMemory)
            throw ReaderFailure{DecodeError::unreadable, true, std::nullopt, roomForHeader_};
        if (state_.headerMemory < limits.headerMemory) failForMemory(ResourceError::tooManyTags());
        failForMemory(ResourceError::largeHeader(state_.headerMemory));
    }

    IoState state_;
    std::uint64_t roomForHeader_ = 0;  // what opening may take, where the room could not hold it
    std::uint64_t openingTook_ = 0;
    int probeScore_ = AVPROBE_SCORE_MAX;
    std::uint64_t streamBytes_ = 0;
    std::unique_ptr<AVIOContext, FreeIo> io_;
    std::unique_ptr<AVFormatContext, CloseInput> context_;  // closed before io_
};

struct FreeCodec {
    void operator()(AVCodecContext* codec) const { avcodec_free_context(&codec); }
};
struct FreePacket {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FreeFrame {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};

// ---- Protection and tracks ----

bool isProtected(const AVFormatContext* context) {
    constexpr std::array<std::uint32_t, 5> encryptedEntries{MKTAG('e', 'n', 'c', 'a'), MKTAG('d', 'r', 'm', 's'),
                                                            MKTAG('d', 'r', 'm', 'i'), MKTAG('e', 'n', 'c', 'v'),
                                                            MKTAG('e', 'n', 'c', 't')};
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream* stream = context->streams[i];
        const auto tag = stream->codecpar->codec_tag;
        if (std::find(encryptedEntries.begin(), encryptedEntries.end(), tag) != encryptedEntries.end()) return true;
            // The stream's own side data moved into its parameters in FFmpeg 6.1
            // (libavcodec 60.31), where the older call is deprecated; it is gone in 8.
#if LIBAVCODEC_VERSION_INT >= AV_VERSION_INT(60, 31, 100)
        if (av_packet_side_data_get(stream->codecpar->coded_side_data, stream->codecpar->nb_coded_side_data,
                                    AV_PKT_DATA_ENCRYPTION_INIT_INFO))
            return true;
#else
        if (av_stream_get_side_data(stream, AV_PKT_DATA_ENCRYPTION_INIT_INFO, nullptr)) return true;
#endif
    }
    return false;
}

int firstAudioStream(const AVFormatContext* context) {
    for (unsigned i = 0; i < context->nb_streams; ++i)
        if (context->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) return static_cast<int>(i);
    return -1;
}

// A media container holding tracks of its own (video, text, data): its lack
// of sound is a fact about the file. Text and still images, which FFmpeg's
// probing also opens as "media", hold no tracks in this sense.
bool holdsOtherTracks(const AVFormatContext* context) {
    const std::string_view demuxer = context->iformat->name;
    if (demuxer == "tty" || demuxer.starts_with("image2") || demuxer.ends_with("_pipe")) return false;
    return context->nb_streams > 0;
}

// ---- The stored stream ----

std::uint32_t depthCode(int bits) {
    switch (bits) {
    case 16: return 1;
    case 20: return 2;
    case 24: return 3;
    case 32: return 4;
    default: return 0;
    }
}

bool isPcm(AVCodecID id) { return id >= AV_CODEC_ID_PCM_S16LE && id < AV_CODEC_ID_ADPCM_IMA_QT; }

bool isFloatPcm(AVCodecID id) {
    switch (id) {
    case AV_CODEC_ID_PCM_F16LE:
    case AV_CODEC_ID_PCM_F24LE:
    case AV_CODEC_ID_PCM_F32BE:
    case AV_CODEC_ID_PCM_F32LE:
    case AV_CODEC_ID_PCM_F64BE:
    case AV_CODEC_ID_PCM_F64LE: return true;
    default: return false;
    }
}

StreamDescription streamOf(const AVCodecContext* codec) {
    const int rawBits = codec->bits_per_raw_sample;
    switch (codec->codec_id) {
    case AV_CODEC_ID_AAC:
    case AV_CODEC_ID_AAC_LATM: return {fourCC("aac "), 0, 0};
    case AV_CODEC_ID_MP3: return {fourCC(".mp3"), 0, 0};
    case AV_CODEC_ID_MP2: return {fourCC(".mp2"), 0, 0};
    case AV_CODEC_ID_MP1: return {fourCC(".mp1"), 0, 0};
    case AV_CODEC_ID_AC3: return {fourCC("ac-3"), 0, 0};
    case AV_CODEC_ID_EAC3: return {fourCC("ec-3"), 0, 0};
    case AV_CODEC_ID_OPUS: return {fourCC("opus"), 0, 0};
    case AV_CODEC_ID_VORBIS: return {fourCC("vorb"), 0, 0};
    case AV_CODEC_ID_ALAC: return {fourCC("alac"), depthCode(rawBits), 0};
    case AV_CODEC_ID_FLAC: return {fourCC("flac"), depthCode(rawBits), 0};
    case AV_CODEC_ID_PCM_MULAW: return {fourCC("ulaw"), 0, 0};
    case AV_CODEC_ID_PCM_ALAW: return {fourCC("alaw"), 0, 0};
    default: break;
    }
    if (isPcm(codec->codec_id)) {
        const int bits = av_get_bits_per_sample(codec->codec_id);
        return {fourCC("lpcm"), isFloatPcm(codec->codec_id) ? 1u : 0u, static_cast<std::uint32_t>(std::max(bits, 0))};
    }
    return {0, 0, 0};
}

// ---- Conversion to interleaved float at the output rate ----

class Converter {
public:
    Converter(int channels, int rate) : channels_(channels), rate_(rate) {}
    ~Converter() {
        swr_free(&resampler_);
        av_channel_layout_uninit(&inLayout_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Into `sink`, anything with appendInterleaved(const float*, frames).
    template <typename Sink>
    void convert(const AVFrame* frame, Sink& sink) {
        if (!resampler_ || frame->format != inFormat_ || frame->sample_rate != inRate_ ||
            av_channel_layout_compare(&frame->ch_layout, &inLayout_) != 0) {
            flush(sink);
            configure(frame);
        }
        run(const_cast<const std::uint8_t**>(frame->extended_data), frame->nb_samples, sink);
    }

    template <typename Sink>
    void flush(Sink& sink) {
        if (!resampler_) return;
        while (run(nullptr, 0, sink) > 0) {}
    }

    // Forgets what it holds (a seek), without giving it out.
    void reset() {
        swr_free(&resampler_);
        av_channel_layout_uninit(&inLayout_);
        inFormat_ = -1;
        inRate_ = 0;
    }

private:
    void configure(const AVFrame* frame) {
        swr_free(&resampler_);
        av_channel_layout_uninit(&inLayout_);
        if (frame->ch_layout.nb_channels <= 0 || frame->sample_rate <= 0) fail();
        checkSampleRate(frame->sample_rate);
        if (av_channel_layout_copy(&inLayout_, &frame->ch_layout) < 0) throw std::bad_alloc();
        inFormat_ = frame->format;
        inRate_ = frame->sample_rate;

        const int inChannels = frame->ch_layout.nb_channels;
        AVChannelLayout in{};
        if (frame->ch_layout.order == AV_CHANNEL_ORDER_NATIVE) {
            if (av_channel_layout_copy(&in, &frame->ch_layout) < 0) throw std::bad_alloc();
        } else {
            av_channel_layout_default(&in, inChannels);
        }
        AVChannelLayout out{};
        av_channel_layout_default(&out, channels_);
        // Without named positions there is nothing to mix by: keep channels by index.
        const bool byIndex = in.order != AV_CHANNEL_ORDER_NATIVE;
        int status = swr_alloc_set_opts2(&resampler_, &out, AV_SAMPLE_FMT_FLT, rate_, &in,
                                         static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&in);
        av_channel_layout_uninit(&out);
        if (status < 0) fail();
        if (byIndex) {
            std::vector<double> matrix(static_cast<std::size_t>(channels_ * inChannels), 0.0);
            for (int o = 0; o < channels_; ++o) matrix[static_cast<std::size_t>(o * inChannels + o % inChannels)] = 1.0;
            if (swr_set_matrix(resampler_, matrix.data(), inChannels) < 0) fail();
        }
        if (swr_init(resampler_) < 0) fail();
    }

    template <typename Sink>
    int run(const std::uint8_t** in, int inFrames, Sink& sink) {
        const int capacity = std::max(swr_get_out_samples(resampler_, inFrames), 0) + 32;
        scratch_.resize(static_cast<std::size_t>(capacity) * static_cast<std::size_t>(channels_));
        auto* out = reinterpret_cast<std::uint8_t*>(scratch_.data());
        int got = swr_convert(resampler_, &out, capacity, in, inFrames);
        if (got < 0) fail();
        sink.appendInterleaved(scratch_.data(), static_cast<std::size_t>(got));
        return got;
    }

    int channels_;
    int rate_;
    SwrContext* resampler_ = nullptr;
    AVChannelLayout inLayout_{};
    int inFormat_ = -1;
    int inRate_ = 0;
    std::vector<float> scratch_;  // one block, interleaved, before it is spread over the channels
};

// ---- The shared decode ----

// The frames the container states for the stream, from its duration.
std::uint64_t statedFrames(const AVFormatContext* context, const AVStream* stream, int rate) {
    double seconds = 0;
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        seconds = static_cast<double>(stream->duration) * av_q2d(stream->time_base);
    else if (context->duration != AV_NOPTS_VALUE && context->duration > 0)
        seconds = static_cast<double>(context->duration) / AV_TIME_BASE;
    const double frames = seconds * rate;
    return frames < 1e15 ? static_cast<std::uint64_t>(frames) : std::uint64_t(1e15);
}

// A little room for the duration's error, so the channels are not copied to grow.
std::uint64_t withRoom(std::uint64_t frames) { return frames + frames / 100 + blockFrames; }

// The channels and rate the stream decodes to: the general path assumes
// what a stream does not say; the forced one gives up.
struct OutputShape {
    int channels = 0;
    int rate = 0;
};

OutputShape outputShape(const AVCodecParameters* parameters, const Rules& rules) {
    OutputShape shape{parameters->ch_layout.nb_channels, parameters->sample_rate};
    if (rules.general) {
        if (shape.rate <= 0) shape.rate = fallbackSampleRate;
        shape.channels = shape.channels == 0 ? fallbackChannelCount : std::min(shape.channels, mostAssetChannels);
    } else if (shape.rate <= 0 || shape.channels <= 0) {
        fail();
    }
    return shape;
}

StatedStream statedOf(const AVFormatContext* context, const AVStream* stream, OutputShape shape) {
    const AVCodecID id = stream->codecpar->codec_id;
    const int bits = isPcm(id) ? av_get_bits_per_sample(id) : 0;
    StatedStream stated;
    stated.frames = statedFrames(context, stream, shape.rate);
    stated.channelCount = static_cast<std::size_t>(shape.channels);
    stated.sampleRate = shape.rate;
    stated.pcm = bits > 0;
    stated.storedBytesPerFrame = stated.pcm ? bits / 8.0 * std::max(stream->codecpar->ch_layout.nb_channels, 1)
                                            : shape.channels * static_cast<double>(sizeof(float)) / compressedExpansion;
    return stated;
}

// Whether a decoder's error refuses the bytes it was handed, which players
// skip as a damaged frame (AC-3 answers bytes without a frame with its
// parser's own errors), and not the stream: memory, a misuse, a feature the
// decoder lacks.
bool refusesTheBytes(int error) {
    constexpr std::array<int, 6> aboutTheStream{AVERROR(ENOMEM),      AVERROR(EINVAL), AVERROR(ENOSYS),
                                                AVERROR_PATCHWELCOME, AVERROR_BUG,     AVERROR_BUG2};
    return std::find(aboutTheStream.begin(), aboutTheStream.end(), error) == aboutTheStream.end();
}

// The packets of the stream at `index`, one at a time, as the demuxer reads
// them. Until the stream's first packet, a packet of any stream is progress:
// a video's sound may begin seconds into its picture. From then on the other
// streams are dropped, so a demuxer that can skip them never reads them, and
// only what the reader makes of the stream's own packets is progress: a stream
// parser finds frames in random bytes too. An empty packet holds no sound (a
// muxer may end a stream with one that only carries a new header) and is
// passed by.
class StreamPackets {
public:
    StreamPackets(Demuxer& demuxer, int index) : demuxer_(demuxer), index_(index) {}

    // The next packet, into `packet`; false at the end of the reading, which
    // fails unless it ended at the end of the file or where the allowance
    // stopped it.
    bool next(AVPacket* packet) {
        AVFormatContext* context = demuxer_.get();
        for (;;) {
            const int status = av_read_frame(context, packet);
            // A demuxer that lost its sync (MPEG-TS in a hole) asks to be called
            // again once it has read on; asked twice at one place, it is stuck.
            if (status == AVERROR(EAGAIN) && avio_tell(context->pb) != againAt_) {
                againAt_ = avio_tell(context->pb);
                continue;
            }
            // A demuxer cut short within a packet may take the end for an error.
            if (status < 0 && demuxer_.wentOn()) continue;
            if (status < 0) {
                demuxer_.endIfWithdrawn();
                if (status != AVERROR_EOF && !demuxer_.stopped()) fail();
                if (!demuxer_.readOnWhereItWentOn()) fail();
                return false;
            }
            if (packet->stream_index == index_) {
                if (!othersDropped_) {
                    for (unsigned i = 0; i < context->nb_streams; ++i)
                        if (static_cast<int>(i) != index_) context->streams[i]->discard = AVDISCARD_ALL;
                    othersDropped_ = true;
                    demuxer_.madeProgress();
                }
                if (packet->size > 0) return true;
            } else if (!othersDropped_) {
                demuxer_.madeProgress();
            }
            av_packet_unref(packet);
        }
    }

private:
    Demuxer& demuxer_;
    int index_;
    bool othersDropped_ = false;
    std::int64_t againAt_ = -1;  // where the demuxer last asked to be called again
};

// Returns how many packets of the stream were handed to the decoder.
std::uint64_t decodePackets(Demuxer& demuxer, int index, AVCodecContext* codec, Converter& converter,
                            ChannelSink& sink) {
    AVFormatContext* context = demuxer.get();
    std::unique_ptr<AVPacket, FreePacket> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FreeFrame> frame(av_frame_alloc());
    if (!packet || !frame) throw std::bad_alloc();

    std::uint64_t decoded = 0, refused = 0;  // frames
    bool leftovers = false;                  // the packet is what an emptied parser gave up
    auto receiveAll = [&] {
        for (;;) {
            int status = avcodec_receive_frame(codec, frame.get());
            if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return;
            if (status < 0 && !refusesTheBytes(status)) fail();
            if (status < 0) {  // a damaged frame is skipped, as players do
                if (!leftovers) ++refused;
                continue;
            }
            converter.convert(frame.get(), sink);
            av_frame_unref(frame.get());
            ++decoded;
            demuxer.heardSound(context->streams[index]);
        }
    };

    std::uint64_t packets = 0;
    StreamPackets stream(demuxer, index);
    while (stream.next(packet.get())) {
        if (av_packet_get_side_data(packet.get(), AV_PKT_DATA_ENCRYPTION_INFO, nullptr)) {
            av_packet_unref(packet.get());
            fail(DecodeError::protectedContent);
        }
        ++packets;
        // What an emptied parser gives up is the last frames it held back
        // and the bytes it found no frame in: the decoder's refusal of those
        // bytes says nothing of the frames the parser found.
        leftovers = demuxer.parserEmptied();
        // A hole's bytes come glued to the first frame after it.
        int sent = avcodec_send_packet(codec, packet.get());
        if (sent < 0 && !refusesTheBytes(sent)) {
            av_packet_unref(packet.get());
            fail();
        }
        if (sent < 0 && !leftovers) ++refused;
        if (sent >= 0) demuxer.decoderTook(*packet);
        av_packet_unref(packet.get());
        receiveAll();
    }
    // FFmpeg's FLAC parser, emptied, finds no frame again after a long
    // stretch of bytes without one: the sound that follows would be left out.
    if (demuxer.parserWasEmptied() && codec->codec_id == AV_CODEC_ID_FLAC) fail();
    leftovers = false;
    if (avcodec_send_packet(codec, nullptr) < 0) fail();  // enters draining mode
    receiveAll();
    converter.flush(sink);
    // Where a long stretch held no sound (a video's picture after its
    // sound, a tag at the end, a hole), what was decoded is the sound, unless
    // the decoder refused more frames than it took: a stream parser finds
    // frames in random bytes too, and a few of them decode.
    if ((demuxer.ranOut() || demuxer.stretchedWithoutSound()) && (decoded == 0 || refused > decoded)) fail();
    return packets;
}

// ---- How long the sound is, by its packets ----

// The most frames a packet of compressed sound is taken for, whatever its
// container states of it: no codec's frame holds more (FLAC's largest block
// is 65,535 samples).
constexpr double mostFramesInAPacket = 65536;

// Whether the demuxer works a packet's duration out from the codec's own
// bytes (an Ogg stream's codec headers and packets, a FLAC, WavPack or APE
// block's header, a bare stream's frame headers), not from what a container
// states of the packet.
bool timesPacketsByTheCodec(const AVInputFormat* format) {
    constexpr std::array<std::string_view, 16> names{"ogg", "flac", "wv",  "ape",  "tta",    "tak", "mpc", "mpc8",
                                                     "aac", "mp3",  "ac3", "eac3", "truehd", "mlp", "dts", "loas"};
    return std::find(names.begin(), names.end(), std::string_view(format->name)) != names.end();
}

// The most frames one packet holds by the codec's own parameters: ALAC's
// frame length, FLAC's largest block (in its STREAMINFO), Opus's 120 ms;
// 0 where they do not say.
double mostFramesByTheCodec(const AVCodecParameters* parameters) {
    constexpr int alacFrameLengthAt = 12;  // past the atom's size, name and version
    constexpr int flacLargestBlockAt = 2;  // in STREAMINFO, past the smallest block
    constexpr int flacStreamInfoBytes = 34;
    constexpr double mostOpusSeconds = 0.12;
    const std::uint8_t* data = parameters->extradata;
    int size = parameters->extradata_size;
    switch (parameters->codec_id) {
    case AV_CODEC_ID_ALAC: return data && size >= alacFrameLengthAt + 4 ? AV_RB32(data + alacFrameLengthAt) : 0;
    case AV_CODEC_ID_FLAC:
        if (data && size >= 8 && std::memcmp(data, "fLaC", 4) == 0) {  // the marker and a block's header
            data += 8;
            size -= 8;
        }
        return data && size >= flacStreamInfoBytes ? AV_RB16(data + flacLargestBlockAt) : 0;
    case AV_CODEC_ID_OPUS: return mostOpusSeconds * parameters->sample_rate;
    default: return 0;
    }
}

// The seconds one packet of the stream holds: by the codec, where its frames
// are of a size it fixes (AAC, MPEG audio, AC-3) or that follows from their
// bytes (PCM); else as the demuxer works it out from the codec's own bytes
// (FLAC's block size, an Opus packet's frames in Ogg), at most
// mostFramesInAPacket; else, where the decoder decides what a packet holds,
// what its container merely states of it counts no further than the codec's
// own parameters bound it (an overstated duration is cut to ALAC's frame
// length), and not at all where they do not, nor in Matroska, which rounds
// every time to the millisecond: 0 where nothing says.
double secondsIn(const AVPacket& packet, const AVStream* stream, const AVInputFormat* format) {
    AVCodecParameters* parameters = stream->codecpar;
    const int rate = parameters->sample_rate;
    if (rate <= 0) return 0;
    // WMA's is a guess from its bit rate, a frame short of what it decodes.
    const bool guessed = parameters->codec_id == AV_CODEC_ID_WMAV1 || parameters->codec_id == AV_CODEC_ID_WMAV2;
    if (const int frames = guessed ? 0 : av_get_audio_frame_duration2(parameters, packet.size); frames > 0)
        return static_cast<double>(frames) / rate;
    if (packet.duration <= 0) return 0;
    const double stated = static_cast<double>(packet.duration) * av_q2d(stream->time_base);
    if (timesPacketsByTheCodec(format)) return std::min(stated, mostFramesInAPacket / rate);
    if (std::strcmp(format->name, "matroska,webm") == 0) return 0;
    return std::min(stated, mostFramesByTheCodec(parameters) / rate);
}

// How long the stream's sound lasts by its packets, read to the end of the
// file without decoding them: the sum of what each packet holds, and for a
// packet that says nothing, what those that say hold on average. Absent
// where none says. Neither the header's length nor the packets' times count:
// each packet claims no more than its own frame, so a length the file's
// bytes do not hold is never taken for its sound, and a long sound stored
// in few bytes (hours of silence) is known for what it is at once.
// Whether a stream's packets may be measured: its container states its
// shape, or its first frames told it. A raw stream's demuxer named by an
// extension gives packets of whatever bytes it is handed, which only decoding
// tells from sound.
bool measurable(const AVStream* stream) {
    return stream->codecpar->sample_rate > 0 && stream->codecpar->ch_layout.nb_channels > 0;
}

// What a stream's packets say of its length: the sum of what they hold, as
// above, and apart from it how far their times reach, from the first's to
// the last's end (a Matroska block's time and duration, each to its
// millisecond), a duration counting no further than the codec's parameters
// bound a packet, or mostFramesInAPacket where they do not.
struct PacketSeconds {
    std::optional<double> held;
    std::optional<double> timed;
};

PacketSeconds secondsOfPackets(Demuxer& demuxer, int index, const std::stop_token& stop) {
    const AVStream* stream = demuxer.get()->streams[index];
    const AVInputFormat* format = demuxer.get()->iformat;
    std::unique_ptr<AVPacket, FreePacket> packet(av_packet_alloc());
    if (!packet) throw std::bad_alloc();
    double seconds = 0;
    std::uint64_t told = 0, untold = 0;
    std::optional<std::int64_t> first, end;
    const double mostFrames = mostFramesByTheCodec(stream->codecpar);
    const std::int64_t longest =
        av_rescale_q(static_cast<std::int64_t>(mostFrames > 0 ? mostFrames : mostFramesInAPacket),
                     AVRational{1, stream->codecpar->sample_rate}, stream->time_base);
    StreamPackets packets(demuxer, index);
    while (packets.next(packet.get())) {
        const double held = secondsIn(*packet, stream, format);
        if (packet->pts != AV_NOPTS_VALUE) {
            first = std::min(first.value_or(packet->pts), packet->pts);
            end = std::max(end.value_or(packet->pts),
                           packet->pts + std::clamp<std::int64_t>(packet->duration, 0, longest));
        }
        av_packet_unref(packet.get());
        // The packets read on to the end of the file, as the sound is.
        demuxer.heardSound(stream);
        if (held > 0) {
            seconds += held;
            ++told;
        } else {
            ++untold;
        }
        if (stop.stop_requested()) failForMemory(ResourceError::outOfMemory());
    }
    PacketSeconds said;
    if (told > 0) said.held = seconds + seconds / static_cast<double>(told) * static_cast<double>(untold);
    // Frames timed before 0 prime the decoder (Vorbis's first block, Opus's
    // pre-skip) and are never heard.
    if (first) said.timed = static_cast<double>(*end - std::max<std::int64_t>(*first, 0)) * av_q2d(stream->time_base);
    return said;
}

// Where the demuxer of a stream without an index of its own (a bare stream,
// whose demuxer has FFmpeg keep one as it reads) found frames of it so far.
// None of Ogg's: each packet is placed at the page it begins on, which holds
// several (FLAC frames of quiet music), so a place pairs a page with a later
// packet's time; its demuxer finds a time exactly by its pages' granules.
std::vector<IndexPlace> placesOf(const AVFormatContext* context, AVStream* stream) {
    std::vector<IndexPlace> places;
    if (!(context->iformat->flags & AVFMT_GENERIC_INDEX) || std::strcmp(context->iformat->name, "ogg") == 0)
        return places;
    const int count = avformat_index_get_entries_count(stream);
    places.reserve(static_cast<std::size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i)
        if (const AVIndexEntry* entry = avformat_index_get_entry(stream, i))
            places.push_back({entry->pos, entry->timestamp, entry->flags, entry->size, entry->min_distance});
    return places;
}

// ---- The shared decode ----

// The file's first audio stream opened for decoding, with the length its
// container states, or as `measure` asks, by its packets: where that is no
// length (a compressed claim the file's size cannot hold, or none), or for
// any compressed stream (a header may say less than its sound holds too).
enum class Measure { never, whereUnstated, always };

class OpenedSound {
public:
    // `places`, where a demuxer found frames of this file before, are handed
    // to its demuxer, which then seeks by them at once.
    OpenedSound(const InputFile& file, const DecodeLimits& limits, const Rules& rules, Measure measure,
                const std::vector<IndexPlace>* places = nullptr) {
        open(file, limits, rules);
        const StatedStream header = statedOf(demuxer_->get(), stream(), shape_);
        StatedStream asked = header;
        // A header may say less than its sound holds as well.
        if (measure == Measure::always) asked.frames = 0;
        bool readThrough = false;
        stated_ = measuredWhereUnstated(asked, file.size(), [&]() -> std::optional<double> {
            if (measure == Measure::never || !measurable(stream())) return std::nullopt;
            readThrough = true;
            const PacketSeconds said = secondsOfPackets(*demuxer_, index_, limits.stop);
            timedSeconds_ = said.timed;
            return said.held;
        });
        if (!stated_.measured) stated_ = header;
        // Read to its end: the sound is read from the file opened again,
        // which seeks by the places the reading found.
        if (readThrough) {
            places_ = placesOf(demuxer_->get(), demuxer_->get()->streams[index_]);
            open(file, limits, rules);
        }
        if (!places) places = &places_;
        for (const IndexPlace& place : *places)
            if (av_add_index_entry(demuxer_->get()->streams[index_], place.position, place.time, place.size,
                                   place.distance, place.flags) < 0)
                break;
        // No decoder in this build, or one that will not open: the sound is there
        // but this computer cannot decode it.
        const AVCodecParameters* parameters = stream()->codecpar;
        const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
        if (!decoder) fail(rules.general ? DecodeError::unsupported : DecodeError::unreadable);
        codec_.reset(avcodec_alloc_context3(decoder));
        if (!codec_) throw std::bad_alloc();
        if (avcodec_parameters_to_context(codec_.get(), parameters) < 0) fail();
        codec_->thread_count = 1;
        codec_->pkt_timebase = stream()->time_base;
        if (avcodec_open2(codec_.get(), decoder, nullptr) < 0)
            fail(rules.general ? DecodeError::unsupported : DecodeError::unreadable);
        if (codec_->bits_per_raw_sample == 0) codec_->bits_per_raw_sample = parameters->bits_per_raw_sample;
    }

    Demuxer& demuxer() { return *demuxer_; }
    int index() const { return index_; }
    const AVStream* stream() const { return demuxer_->get()->streams[index_]; }
    OutputShape shape() const { return shape_; }
    // As the header states it, or as measured.
    const StatedStream& stated() const { return stated_; }
    // Where the measuring found frames of the sound.
    const std::vector<IndexPlace>& places() const { return places_; }
    // How far the measured packets' times reach.
    std::optional<double> timedSeconds() const { return timedSeconds_; }
    AVCodecContext* codec() const { return codec_.get(); }

private:
    void open(const InputFile& file, const DecodeLimits& limits, const Rules& rules) {
        demuxer_.reset();  // before the file is opened again: one opening is held at a time
        demuxer_ = std::make_unique<Demuxer>(file, rules.forcedFormat, limits);
        const AVFormatContext* context = demuxer_->get();
        if (isProtected(context)) fail(DecodeError::protectedContent);
        const int index = firstAudioStream(context);
        if (index < 0)
            fail(rules.general && holdsOtherTracks(context) ? DecodeError::noAudioTrack : DecodeError::unreadable);
        const AVCodecParameters* parameters = context->streams[index]->codecpar;
        const OutputShape shape = outputShape(parameters, rules);
        // Opened again, the file must be what it was.
        if (index_ >= 0 && (index != index_ || shape.rate != shape_.rate || shape.channels != shape_.channels)) fail();
        index_ = index;
        shape_ = shape;
        checkSampleRate(shape_.rate);
        // A container guessed from a sync word found deep in other bytes (text)
        // states streams of no codec FFmpeg knows: those bytes are no sound.
        if (parameters->codec_id == AV_CODEC_ID_NONE && !demuxer_->formatIsSure()) fail();
    }

    std::unique_ptr<Demuxer> demuxer_;
    int index_ = -1;
    OutputShape shape_;
    StatedStream stated_;
    std::optional<double> timedSeconds_;
    std::vector<IndexPlace> places_;
    std::unique_ptr<AVCodecContext, FreeCodec> codec_;
};

DecodedAudio decodeWithFfmpeg(const InputFile& file, const DecodeLimits& limits, const Rules& rules) {
    quietenLibraries();
    OpenedSound sound(file, limits, rules, Measure::whereUnstated);
    const int rate = sound.shape().rate, channels = sound.shape().channels;
    // Refused before anything is decoded when the stated or measured length cannot fit.
    const std::uint64_t expected = withRoom(justifiedFrames(sound.stated(), file.size(), limits));
    const StreamDescription description = streamOf(sound.codec());

    Demuxer& demuxer = sound.demuxer();
    ChannelSink sink(
        static_cast<std::size_t>(channels), rate, expected, limits, [&demuxer] { return demuxer.shareRead(); },
        demuxer.openingTook());
    Converter converter(channels, rate);
    const std::uint64_t packets = decodePackets(demuxer, sound.index(), sound.codec(), converter, sink);
    // No frame from packets that were there, or from a stream whose container
    // stated neither its rate nor its channels (a raw stream the extension
    // named, in which no frame was ever found), or from no bytes at all (a raw
    // stream's demuxer states its codec's usual rate): the bytes are not the
    // sound they were taken for. A stated stream without packets is empty.
    const AVCodecParameters* parameters = sound.stream()->codecpar;
    const bool stated = parameters->sample_rate > 0 && parameters->ch_layout.nb_channels > 0;
    if (sink.frames() == 0 && (packets > 0 || !stated || file.size() == 0)) fail();
    // A demuxer forced to a bare stream that framed only a small part of the
    // file found a few likely frames in other bytes (MPEG audio's parser does
    // in AAC): what it decoded is not the file's sound.
    const std::uint64_t bareBytes = file.size() - std::min(file.size(), demuxer.tagBytes());
    if (rules.bareStream &&
        static_cast<double>(demuxer.streamBytes()) < leastFramedShareOfBareStream * static_cast<double>(bareBytes))
        fail();

    DecodedAudio audio;
    audio.sampleRate = rate;
    audio.channels = sink.take();
    audio.source = SourceFormat::describe(description, rules.container);
    return audio;
}

// ---- Streaming ----

// Frames decoded and not yet read, interleaved.
class PendingFrames {
public:
    explicit PendingFrames(std::size_t channels) : channels_(channels) {}
    void appendInterleaved(const float* samples, std::size_t frames) {
        held_.insert(held_.end(), samples, samples + frames * channels_);
    }
    std::size_t frames() const { return (held_.size() - read_) / channels_; }
    const float* first() const { return held_.data() + read_; }
    void drop(std::size_t frames) { read_ = std::min(held_.size(), read_ + frames * channels_); }
    void clear() {
        held_.clear();
        read_ = 0;
    }

private:
    std::size_t channels_;
    std::vector<float> held_;
    std::size_t read_ = 0;  // samples
};

// How far back of the frame it seeks to a stream decodes from, so that its
// decoder is primed again there (MP3's bit reservoir, Opus's pre-roll).
constexpr double seekLeadSeconds = 1.0;

// A stream of the file's sound through FFmpeg. Where the frames it decodes
// sit is told by the times FFmpeg gives them, from the sound's first frame's
// on: a seek lands as FFmpeg's own does, a little before the frame, by the
// container's index or times, or by the places a demuxer without an index
// found as the sound was first read through, and what it decodes there is
// placed by its time. A jump in those times, where the sound pauses, is taken
// for sound.
// The places the memo's stream found, where it learnt them of these bytes:
// places found in others (the file replaced since) would send a seek astray.
const std::vector<IndexPlace>* placesIn(const StreamMemo& memo, const InputFile& file) {
    return memo.file && memo.file == file.identity() ? &memo.places : nullptr;
}

// Whether FFmpeg's times place the sound's frames. AVI times sound by its
// bytes or by its chunks, each a frame of the size its header states: the
// codec's own, where the codec fixes one (MPEG audio, AC-3, PCM's bytes), no
// sound's where it does not (Vorbis, whose packets hold 128 to 1,024
// frames): such sound is counted from its start.
bool timesTheSound(OpenedSound& sound) {
    return std::string_view(sound.demuxer().get()->iformat->name) != "avi" ||
           av_get_audio_frame_duration2(sound.stream()->codecpar, 1024) > 0;
}

// A measured stream's frames: as many as its packets hold. Where they tell
// nothing of that (Opus, Vorbis and FLAC in Matroska, whose blocks' times
// are rounded; WMA's, guessed from its bit rate), a header that states less
// than their times reach (a file cut and muxed again) is not the sound's end.
// Ogg's times are its pages' granules, the codec's own count of the frames
// decoded, which the durations FFmpeg gives its packets fall short of. AVI
// times sound a codec does not frame (Vorbis) by its chunks, which say
// nothing of its frames: 0, for the stream to count them.
std::uint64_t lengthOf(OpenedSound& sound, std::uint64_t fileSize) {
    StatedStream stated = sound.stated();
    const std::uint64_t frames = credibleFrames(stated, fileSize);
    if (!timesTheSound(sound)) return 0;
    const bool granules = std::string_view(sound.demuxer().get()->iformat->name) == "ogg";
    if ((stated.measured && !granules) || !sound.timedSeconds()) return frames;
    stated.frames = static_cast<std::uint64_t>(std::clamp(*sound.timedSeconds() * stated.sampleRate, 0.0, 1e15));
    const std::uint64_t timed = credibleFrames(stated, fileSize);
    return granules ? timed : std::max(frames, timed);
}

class FfmpegStream final : public Stream {
public:
    static std::unique_ptr<Stream> open(std::shared_ptr<const InputFile> file, const DecodeLimits& limits,
                                        const Rules& rules, std::shared_ptr<const StreamMemo> memo) {
        const bool given = memo != nullptr;
        auto sound = std::make_unique<OpenedSound>(*file, limits, rules, given ? Measure::never : Measure::always,
                                                   given ? placesIn(*memo, *file) : nullptr);
        if (!given)
            memo = std::make_shared<const StreamMemo>(
                StreamMemo{lengthOf(*sound, file->size()), file->identity(), sound->places()});
        auto stream = std::unique_ptr<FfmpegStream>(
            new FfmpegStream(std::move(file), limits, rules, std::move(sound), std::move(memo)));
        stream->begin();
        stream->decodeMore();
        stream->startTime_ = stream->firstTime_;
        stream->placesAtOpening_ = stream->placesHeld();
        // A length nothing told is counted by decoding the sound once.
        if (!given && stream->frames() == 0) return stream->counted();
        return stream;
    }

    bool seek(std::uint64_t frame) override {
        try {
            if (frame < position_ || frame - position_ > framesOf(seekLeadSeconds)) {
                const std::uint64_t lead = std::max<std::uint64_t>(
                    framesOf(seekLeadSeconds),
                    static_cast<std::uint64_t>(std::max(sound_->stream()->codecpar->seek_preroll, 0)));
                const bool landed = timed_ && frame > lead && seekBefore(frame - lead);
                if (!landed || position_ > frame) {
                    restart();
                    begin();
                    decodeMore();
                }
            }
            while (position_ + pending_.frames() <= frame) {
                position_ += pending_.frames();
                if (!decodeMore()) return false;
            }
            pending_.drop(static_cast<std::size_t>(frame - position_));
            position_ = frame;
            return true;
        } catch (...) {
            ended_ = true;
            return false;
        }
    }

    std::size_t read(float* into, std::size_t frames) override {
        std::size_t done = 0;
        // A failure ends the sound where it came: what was read plays.
        try {
            while (done < frames && (pending_.frames() > 0 || decodeMore())) {
                const std::size_t count = std::min(frames - done, pending_.frames());
                const std::size_t samples = count * channelCount();
                const float* from = pending_.first();
                for (std::size_t i = 0; i < samples; ++i)
                    into[done * channelCount() + i] = std::isfinite(from[i]) ? from[i] : 0.0f;
                pending_.drop(count);
                position_ += count;
                done += count;
            }
        } catch (...) {
            ended_ = true;
        }
        return done;
    }

private:
    FfmpegStream(std::shared_ptr<const InputFile> file, const DecodeLimits& limits, const Rules& rules,
                 std::unique_ptr<OpenedSound> sound, std::shared_ptr<const StreamMemo> memo)
        : Stream(static_cast<std::size_t>(sound->shape().channels), sound->shape().rate, memo->frames, memo),
          file_(std::move(file)),
          limits_(limits),
          rules_(rules),
          sound_(std::move(sound)),
          converter_(sound_->shape().channels, sound_->shape().rate),
          pending_(channelCount()),
          packet_(av_packet_alloc()),
          frame_(av_frame_alloc()) {
        if (!packet_ || !frame_) throw std::bad_alloc();
        places_ = placesIn(*memo, *file_);
        pagesShared_ = std::string_view(sound_->demuxer().get()->iformat->name) == "ogg";
        timed_ = timesTheSound(*sound_);
    }

    // The places the demuxer's index holds of the sound.
    int placesHeld() const { return avformat_index_get_entries_count(sound_->stream()); }

    std::uint64_t framesOf(double seconds) const { return static_cast<std::uint64_t>(seconds * sampleRate()); }
    AVRational frameTime() const { return AVRational{1, static_cast<int>(sampleRate())}; }

    // The frames from the start of the sound to what was decoded at `time`.
    std::int64_t framesSinceStart(std::int64_t time) const {
        return av_rescale_q(time - *startTime_, sound_->stream()->time_base, frameTime());
    }

    // Reading from where the demuxer stands, nothing decoded yet.
    void begin() {
        packets_.emplace(sound_->demuxer(), sound_->index());
        pending_.clear();
        converter_.reset();
        ended_ = draining_ = false;
        firstTime_.reset();
    }

    // The sound from its start, the file opened again: frame 0 is next. Its
    // sound was heard: the reading goes on to the end of the file, however
    // far the frame asked for lies from the start.
    void restart() {
        sound_.reset();
        sound_ = std::make_unique<OpenedSound>(*file_, limits_, rules_, Measure::never, places_);
        sound_->demuxer().heardSound(sound_->stream());
        position_ = 0;
    }

    // The frames the stream holds, counted by decoding it through, the
    // stream then at frame 0 again.
    std::unique_ptr<Stream> counted() {
        std::uint64_t frames = 0;
        do {
            frames += pending_.frames();
        } while (decodeMore());
        std::vector<IndexPlace> places =
            placesOf(sound_->demuxer().get(), sound_->demuxer().get()->streams[sound_->index()]);
        return open(file_, limits_, rules_,
                    std::make_shared<const StreamMemo>(StreamMemo{frames, file_->identity(), std::move(places)}));
    }

    // Moves to the last frame FFmpeg finds at or before frame `frame`, and
    // places what it decodes there; false where it cannot.
    bool seekBefore(std::uint64_t frame) {
        if (!startTime_) return false;
        // What an Ogg stream read since it opened, FFmpeg's index pairs with
        // the page each packet begins on (see placesOf): a seek there is made
        // from the file opened again, whose index holds only its first page.
        if (pagesShared_ && placesHeld() > placesAtOpening_) restart();
        const AVStream* stream = sound_->stream();
        const std::int64_t target =
            *startTime_ + av_rescale_q(static_cast<std::int64_t>(frame), frameTime(), stream->time_base);
        if (av_seek_frame(sound_->demuxer().get(), sound_->index(), target, AVSEEK_FLAG_BACKWARD) < 0) return false;
        avcodec_flush_buffers(sound_->codec());
        begin();
        return decodeMore() && placed();
    }

    // Where the frames decoded since a seek sit, from their time.
    bool placed() {
        if (!firstTime_) return false;
        const std::int64_t at = framesSinceStart(*firstTime_);
        if (at < 0) return false;
        position_ = static_cast<std::uint64_t>(at);
        return true;
    }

    // Decodes until frames are pending; false once the sound has ended.
    bool decodeMore() {
        pending_.clear();
        while (pending_.frames() == 0 && !ended_) {
            if (draining_) {
                receiveAll();
                converter_.flush(pending_);
                ended_ = true;
                continue;
            }
            if (!packets_->next(packet_.get())) {
                if (avcodec_send_packet(sound_->codec(), nullptr) < 0) fail();  // enters draining mode
                draining_ = true;
                continue;
            }
            const bool encrypted = av_packet_get_side_data(packet_.get(), AV_PKT_DATA_ENCRYPTION_INFO, nullptr);
            const int sent = encrypted ? AVERROR_INVALIDDATA : avcodec_send_packet(sound_->codec(), packet_.get());
            av_packet_unref(packet_.get());
            if (encrypted) fail(DecodeError::protectedContent);
            if (sent < 0 && !refusesTheBytes(sent)) fail();
            receiveAll();
        }
        return pending_.frames() > 0;
    }

    void receiveAll() {
        for (;;) {
            const int status = avcodec_receive_frame(sound_->codec(), frame_.get());
            if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return;
            if (status < 0 && !refusesTheBytes(status)) fail();
            if (status < 0) continue;  // a damaged frame is skipped, as the decode does
            if (!firstTime_ && frame_->best_effort_timestamp != AV_NOPTS_VALUE)
                firstTime_ = frame_->best_effort_timestamp;
            converter_.convert(frame_.get(), pending_);
            av_frame_unref(frame_.get());
            sound_->demuxer().heardSound(sound_->stream());
        }
    }

    std::shared_ptr<const InputFile> file_;
    DecodeLimits limits_;
    Rules rules_;
    std::unique_ptr<OpenedSound> sound_;
    const std::vector<IndexPlace>* places_ = nullptr;  // the memo's, where learnt of these bytes
    bool timed_ = true;                                // whether FFmpeg's times place the sound's frames
    bool pagesShared_ = false;                         // Ogg: packets are placed at the page they begin on
    int placesAtOpening_ = 0;
    std::optional<StreamPackets> packets_;
    Converter converter_;
    PendingFrames pending_;
    std::unique_ptr<AVPacket, FreePacket> packet_;
    std::unique_ptr<AVFrame, FreeFrame> frame_;
    std::uint64_t position_ = 0;  // the frame pending_ begins with
    bool draining_ = false;
    bool ended_ = false;
    // The time of the first frame decoded from the start of the sound, and
    // of the first since the last seek.
    std::optional<std::int64_t> startTime_;
    std::optional<std::int64_t> firstTime_;
};

const char* demuxerFor(std::uint32_t container) {
    switch (container) {
    case fourCC("WAVE"): return "wav";
    case fourCC("AIFF"):
    case fourCC("AIFC"): return "aiff";
    case fourCC("flac"): return "flac";
    case fourCC("caff"): return "caf";
    case fourCC("m4af"): return "mov";
    case fourCC("MPG1"):
    case fourCC("MPG2"):
    case fourCC("MPG3"): return "mp3";
    case fourCC("adts"): return "aac";
    case fourCC("OggS"): return "ogg";
    case fourCC("ac-3"): return "ac3";
    case fourCC("ec-3"): return "eac3";
    default: return nullptr;
    }
}

}  // namespace

DecodedAudio decodeWithSniffedType(const InputFile& file, const DecodeLimits& limits) {
    const auto container = sniffType(file);
    if (!container) fail();
    const AVInputFormat* format = av_find_input_format(demuxerFor(*container));
    if (!format) fail();
    try {
        const bool bareStream = *container == fourCC("MPG1") || *container == fourCC("MPG2") ||
                                *container == fourCC("MPG3") || *container == fourCC("adts") ||
                                *container == fourCC("ac-3") || *container == fourCC("ec-3");
        return decodeWithFfmpeg(file, limits, Rules{format, false, container, bareStream});
    } catch (const ReaderFailure& failure) {
        if (failure.decisive) throw;
        fail();
    }
}

DecodedAudio decodeWithAssetReader(const InputFile& file, const DecodeLimits& limits) {
    return decodeWithFfmpeg(file, limits, Rules{nullptr, true, std::nullopt});
}

namespace {

const AVInputFormat* sniffedFormat(const InputFile& file) {
    const auto container = sniffType(file);
    if (!container) fail();
    const AVInputFormat* format = av_find_input_format(demuxerFor(*container));
    if (!format) fail();
    return format;
}

}  // namespace

std::unique_ptr<Stream> streamWithSniffedType(std::shared_ptr<const InputFile> file, const DecodeLimits& limits,
                                              std::shared_ptr<const StreamMemo> memo) {
    quietenLibraries();
    try {
        const Rules rules{sniffedFormat(*file), false, sniffType(*file)};
        return FfmpegStream::open(std::move(file), limits, rules, std::move(memo));
    } catch (const ReaderFailure& failure) {
        if (failure.decisive) throw;
        fail();
    }
}

std::unique_ptr<Stream> streamWithAssetReader(std::shared_ptr<const InputFile> file, const DecodeLimits& limits,
                                              std::shared_ptr<const StreamMemo> memo) {
    quietenLibraries();
    return FfmpegStream::open(std::move(file), limits, Rules{nullptr, true, std::nullopt}, std::move(memo));
}

std::optional<double> secondsOfPackets(const InputFile& file, const DecodeLimits& limits) {
    quietenLibraries();
    try {
        const auto container = sniffType(file);
        const AVInputFormat* forced = container ? av_find_input_format(demuxerFor(*container)) : nullptr;
        Demuxer demuxer(file, forced, limits);
        const int index = firstAudioStream(demuxer.get());
        if (index < 0 || !measurable(demuxer.get()->streams[index])) return std::nullopt;
        return secondsOfPackets(demuxer, index, limits.stop).held;
    } catch (const ReaderFailure& failure) {
        // What this computer cannot do (a stop, room to wait for) holds for
        // the reading too; a file FFmpeg does not read says nothing, nor one
        // whose tags FFmpeg would take too long to file: the file is read
        // without it.
        if (failure.resource && failure.resource->kind == ResourceError::Kind::tooManyTags) return std::nullopt;
        if (failure.resource || failure.roomNeeded > 0) throw;
        return std::nullopt;
    }
}

std::optional<StatedStream> statedWithAssetReader(const InputFile& file, const DecodeLimits& limits) {
    quietenLibraries();
    try {
        Demuxer demuxer(file, nullptr, limits);
        const AVFormatContext* context = demuxer.get();
        const int index = firstAudioStream(context);
        if (index < 0) return std::nullopt;
        const AVStream* stream = context->streams[index];
        return statedOf(context, stream, outputShape(stream->codecpar, Rules{nullptr, true, std::nullopt}));
    } catch (const ReaderFailure& failure) {
        if (failure.resource) throw;
        return std::nullopt;
    }
}

}  // namespace brimtone::AudioDecoder::detail
