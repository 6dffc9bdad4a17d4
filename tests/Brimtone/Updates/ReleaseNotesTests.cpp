/*
 * Checks that release notes in HTML or Markdown become an ordered list of changes. Each change
 * holds its item position, an icon name picked from keywords, an optional bold title and the
 * cleaned text. The table cases compare the whole list, so positions, icons and trimming are all
 * checked at once. A last test feeds one very long item.
 */
#include "Brimtone/Updates/ReleaseNotes.hpp"

#include "Brimtone/Support/Printers.hpp"

#include <gtest/gtest.h>

using brimtone::ReleaseNotes;
using Change = ReleaseNotes::Change;

namespace {

// These keep the expected rows short: none is a change without a bold title, and title() gives one
// with the given UTF-8 title.
const auto none = std::optional<QString>();
std::optional<QString> title(const char* text) { return QString::fromUtf8(text); }

}  // namespace

TEST(ReleaseNotes, ReadsHtml) {
    struct Case {
        const char* name;
        const char* html;
        std::vector<Change> changes;
    };
    // The first field is the item's position among all items, so an empty item still uses one up;
    // in the last case the only change has position 1. When no keyword matches, the icon is
    // checkmark.circle. A leading kind word such as "New:" is removed and the next letter is
    // capitalised. The bold title loses its full stop, and its line break folds to a space.
    // Because &amp; is decoded last, "&amp;lt;" stays as "&lt;". Numeric references that yield no
    // character disappear.
    const Case cases[] = {
        {"bold title with a full stop, then a keyword sentence",
         "<ul><li><b>Faster analysis.</b> Files open in half the time.</li><li>fixed the crash on quit</li></ul>",
         {{0, "bolt", title("Faster analysis"), "Files open in half the time."},
          {1, "wrench.and.screwdriver", none, "fixed the crash on quit"}}},
        {"upper-case tags and a bold run over a line break",
         "<UL><LI><STRONG>Better\nlook</STRONG>: new colours</LI></UL>",
         {{0, "paintbrush.pointed", title("Better look"), "new colours"}}},
        {"two paragraphs",
         "<p>One thing.</p>\n<p>Another thing.</p>",
         {{0, "checkmark.circle", none, "One thing."}, {1, "checkmark.circle", none, "Another thing."}}},
        {"no tags at all", "Just a sentence.", {{0, "checkmark.circle", none, "Just a sentence."}}},
        {"empty", "", {}},
        {"entities, ampersand last",
         "<li>a &amp;lt; b &#233; &#55296; &#99999999999999999999; &lt;tag&gt;</li>",
         {{0, "checkmark.circle", none, "a &lt; b é <tag>"}}},
        {"white space folded, ends trimmed",
         "<li>\u00a0 two\t\n words  </li>",
         {{0, "checkmark.circle", none, "two words"}}},
        {"item without text gives no change but counts",
         "<li> </li><li>New: thing</li>",
         {{1, "sparkles", none, "Thing"}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReleaseNotes::fromHtml(QString::fromUtf8(c.html)).changes, c.changes) << c.name;
}

TEST(ReleaseNotes, ReadsMarkdown) {
    struct Case {
        const char* name;
        const char* markdown;
        std::vector<Change> changes;
    };
    // In Markdown only "- " or "* " items count, so headings, a dash with no following space and
    // blank lines use up no position. When two keyword rows could match, the earlier row wins:
    // "Downloads ... fix" gets arrow.down.circle. Matching is on substrings, so "silicon" picks up
    // the "icon" word inside it. A title left empty after stripping falls back to the kind-word
    // rules.
    const Case cases[] = {
        {"bold title then a colon",
         "- **Beta channel**: shows your channel",
         {{0, "person.2", title("Beta channel"), "shows your channel"}}},
        {"kind word, lower-case text", "* New: tempo sections", {{0, "sparkles", none, "Tempo sections"}}},
        {"kind word alone", "- Fixed:", {}},
        {"row 1 before row 7",
         "- Downloads resume after a fix",
         {{0, "arrow.down.circle", none, "Downloads resume after a fix"}}},
        {"silicon holds icon", "- Runs well on silicon", {{0, "paintbrush.pointed", none, "Runs well on silicon"}}},
        {"headings and dashes without a blank use up no id",
         "# What's new\n-not an item\n\n  - First\r\n\u2028- `Second` **bold**",
         {{0, "checkmark.circle", none, "First"}, {1, "checkmark.circle", none, "Second bold"}}},
        {"fixed kind", "- Fixed: the meter", {{0, "wrench.and.screwdriver", none, "The meter"}}},
        {"empty title falls back to the kind rules",
         "- **:.** Improved: stability",
         {{0, "checkmark.circle", none, "Stability"}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReleaseNotes::fromMarkdown(QString::fromUtf8(c.markdown)).changes, c.changes) << c.name;
}

// Two million characters sit in one item. A reader that recursed once per character would overflow
// the stack, and the text must also come back whole.
TEST(ReleaseNotes, LongNotesDoNotExhaustTheStack) {
    const QString huge = QStringLiteral("<li>") + QString(2'000'000, QLatin1Char('x')) + QStringLiteral("</li>");
    const auto notes = ReleaseNotes::fromHtml(huge);
    ASSERT_EQ(notes.changes.size(), 1u);
    EXPECT_EQ(notes.changes[0].text.size(), 2'000'000);
}
