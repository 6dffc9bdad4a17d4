/*
 * Turns release notes into a list of changes. fromHtml takes list items, else paragraphs, else the
 * whole fragment, and splits off a leading bold title; fromMarkdown takes only "- " or "* " bullet
 * lines and a leading **title**. Both pass (title, text) pairs to changesFrom, which trims them,
 * strips a leading kind word and picks a symbol through symbolFor. plainText reduces each HTML
 * piece to plain words.
 */
#include "Brimtone/Updates/ReleaseNotes.hpp"

#include <QRegularExpression>

#include <algorithm>
#include <charconv>
#include <utility>

namespace brimtone {

namespace {

using Pair = std::pair<std::optional<QString>, QString>;  // (title, text)

constexpr auto htmlOptions = QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption;

// Tab or any Unicode space separator, so a non-breaking space counts too; line breaks do not.
bool isSpaceOrTab(QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; }

template <typename Predicate>
QString trimmed(const QString& text, Predicate strip) {
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && strip(text[start])) ++start;
    while (end > start && strip(text[end - 1])) --end;
    return text.mid(start, end - start);
}

QString trimSpaces(const QString& text) { return trimmed(text, isSpaceOrTab); }

// Every first capture group of `pattern` in `text`, in order.
QStringList captures(const QRegularExpression& pattern, const QString& text) {
    QStringList found;
    for (auto it = pattern.globalMatch(text); it.hasNext();) found << it.next().captured(1);
    return found;
}

// Strips a leading kind word such as "Fixed: " (case-sensitive, spaces after the colon optional),
// capitalizes the rest and returns the word lowercased: "Fixed: crash on open" becomes text "Crash
// on open" and kind "fixed". Text without such a word is left unchanged.
std::optional<QString> kindWord(QString& text) {
    static const QRegularExpression pattern(QStringLiteral("^(New|Fixed|Improved|Changed|Faster): *"));
    const auto match = pattern.match(text);
    if (!match.hasMatch()) return std::nullopt;
    text = text.mid(match.capturedEnd());
    if (!text.isEmpty()) text[0] = text[0].toUpper();
    return match.captured(1).toLower();
}

// The item rules shared by both readings: from (title, text) to a change.
std::vector<ReleaseNotes::Change> changesFrom(const std::vector<Pair>& items) {
    std::vector<ReleaseNotes::Change> changes;
    for (std::size_t index = 0; index < items.size(); ++index) {
        const auto& [rawTitle, rawText] = items[index];
        QString text = trimSpaces(rawText);
        std::optional<QString> title;
        if (rawTitle) {
            // Trims the title of spaces, colons and dots at both ends, and the text of leading
            // colons, dashes and spaces, so "<b>Speed:</b> – faster" gives title "Speed" and text
            // "faster".
            title = trimmed(*rawTitle,
                            [](QChar c) { return isSpaceOrTab(c) || c == QLatin1Char(':') || c == QLatin1Char('.'); });
            qsizetype lead = 0;
            while (lead < text.size() && QStringView(u":\u2014\u2013- ").contains(text[lead])) ++lead;
            text = text.mid(lead);
        }
        // The id is the item's index, taken before any item is skipped, so ids can have gaps.
        const int id = int(index);
        // A titled change is kept even with empty text and never goes through kindWord; its symbol
        // comes from title and text together, with no kind.
        if (title && !title->isEmpty()) {
            changes.push_back(
                {id, ReleaseNotes::symbolFor(std::nullopt, *title + QLatin1Char(' ') + text), title, text});
            continue;
        }
        const auto kind = kindWord(text);
        // An item left empty after trimming and removing its kind word gives no change.
        if (text.isEmpty()) continue;
        changes.push_back({id, ReleaseNotes::symbolFor(kind, QLatin1Char(' ') + text), std::nullopt, text});
    }
    return changes;
}

}  // namespace

QString ReleaseNotes::plainText(const QString& html) {
    static const QRegularExpression tag(QStringLiteral("<[^>]+>"));
    static const QRegularExpression numeric(QStringLiteral("&#(\\p{Nd}+);"));
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));

    QString text = html;
    // Tags go first and "&amp;" is decoded last, so "&amp;lt;" ends as the literal text "&lt;"
    // rather than "<".
    text.remove(tag);
    text.replace(QLatin1String("&lt;"), QLatin1String("<"))
        .replace(QLatin1String("&gt;"), QLatin1String(">"))
        .replace(QLatin1String("&quot;"), QLatin1String("\""))
        .replace(QLatin1String("&#39;"), QLatin1String("'"))
        .replace(QLatin1String("&apos;"), QLatin1String("'"))
        .replace(QLatin1String("&nbsp;"), QLatin1String(" "));

    QString decoded;
    qsizetype last = 0;
    // Rebuilds the text piece by piece. A "&#digits;" reference becomes its code point only when
    // its digits are ASCII 0–9 (\p{Nd} also matches other scripts' digits), the number fits a long
    // long and the value is a Unicode scalar (below 0x110000, not a surrogate); otherwise it is
    // dropped. "&#65;" gives "A", while "&#55296;" vanishes.
    for (auto it = numeric.globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        decoded += QStringView(text).mid(last, match.capturedStart() - last);
        last = match.capturedEnd();
        const QString digits = match.captured(1);
        const QByteArray ascii = digits.toLatin1();
        long long value = -1;
        const bool plainDigits = ascii.size() == digits.size() &&
                                 std::all_of(ascii.begin(), ascii.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (plainDigits) {
            const auto [end, error] = std::from_chars(ascii.constData(), ascii.constData() + ascii.size(), value);
            if (error != std::errc() || end != ascii.constData() + ascii.size()) value = -1;
        }
        const bool scalar = value >= 0 && value < 0x110000 && !(value >= 0xD800 && value <= 0xDFFF);
        if (scalar) {
            const char32_t codePoint = char32_t(value);
            decoded += QString::fromUcs4(&codePoint, 1);
        }
    }
    decoded += QStringView(text).mid(last);

    decoded.replace(QLatin1String("&amp;"), QLatin1String("&"));
    decoded.replace(whiteSpace, QStringLiteral(" "));
    return trimSpaces(decoded);
}

