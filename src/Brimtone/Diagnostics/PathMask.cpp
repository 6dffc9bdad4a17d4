#include "Brimtone/Diagnostics/PathMask.hpp"

#include <QDir>

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <vector>

namespace brimtone {

namespace {

// Characters that cannot continue a path inside a line of text: white space,
// quotes, closing brackets, list punctuation, and "@" as in user@host.
bool closesPath(char c) {
    switch (c) {
    case ' ':
    case '\t':
    case '\n':
    case '\r':
    case '"':
    case '\'':
    case ')':
    case ']':
    case '>':
    case '}':
    case ',':
    case ':':
    case ';':
    case '@': return true;
    default: return false;
    }
}

// A character that can stand inside a name, so that a match right after it
// is the end of a longer name (the home "/home/u" inside "/var/home/u").
bool continuesName(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return std::isalnum(byte) || byte >= 0x80 || c == '.' || c == '_' || c == '-' || c == '~';
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The length of `what` as spelled at `at` in `text`, where any byte may be
// percent-encoded as in a file URL ("zo%C3%AB" for "zoë", in either case);
// npos when it is not there.
std::size_t spelledAt(std::string_view text, std::size_t at, std::string_view what) {
    std::size_t i = at;
    for (const char c : what) {
        if (i < text.size() && text[i] == c) {
            ++i;
        } else if (i + 2 < text.size() && text[i] == '%' && hexDigit(text[i + 1]) >= 0 && hexDigit(text[i + 2]) >= 0 &&
                   hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]) == static_cast<unsigned char>(c)) {
            i += 3;
        } else {
            return std::string_view::npos;
        }
    }
    return i - at;
}

// A path component ends at "/", spelled or percent-encoded ("%2F", as a file
// URL may carry it), at "?" or "#" (where a URL's query or fragment begins),
// or where the path itself ends inside a line of text. After a full stop or
// "!" the name may go on ("alice.bak"), so a run of ".", "!" and "?" that
// starts with one ends the component only when nothing of a name follows it
// (the end of a sentence).
bool endsComponent(std::string_view text, std::size_t at) {
    if (at >= text.size()) return true;
    if (text[at] == '/' || text[at] == '?' || text[at] == '#' || closesPath(text[at])) return true;
    if (spelledAt(text, at, "/") != std::string_view::npos) return true;
    const std::size_t after = text.find_first_not_of(".!?", at);
    if (after == at) return false;
    return after == std::string_view::npos || closesPath(text[after]);
}

// Whether a name may begin at `at`: the character before it, percent-encoded
// or not, cannot stand inside a name. After "%2F" one begins; "/var/home/u"
// does not hold the home "/home/u".
bool startsName(std::string_view text, std::size_t at) {
    if (at == 0) return true;
    if (at >= 3 && text[at - 3] == '%' && hexDigit(text[at - 2]) >= 0 && hexDigit(text[at - 1]) >= 0)
        return !continuesName(static_cast<char>(hexDigit(text[at - 2]) * 16 + hexDigit(text[at - 1])));
    return !continuesName(text[at - 1]);
}

// The spellings of a name to look for: as given, composed (NFC) and
// decomposed (NFD), since a name can reach a text in either form.
std::vector<std::string> spellings(const std::string& name) {
    std::vector<std::string> forms{name};
    const QString text = QString::fromStdString(name);
    if (text.toStdString() != name) return forms;  // not UTF-8: its bytes only
    for (const auto form : {QString::NormalizationForm_C, QString::NormalizationForm_D}) {
        std::string normal = text.normalized(form).toStdString();
        if (std::find(forms.begin(), forms.end(), normal) == forms.end()) forms.push_back(std::move(normal));
    }
    return forms;
}

// Replaces each spelling of `what` where it is followed by what `ends`
// accepts (by default the end of a path component, so that the home
// "/home/al" leaves "/home/alice" alone) and, with `wholeStart`, where it
// does not end a longer name either.
std::string replaceWhole(std::string_view text, const std::string& what, std::string_view with, bool wholeStart,
                         bool (*ends)(std::string_view, std::size_t) = endsComponent) {
    std::string out(text);
    for (const std::string& spelling : spellings(what)) {
        if (spelling.empty()) continue;
        std::string next;
        std::size_t from = 0;
        for (std::size_t at = 0; at < out.size(); ++at) {
            if (wholeStart && !startsName(out, at)) continue;
            const std::size_t length = spelledAt(out, at, spelling);
            if (length == std::string_view::npos || !ends(out, at + length)) continue;
            next.append(out, from, at - from);
            next.append(with);
            from = at + length;
            at = from - 1;
        }
        next.append(out, from);
        out = std::move(next);
    }
    return out;
}

// An account name followed by "@", as in user@host.
bool endsInAt(std::string_view text, std::size_t at) { return at < text.size() && text[at] == '@'; }

std::string accountName() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return found->pw_name;
    return qEnvironmentVariable("USER").toStdString();
}

}  // namespace

PathMask PathMask::current() {
    std::string home = QDir::homePath().toStdString();
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    return {home, accountName()};
}

std::string PathMask::apply(std::string_view text) const {
    std::string out(text);
    // A home of "/" would turn every path into nonsense; it hides nothing anyway.
    if (home.size() > 1) out = replaceWhole(out, home, "~", true);
    if (!account.empty()) {
        out = replaceWhole(out, "/" + account, "/USER", false);
        out = replaceWhole(out, account, "USER", true, endsInAt);
    }
    return out;
}

}  // namespace brimtone
