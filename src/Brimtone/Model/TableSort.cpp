#include "Brimtone/Model/TableSort.hpp"

#include "Brimtone/Model/StandardCompare.hpp"
#include "Brimtone/Model/Track.hpp"

#include <QSettings>

#include <algorithm>

namespace brimtone {

QString rawValue(TableSort::Column column)
{
    using C = TableSort::Column;
    switch (column) {
    case C::added: return QStringLiteral("added");
    case C::name: return QStringLiteral("name");
    case C::camelot: return QStringLiteral("camelot");
    case C::key: return QStringLiteral("key");
    case C::bpm: return QStringLiteral("bpm");
    case C::loudness: return QStringLiteral("loudness");
    case C::range: return QStringLiteral("range");
    case C::truePeak: return QStringLiteral("truePeak");
    case C::length: return QStringLiteral("length");
    case C::format: return QStringLiteral("format");
    }
    return {};
}

std::optional<TableSort::Column> tableSortColumn(const QString& raw)
{
    for (TableSort::Column column : allTableSortColumns)
        if (rawValue(column) == raw)
            return column;
    return std::nullopt;
}

QString title(TableSort::Column column)
{
    using C = TableSort::Column;
    switch (column) {
    case C::added: return QStringLiteral("Date Added");
    case C::name: return QStringLiteral("Name");
    case C::camelot: return QStringLiteral("Camelot");
    case C::key: return QStringLiteral("Key");
    case C::bpm: return QStringLiteral("BPM");
    case C::loudness: return QStringLiteral("Loudness");
    case C::range: return QStringLiteral("Range");
    case C::truePeak: return QStringLiteral("True Peak");
    case C::length: return QStringLiteral("Length");
    case C::format: return QStringLiteral("Format");
    }
    return {};
}

TableSort TableSort::load(const QSettings& settings)
{
    const QString stored = settings.value(QLatin1String(key)).toString();
    const qsizetype colon = stored.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return {};
    const auto column = tableSortColumn(stored.left(colon));
    if (!column)
        return {};
    return {*column, stored.mid(colon + 1) != QStringLiteral("desc")};
}

void TableSort::save(QSettings& settings) const
{
    settings.setValue(QLatin1String(key),
                      rawValue(column) + QLatin1Char(':') + (ascending ? QStringLiteral("asc") : QStringLiteral("desc")));
}

namespace {
template <typename Key>
void sortBy(std::vector<Track*>& tracks, bool ascending, Key key)
{
    std::stable_sort(tracks.begin(), tracks.end(), [&](const Track* a, const Track* b) {
        return ascending ? key(*a) < key(*b) : key(*b) < key(*a);
    });
}

template <typename Text>
void sortByText(std::vector<Track*>& tracks, bool ascending, Text text)
{
    const QCollator collator = standardCollator();  // "Track 2" before "Track 10"
    std::stable_sort(tracks.begin(), tracks.end(), [&](const Track* a, const Track* b) {
        const int order = collator.compare(text(*a), text(*b));
        return ascending ? order < 0 : order > 0;
    });
}
}  // namespace

void TableSort::apply(std::vector<Track*>& tracks) const
{
    switch (column) {
    case Column::added:
        if (!ascending)
            std::reverse(tracks.begin(), tracks.end());
        return;
    case Column::name: sortByText(tracks, ascending, [](const Track& t) { return t.sortName(); }); return;
    case Column::key: sortByText(tracks, ascending, [](const Track& t) { return t.sortKeyName(); }); return;
    case Column::format: sortByText(tracks, ascending, [](const Track& t) { return t.sortFormat(); }); return;
    case Column::camelot: sortBy(tracks, ascending, [](const Track& t) { return t.sortCamelot(); }); return;
    case Column::bpm: sortBy(tracks, ascending, [](const Track& t) { return t.sortBPM(); }); return;
    case Column::loudness: sortBy(tracks, ascending, [](const Track& t) { return t.sortLoudness(); }); return;
    case Column::range: sortBy(tracks, ascending, [](const Track& t) { return t.sortRange(); }); return;
    case Column::truePeak: sortBy(tracks, ascending, [](const Track& t) { return t.sortPeak(); }); return;
    case Column::length: sortBy(tracks, ascending, [](const Track& t) { return t.sortDuration(); }); return;
    }
}

}  // namespace brimtone
