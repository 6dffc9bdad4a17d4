#include "Brimtone/Platform/SystemFormat.hpp"

#include <QLocale>

#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace brimtone::SystemFormat {

QString fileBytes(qint64 bytes, const QLocale& locale) {
    // Decimal units, with more digits as the unit grows: "512 bytes",
    // "250 KB", "1.2 MB", "3.25 GB"; zeros after the point are dropped.
    if (std::llabs(bytes) < 1000) return locale.toString(bytes) + (std::llabs(bytes) == 1 ? " byte" : " bytes");
    static constexpr const char* units[] = {"KB", "MB", "GB", "TB", "PB"};
    double value = double(bytes) / 1000.0;
    int unit = 0;
    while (std::abs(value) >= 999.5 && unit < 4) {
        value /= 1000.0;
        ++unit;
    }
    int decimals = std::min(unit, 2);
    QString number = locale.toString(value, 'f', decimals);
    if (decimals > 0) {
        QString point = locale.decimalPoint();
        while (number.endsWith(locale.zeroDigit())) number.chop(1);
        if (number.endsWith(point)) number.chop(point.size());
    }
    return number + " " + units[unit];
}

QString relativeDate(const QDateTime& date, const QDateTime& now) {
    // The largest unit that the distance fills at least once, as a whole
    // number of it.
    struct Unit {
        qint64 seconds;
        URelativeDateTimeUnit unit;
    };
    static constexpr Unit units[] = {
        {365 * 86400, UDAT_REL_UNIT_YEAR}, {30 * 86400, UDAT_REL_UNIT_MONTH}, {7 * 86400, UDAT_REL_UNIT_WEEK},
        {86400, UDAT_REL_UNIT_DAY},        {3600, UDAT_REL_UNIT_HOUR},        {60, UDAT_REL_UNIT_MINUTE},
        {1, UDAT_REL_UNIT_SECOND},
    };
    qint64 distance = date.secsTo(now);
    Unit chosen = units[6];
    for (const Unit& unit : units)
        if (std::llabs(distance) >= unit.seconds) {
            chosen = unit;
            break;
        }
    double offset = -double(distance / chosen.seconds);

    UErrorCode status = U_ZERO_ERROR;
    // The C and POSIX locales name no language; ICU would take them for its
    // POSIX variant of English, which counts "1 minutes".
    const QLocale system;
    const icu::Locale locale =
        system.language() == QLocale::C ? icu::Locale::getEnglish() : icu::Locale(system.name().toUtf8().constData());
    icu::RelativeDateTimeFormatter formatter(locale, nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE, status);
    icu::UnicodeString text;
    formatter.format(offset, chosen.unit, text, status);
    if (U_FAILURE(status)) return {};
    std::string utf8;
    text.toUTF8String(utf8);
    return QString::fromStdString(utf8);
}

QString list(const QStringList& names) { return QLocale().createSeparatedList(names); }

}  // namespace brimtone::SystemFormat