// A "fixed" kind wins outright. Otherwise the first row in table order with a keyword found
// anywhere in the lowercased text decides, so "Fixed download" with no kind gives
// arrow.down.circle, and "prefix" matches "fix". Only when no keyword matches does "new" give
// sparkles; all else gets checkmark.circle.
QString ReleaseNotes::symbolFor(const std::optional<QString>& kind, const QString& text) {
    if (kind == QLatin1String("fixed")) return QStringLiteral("wrench.and.screwdriver");
    struct Row {
        std::initializer_list<const char*> keywords;
        const char* symbol;
    };
    static const Row rows[] = {
        {{"update", "download"}, "arrow.down.circle"},
        {{"icon", "look", "design"}, "paintbrush.pointed"},
        {{"plug-in", "plugin", "stemdeck", "pitchline"}, "puzzlepiece.extension"},
        {{"feedback"}, "bubble.left.and.text.bubble.right"},
        {{"faster", "quicker", "smaller"}, "bolt"},
        {{"beta", "discord"}, "person.2"},
        {{"fix"}, "wrench.and.screwdriver"},
    };
    const QString lower = text.toLower();
    for (const Row& row : rows) {
        for (const char* keyword : row.keywords) {
            if (lower.contains(QLatin1String(keyword))) return QString::fromLatin1(row.symbol);
        }
    }
    if (kind == QLatin1String("new")) return QStringLiteral("sparkles");
    return QStringLiteral("checkmark.circle");
}

ReleaseNotes ReleaseNotes::fromHtml(const QString& html) {
    static const QRegularExpression listItem(QStringLiteral("<li>(.*?)</li>"), htmlOptions);
    static const QRegularExpression paragraph(QStringLiteral("<p>(.*?)</p>"), htmlOptions);
    static const QRegularExpression bold(QStringLiteral("^\\s*<(?:b|strong)>(.*?)</(?:b|strong)>"), htmlOptions);

    // List items win over paragraphs; only when neither is found does the whole fragment become
    // one item, so empty HTML gives no changes.
    QStringList items = captures(listItem, html);
    if (items.isEmpty()) items = captures(paragraph, html);
    if (items.isEmpty() && !html.isEmpty()) items << html;

    std::vector<Pair> pairs;
    for (const QString& item : items) {
        // A title counts only when <b> or <strong> opens the item, after white space; the text is
        // everything after the closing tag.
        const auto match = bold.match(item);
        if (match.hasMatch()) {
            pairs.emplace_back(plainText(match.captured(1)), plainText(item.mid(match.capturedEnd())));
        } else {
            pairs.emplace_back(std::nullopt, plainText(item));
        }
    }
    return {changesFrom(pairs)};
}

ReleaseNotes ReleaseNotes::fromMarkdown(const QString& markdown) {
    static const QRegularExpression lineBreaks(QStringLiteral("\r\n|[\n\r\v\f\u0085\u2028\u2029]"));
    static const QRegularExpression bullet(QStringLiteral("^[-*] (.*)$"));
    static const QRegularExpression bold(QStringLiteral("^\\*\\*(.+?)\\*\\*"));

    // Leftover "**" and backticks are removed once the title is split off, so inline bold or code
    // shows as plain words.
    auto clean = [](QString text) { return text.remove(QLatin1String("**")).remove(QLatin1Char('`')); };
    std::vector<Pair> pairs;
    for (const QString& rawLine : markdown.split(lineBreaks, Qt::SkipEmptyParts)) {
        // Lines must start with "- " or "* " once trimmed of spaces and tabs; every other line,
        // numbered ones too, is ignored.
        const auto match = bullet.match(trimSpaces(rawLine));
        if (!match.hasMatch()) continue;
        const QString body = match.captured(1);
        const auto title = bold.match(body);
        if (title.hasMatch()) {
            pairs.emplace_back(clean(title.captured(1)), clean(body.mid(title.capturedEnd())));
        } else {
            pairs.emplace_back(std::nullopt, clean(body));
        }
    }
    return {changesFrom(pairs)};
}

}  // namespace brimtone
