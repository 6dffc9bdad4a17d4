#include "BrimtoneCore/AudioDecoder/Readers.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <string_view>

extern "C" {
#include <libavformat/avformat.h>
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
constexpr std::array<KnownExtension, 51> knownExtensions{{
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
    {"flv", ContentKind::audiovisual, "flv"},
    {"txt", ContentKind::other, nullptr},
    {"pdf", ContentKind::other, nullptr},
    {"jpg", ContentKind::other, nullptr},
    {"png", ContentKind::other, nullptr},
}};

}  // namespace

const std::string& readableDemuxers() {
    static const std::string list = [] {
        std::string names;
        for (const auto& known : knownExtensions) {
            if (!known.demuxer) continue;
            const std::string name = known.demuxer;
            if (("," + names + ",").find("," + name + ",") != std::string::npos) continue;
            names += names.empty() ? name : "," + name;
        }
        return names;
    }();
    return list;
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

}  // namespace brimtone::AudioDecoder
