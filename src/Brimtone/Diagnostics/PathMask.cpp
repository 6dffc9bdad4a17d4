#include "Brimtone/Diagnostics/PathMask.hpp"

#include <QDir>

#include <pwd.h>
#include <unistd.h>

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

// A path component ends at "/" or where the path itself ends inside a line of
// text. A full stop, "!" or "?" may belong to a name ("alice.bak"), so a run
// of them ends the component only when nothing of a name follows it (the end
// of a sentence).
bool endsComponent(std::string_view text, std::size_t at) {
    if (at >= text.size()) return true;
    if (text[at] == '/' || closesPath(text[at])) return true;
    const std::size_t after = text.find_first_not_of(".!?", at);
    if (after == at) return false;
    return after == std::string_view::npos || closesPath(text[after]);
}

// Replaces `what` only where it is followed by the end of a path component,
// so that the home "/home/al" leaves "/home/alice" alone.
std::string replaceWhole(std::string_view text, std::string_view what, std::string_view with) {
    std::string out;
    std::size_t from = 0;
    while (true) {
        std::size_t at = text.find(what, from);
        while (at != std::string_view::npos && !endsComponent(text, at + what.size())) at = text.find(what, at + 1);
        if (at == std::string_view::npos) break;
        out.append(text.substr(from, at - from));
        out.append(with);
        from = at + what.size();
    }
    out.append(text.substr(from));
    return out;
}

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
    if (home.size() > 1) out = replaceWhole(out, home, "~");
    if (!account.empty()) out = replaceWhole(out, "/" + account, "/USER");
    return out;
}

}  // namespace brimtone
