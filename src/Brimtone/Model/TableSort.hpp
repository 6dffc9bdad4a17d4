#pragma once
// The results table's sort: a column and a direction, stored under the user
// default "tableSort" as "<column>:asc" or "<column>:desc". Sorting by
// `added` is the list's own order (reversed when descending).

#include <QString>

#include <array>
#include <optional>
#include <vector>

class QSettings;

namespace brimtone {

class Track;

struct TableSort {
    enum class Column { added, name, camelot, key, bpm, loudness, range, truePeak, length, format };

    Column column = Column::added;
    bool ascending = true;

    friend bool operator==(const TableSort&, const TableSort&) = default;

    static constexpr char key[] = "tableSort";
    static TableSort load(const QSettings& settings);
    void save(QSettings& settings) const;

    // Orders `tracks` by this sort; stable, so equal keys keep list order.
    void apply(std::vector<Track*>& tracks) const;
};

inline constexpr std::array<TableSort::Column, 10> allTableSortColumns{
    TableSort::Column::added, TableSort::Column::name, TableSort::Column::camelot, TableSort::Column::key,
    TableSort::Column::bpm, TableSort::Column::loudness, TableSort::Column::range, TableSort::Column::truePeak,
    TableSort::Column::length, TableSort::Column::format};

QString rawValue(TableSort::Column column);
std::optional<TableSort::Column> tableSortColumn(const QString& rawValue);
QString title(TableSort::Column column);  // "Date Added", "Name", …

}  // namespace brimtone
