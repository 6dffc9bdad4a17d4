/*
 * Converts a SavedLibrary to and from JSON and keeps it in a file. load reads a size-capped file,
 * parses it without exceptions and decodes it, so any failure becomes none. write serialises
 * first, then hands the text to the atomic writer once the parent folder exists. Bookmarks are
 * stored base64-encoded, and tempo factors outside the allowed set are replaced on read. locate
 * prefers the saved path and only then asks the resolver.
 */
#include "BrimtoneCore/SavedLibrary.hpp"

#include "BrimtoneCore/AtomicFile.hpp"
#include "BrimtoneCore/Base64.hpp"

#include <algorithm>
#include <cmath>

namespace brimtone {

namespace {

namespace fs = std::filesystem;

// The only tempo factors a read keeps, matched by exact equality: a stored 2 stays 2, while 1.5 or
// 0.49 becomes plainTempo.
constexpr double tempoFactors[] = {0.5, 1, 2};
constexpr double plainTempo = 1;

// symlink_status does not follow links, so a dangling link still counts as something there; an
// error such as a denied lookup reads as nothing there.
bool existsAt(const fs::path& path) {
    std::error_code ignored;
    return fs::exists(fs::symlink_status(path, ignored));
}

Json::Value fileToJson(const SavedLibrary::File& file) {
    // JSON has no spelling for NaN or infinity, so such a factor throws here, and write turns that
    // into invalid_argument before touching the file.
    if (!std::isfinite(file.tempoFactor)) throw Json::DecodeFailure("a tempo factor that is not finite");
    Json::Value object = Json::Value::object();
    object["path"] = Json::path(file.path);
    // The bookmark is raw bytes, so it is base64-encoded to fit in a JSON string.
    Json::putOptional(object, "bookmark", file.bookmark,
                      [](const std::string& bytes) { return Base64::encode(bytes); });
    object["tempoFactor"] = file.tempoFactor;
    object["selected"] = file.selected;
    return object;
}

SavedLibrary::File fileFromJson(const Json::Value& value) {
    SavedLibrary::File file;
    file.path = Json::readPath(Json::required(value, "path"));
    // A present bookmark that is not base64 fails the whole decode instead of being dropped, and
    // load then returns none.
    file.bookmark = Json::readOptional<std::string>(value, "bookmark", [](const Json::Value& text) {
        auto bytes = Base64::decode(Json::readString(text));
        if (!bytes) throw Json::DecodeFailure("a bookmark that is not base64");
        return *bytes;
    });
    // For example, a stored 1.5 is read as plainTempo while 0.5 is kept.
    double tempoFactor = Json::readPlainDouble(Json::required(value, "tempoFactor"));
    // Any other factor would rescale the track's tempo to nonsense.
    file.tempoFactor =
        std::find(std::begin(tempoFactors), std::end(tempoFactors), tempoFactor) != std::end(tempoFactors) ? tempoFactor
                                                                                                           : plainTempo;
    file.selected = Json::readBool(Json::required(value, "selected"));
    return file;
}

}  // namespace

Json::Value toJson(const SavedLibrary& library) {
    Json::Value object = Json::Value::object();
    object["version"] = library.version;
    object["files"] = Json::array(library.files, fileToJson);
    return object;
}

SavedLibrary savedLibraryFromJson(const Json::Value& value) {
    SavedLibrary library;
    library.version = Json::readInteger(Json::required(value, "version"));
    library.files = Json::readArray<SavedLibrary::File>(Json::required(value, "files"), fileFromJson);
    return library;
}

std::optional<SavedLibrary> SavedLibrary::load(const fs::path& file) {
    // The read is capped at maximumFileBytes and follows links; a failed read makes load return
    // none.
    const auto text = readRegularFile(file, maximumFileBytes, FileLinks::follow);
    if (!text) return std::nullopt;
    // The third argument turns off parse exceptions, so malformed text gives a discarded value,
    // checked next.
    Json::Value value = Json::Value::parse(text.value(), nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    // Missing keys, wrong types and bad bookmarks throw during decoding; catching them here means
    // a partly read library is never returned.
    try {
        return savedLibraryFromJson(value);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::error_code SavedLibrary::write(const fs::path& file) const {
    std::error_code error;
    // An existing folder is not an error; a failure here returns before any text is built.
    fs::create_directories(file.parent_path(), error);
    if (error) return error;
    std::string text;
    // Serialising before writing means a non-finite tempo factor leaves the previous file
    // untouched.
    try {
        text = toJson(*this).dump();
    } catch (const std::exception&) {
        return std::make_error_code(std::errc::invalid_argument);
    }
    return writeFileAtomically(file, text);
}

std::optional<fs::path> SavedLibrary::locate(const File& file, const BookmarkResolver& resolve) {
    // The saved path wins even when a bookmark would lead elsewhere; with no bookmark or an empty
    // resolver the search ends here.
    if (existsAt(file.path)) return file.path;
    if (!file.bookmark || !resolve) return std::nullopt;
    auto resolved = resolve(*file.bookmark);
    // A bookmark that resolves to a path where nothing exists counts as unresolved.
    if (!resolved || !existsAt(*resolved)) return std::nullopt;
    return resolved;
}

}  // namespace brimtone
