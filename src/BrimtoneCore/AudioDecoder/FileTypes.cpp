#include "BrimtoneCore/AudioDecoder/Readers.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
}

namespace brimtone::AudioDecoder::detail {

namespace {

struct KnownExtension {
    std::string_view extension;
    ContentKind kind;
    const char* demuxer;  // the FFmpeg input format that opens it; nullptr when none does
};

// The types a desktop registry would name for these extensions. Whether a type
// is openable is asked of the FFmpeg build at hand, since distributions differ.
constexpr auto knownExtensions = std::to_array<KnownExtension>({
    {"wav", ContentKind::audio, "wav"},
    {"wave", ContentKind::audio, "wav"},
    {"bwf", ContentKind::audio, "wav"},
    {"rf64", ContentKind::audio, "wav"},
    {"w64", ContentKind::audio, "w64"},
    {"aif", ContentKind::audio, "aiff"},
    {"aiff", ContentKind::audio, "aiff"},
    {"aifc", ContentKind::audio, "aiff"},
    {"caf", ContentKind::audio, "caf"},
    {"flac", ContentKind::audio, "flac"},
    {"mp3", ContentKind::audio, "mp3"},
    {"mp2", ContentKind::audio, "mp3"},
    {"mpa", ContentKind::audio, "mp3"},
    {"m4a", ContentKind::audio, "mov"},
    {"m4b", ContentKind::audio, "mov"},
    {"m4r", ContentKind::audio, "mov"},
    {"aac", ContentKind::audio, "aac"},
    {"adts", ContentKind::audio, "aac"},
    {"ac3", ContentKind::audio, "ac3"},
    {"ec3", ContentKind::audio, "eac3"},
    {"eac3", ContentKind::audio, "eac3"},
    {"ogg", ContentKind::audio, "ogg"},
    {"oga", ContentKind::audio, "ogg"},
    {"opus", ContentKind::audio, "ogg"},
    {"au", ContentKind::audio, "au"},
    {"snd", ContentKind::audio, "au"},
    {"amr", ContentKind::audio, "amr"},
    {"wma", ContentKind::audio, "asf"},
    {"mka", ContentKind::audio, "matroska"},
    {"wv", ContentKind::audio, "wv"},
    {"ape", ContentKind::audio, "ape"},
    {"dsf", ContentKind::audio, "dsf"},
    {"dts", ContentKind::audio, "dts"},
    {"dtshd", ContentKind::audio, "dtshd"},
    {"thd", ContentKind::audio, "truehd"},
    {"mlp", ContentKind::audio, "mlp"},
    {"tta", ContentKind::audio, "tta"},
    {"loas", ContentKind::audio, "loas"},
    {"latm", ContentKind::audio, "loas"},
    {"gsm", ContentKind::audio, "gsm"},
    {"mmf", ContentKind::audio, "mmf"},
    {"sbc", ContentKind::audio, "sbc"},
    {"aptx", ContentKind::audio, "aptx"},
    {"aptxhd", ContentKind::audio, "aptx_hd"},
    {"sox", ContentKind::audio, "sox"},
    {"shn", ContentKind::audio, "shn"},
    {"ra", ContentKind::audio, "rm"},
    {"mid", ContentKind::audio, nullptr},
    {"midi", ContentKind::audio, nullptr},
    {"mp4", ContentKind::audiovisual, "mov"},
    {"m4v", ContentKind::audiovisual, "mov"},
    {"mov", ContentKind::audiovisual, "mov"},
    {"3gp", ContentKind::audiovisual, "mov"},
    {"mkv", ContentKind::audiovisual, "matroska"},
    {"webm", ContentKind::audiovisual, "matroska"},
    {"avi", ContentKind::audiovisual, "avi"},
    {"mpg", ContentKind::audiovisual, "mpeg"},
    {"mpeg", ContentKind::audiovisual, "mpeg"},
    {"ts", ContentKind::audiovisual, "mpegts"},
    {"m2ts", ContentKind::audiovisual, "mpegts"},
    {"wmv", ContentKind::audiovisual, "asf"},
    {"asf", ContentKind::audiovisual, "asf"},
    {"rm", ContentKind::audiovisual, "rm"},
    {"rmvb", ContentKind::audiovisual, "rm"},
    {"mxf", ContentKind::audiovisual, "mxf"},
    {"dv", ContentKind::audiovisual, "dv"},
    {"dif", ContentKind::audiovisual, "dv"},
    {"nut", ContentKind::audiovisual, "nut"},
    {"flv", ContentKind::audiovisual, "flv"},
    {"txt", ContentKind::other, nullptr},
    {"pdf", ContentKind::other, nullptr},
    {"jpg", ContentKind::other, nullptr},
    {"png", ContentKind::other, nullptr},
});

// The other demuxers that read sound or video from the one file they are
// handed, recognised by its bytes: raw streams, the containers of other
// systems, games and cameras, tracker modules. Left out: those that name other
// inputs (below), devices and capture, text, subtitles, still pictures and
// image sequences, and raw video, which holds no sound.
// clang-format off
constexpr std::string_view contentDemuxers[] = {
    // Sound
    "aa", "aax", "ace", "acm", "act", "adp", "ads", "adx", "aea", "afc", "aix", "alp", "amrnb", "amrwb", "apc", "apm",
    "argo_asf", "argo_brp", "argo_cvg", "ast", "avr", "bfstm", "binka", "bit", "boa", "brstm", "codec2", "codec2raw",
    "daud", "dcstr", "derf", "dfpwm", "dss", "epaf", "fsb", "fwse", "g722", "g723_1", "g726", "g726le", "g729", "genh",
    "hca", "hcom", "ilbc", "ircam", "iss", "kvag", "libgme", "libopenmpt", "mca", "mpc", "mpc8", "msf", "mtaf", "musx",
    "nistsphere", "nsp", "oma", "pp_bnk", "pvf", "qcp", "redspark", "rsd", "rso", "s337m", "scd", "sdx", "sds", "sln",
    "sol", "spdif", "svag", "svs", "tak", "vag", "vidc", "voc", "vpk", "vqf", "wsaud", "wsd", "wve", "xa", "xvag",
    "xwma",
    // Raw samples, opened only by their extension
    "alaw", "mulaw", "f32be", "f32le", "f64be", "f64le", "s16be", "s16le", "s24be", "s24le", "s32be", "s32le", "s8",
    "u16be", "u16le", "u24be", "u24le", "u32be", "u32le", "u8",
    // Sound with video
    "3dostr", "4xm", "anm", "asf_o", "avs", "bethsoftvid", "bfi", "bink", "bmv", "c93", "cdxl", "cine", "dfa", "dhav",
    "dsicin", "dxa", "ea", "ea_cdata", "film_cpk", "flic", "gdv", "gxf", "hnm", "idcin", "iff", "ifv", "ipmovie", "iv8",
    "ivr", "jv", "kux", "live_flv", "lmlm4", "luodat", "lvf", "lxf", "mgsts", "mm", "mods", "moflex", "mpegtsraw",
    "msnwctcp", "mtv", "mv", "mvi", "mxg", "nc", "nsv", "nuv", "paf", "pmp", "psxstr", "pva", "r3d", "rl2", "roq",
    "rpl", "ser", "sga", "siff", "simbiosis_imx", "smjpeg", "smk", "smush", "swf", "thp", "tiertexseq", "tmv", "ty",
    "vividas", "vivo", "vmd", "wc3movie", "wsvqa", "wtv", "xmv", "yop",
};
// clang-format on

// Demuxers whose file names other inputs: playlists, manifests, session
// descriptions, lists of files, compositions of other files. FFmpeg
// recognises them, and the decoder refuses them.
constexpr std::string_view namingDemuxers[] = {"concat", "dash", "hls", "imf", "mlv", "rtp", "rtsp", "sap", "sdp"};

// The names once each, in their order, comma-separated.
std::string joined(auto&& names) {
    std::vector<std::string_view> once;
    for (std::string_view name : names)
        if (std::find(once.begin(), once.end(), name) == once.end()) once.push_back(name);
    std::string list;
    for (std::string_view name : once) {
        if (!list.empty()) list += ',';
        list += name;
    }
    return list;
}

}  // namespace

const std::string& readableDemuxers() {
    static const std::string list = [] {
        std::vector<std::string_view> names;
        for (const auto& known : knownExtensions)
            if (known.demuxer) names.emplace_back(known.demuxer);
        names.insert(names.end(), std::begin(contentDemuxers), std::end(contentDemuxers));
        return joined(names);
    }();
    return list;
}

const std::string& demuxersNamingOtherInputs() {
    static const std::string list = joined(namingDemuxers);
    return list;
}

bool nameAdmitsGuess(const std::filesystem::path& path, const char* demuxerNames, const char* demuxerExtensions) {
    const std::string name = path.filename().string();
    std::string extension = path.extension().string();
    const bool listed = demuxerExtensions && *demuxerExtensions;
    // A stream of frames the table names (MPEG audio, AC-3, FLAC frames, an
    // MPEG program) is guessed weakly when it is short or begins mid-frame;
    // the raw samples a guess must not take are guessed as other formats.
    const bool ofTheTable = std::any_of(knownExtensions.begin(), knownExtensions.end(), [&](const auto& known) {
        return known.demuxer && av_match_name(known.demuxer, demuxerNames) > 0;
    });
    if (extension.size() <= 1) return !listed || ofTheTable;
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char letter) { return static_cast<char>(std::tolower(letter)); });
    const auto named = [&](const char* extensions) { return extensions && av_match_ext(name.c_str(), extensions) > 0; };
    if (named(demuxerExtensions)) return true;
    for (const auto& known : knownExtensions)
        if (known.extension == std::string_view(extension).substr(1))
            return known.demuxer && av_match_name(known.demuxer, demuxerNames) > 0;
    // The other formats' names are many and generic (.mod is a camcorder's
    // program stream and a tracker module, .dat a video CD and a game's film):
    // FFmpeg's probe finds a file of those formats surely, so they say nothing
    // against a stream of the table that it only guessed.
    if (ofTheTable) return true;
    if (listed) return false;
    void* iterator = nullptr;
    while (const AVInputFormat* other = av_demuxer_iterate(&iterator))
        if (named(other->extensions)) return false;
    return true;
}

std::optional<FileType> fileTypeForExtension(std::string extension) {
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char letter) { return static_cast<char>(std::tolower(letter)); });
    for (const auto& known : knownExtensions) {
        if (known.extension != extension) continue;
        bool openable = known.demuxer != nullptr && av_find_input_format(known.demuxer) != nullptr;
        return FileType{known.kind, openable};
    }
    return std::nullopt;
}

}  // namespace brimtone::AudioDecoder::detail

namespace brimtone::AudioDecoder {

std::optional<bool> isAudioExtension(std::string_view extension) {
    const auto type = detail::fileTypeForExtension(std::string(extension));
    if (!type) return std::nullopt;
    return type->kind != detail::ContentKind::other;
}

std::vector<std::string> audioExtensions() {
    std::vector<std::string> extensions;
    for (const auto& known : detail::knownExtensions)
        if (known.kind != detail::ContentKind::other) extensions.emplace_back(known.extension);
    return extensions;
}

}  // namespace brimtone::AudioDecoder
