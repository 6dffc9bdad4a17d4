#pragma once
// Release notes as a list of short changes, each with a symbol chosen from its
// words, an optional bold title and a plain text. Two sources: the HTML
// description of an update feed item (the notes of an offered update), and the
// Markdown file shipped with the application (the notes of this version).
// Bad or missing input gives fewer changes or none; nothing here fails.

#include <QString>

#include <optional>
#include <vector>

namespace brimtone {

struct ReleaseNotes {
    struct Change {
        int id = 0;      // index of the source item; items giving no change still count
        QString symbol;  // symbol name (mapped to an icon by the views)
        std::optional<QString> title;
        QString text;
        bool operator==(const Change&) const = default;
    };

    std::vector<Change> changes;

    static ReleaseNotes fromHtml(const QString& html);
    static ReleaseNotes fromMarkdown(const QString& markdown);

    // The plain text of an HTML fragment: tags removed, entities decoded
    // ("&amp;" last), white space folded, ends trimmed.
    static QString plainText(const QString& html);
    // The symbol for a change of the given kind ("new", "fixed", … or none).
    static QString symbolFor(const std::optional<QString>& kind, const QString& text);

    bool operator==(const ReleaseNotes&) const = default;
};

}  // namespace brimtone
