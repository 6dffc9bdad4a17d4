#pragma once
// The UTF-8 text of the plain C++ layers as Qt text.

#include <QString>

#include <string_view>

namespace brimtone {

inline QString toQString(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// A tooltip that shows `text` as it is. Qt reads a tooltip that looks like
// markup as markup, so a name or message holding tags goes in escaped.
inline QString plainToolTip(const QString& text) {
    if (text.isEmpty()) return text;
    return QStringLiteral("<p>") + text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")) +
           QStringLiteral("</p>");
}

// A name shown on one line. A Linux file name may hold line breaks: each
// becomes the visible U+23CE RETURN SYMBOL, so no part of the name is
// pushed onto a line of its own or out of sight.
inline QString oneLine(QString text) {
    const QChar symbol(0x23CE);
    text.replace(QStringLiteral("\r\n"), symbol);
    for (QChar& c : text) {
        const char16_t u = c.unicode();
        if (u == u'\n' || u == u'\r' || u == u'\v' || u == u'\f' || u == 0x85 || u == 0x2028 || u == 0x2029) c = symbol;
    }
    return text;
}

}  // namespace brimtone
