/*
 * Checks PathMask::apply against a table of rows built on two masks: one whose home and account
 * contain "ë", and one whose account is the single letter "u". The home directory becomes "~" and
 * the account elsewhere becomes "USER", whether the text spells it composed, decomposed,
 * percent-encoded in upper- or lower-case hex, or between encoded separators. Other rows pin where
 * a name ends. A longer name, ".bak" or an encoded letter after the name leave the text alone. A
 * query, a fragment, a trailing question mark or an encoded slash still end the name.
 */
#include "Brimtone/Diagnostics/PathMask.hpp"

#include <gtest/gtest.h>

using namespace brimtone;

// The home and the account name are hidden however a text spells them: a
// file URL percent-encodes the name, a name may come composed ("ë") or
// decomposed ("e" and U+0308), and a login shows as user@host. A path that
// merely ends in the home's spelling is another folder.
TEST(PathMask, HidesEverySpellingOfHomeAndAccount) {
    // In a URL the composed "ë" is %C3%AB and the decomposed form is "e" then %CC%88, and the rows
    // use both.
    const PathMask zoe{"/home/zo\u00eb", "zo\u00eb"};
    // A one-letter account shows the match is by whole name: in "menu@box" the "u" before "@" is
    // kept.
    const PathMask u{"/home/u", "u"};
    const struct {
        const char* name;
        // Held by reference, so each row points at one of the two masks declared above, which
        // outlive the loop.
        const PathMask& mask;
        std::string text;
        std::string masked;
    } cases[] = {
        {"home, composed", zoe, "/home/zo\u00eb/Music/a.wav", "~/Music/a.wav"},
        {"home, decomposed", zoe, "/home/zoe\u0308/Music/a.wav", "~/Music/a.wav"},
        {"home in a file URL", zoe, "file:///home/zo%C3%AB/Music/a%20b.wav", "file://~/Music/a%20b.wav"},
        {"home in a file URL, lower-case hex", zoe, "file:///home/zo%c3%ab/a.wav", "file://~/a.wav"},
        {"home in a file URL, decomposed", zoe, "file:///home/zoe%CC%88/a.wav", "file://~/a.wav"},
        {"account on a disk, decomposed", zoe, "/media/zoe\u0308/USB/a.wav", "/media/USER/USB/a.wav"},
        {"account on a disk in a file URL", zoe, "file:///media/zo%C3%AB/USB", "file:///media/USER/USB"},
        {"user@host", zoe, "zo\u00eb@laptop:~$ ls", "USER@laptop:~$ ls"},
        {"user@host in a URL", zoe, "sftp://zo%C3%AB@nas/share", "sftp://USER@nas/share"},
        {"user@host, decomposed, after a blank", zoe, "as zoe\u0308@nas", "as USER@nas"},
        {"a longer name before @", zoe, "chlozo\u00eb@nas", "chlozo\u00eb@nas"},
        {"a longer name in a URL", zoe, "file:///home/zo%C3%ABe/a.wav", "file:///home/zo%C3%ABe/a.wav"},
        {"home inside a longer path", u, "/var/home/u/x", "/var/home/USER/x"},
        {"home after a word", u, "backup/home/u/x", "backup/home/USER/x"},
        {"home after an equals sign", u, "HOME=/home/u", "HOME=~"},
        {"user@host, short account", u, "u@box and menu@box", "USER@box and menu@box"},
        {"home, encoded separators", zoe, "file:%2F%2F%2Fhome%2Fzo%C3%AB%2FMusic", "file:%2F%2F~%2FMusic"},
        {"home, encoded separator after it", u, "file:///home/u%2fa.wav", "file://~%2fa.wav"},
        {"account on a disk, encoded separators", u, "%2Fmedia%2Fu%2FUSB", "%2Fmedia/USER%2FUSB"},
        {"home before a query", u, "file:///home/u?x=1", "file://~?x=1"},
        {"home before a fragment", u, "file:///home/u#top", "file://~#top"},
        {"home at the end of a question", u, "in /home/u?", "in ~?"},
        {"a longer name after a full stop", u, "/home/u.bak/x", "/home/u.bak/x"},
        {"an encoded character that is no separator", u, "/home/u%41/x", "/home/u%41/x"},
    };
    // Streaming the row's name labels whichever row fails, and the loop goes on through the rest.
    for (const auto& row : cases) EXPECT_EQ(row.mask.apply(row.text), row.masked) << row.name;
}
