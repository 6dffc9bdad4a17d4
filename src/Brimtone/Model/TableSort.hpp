#pragma once
// The order of the results table: one column and a direction. It is kept in
// the settings as one text ("bpm:desc") and turns into the table's list of
// comparators and back, so a click on a header becomes a new sort. Main
// thread only: the comparators read the tracks' sort keys.

#include "Brimtone/Model/Track.hpp"

#include <QCollator>
#include <QString>
#include <QStringView>

#include <array>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

class QSettings;

namespace brimtone {

struct TableSort {
    enum class Column { added, name, camelot, key, bpm, loudness, range, truePeak, length, format };
    static constexpr std::array<Column, 10> allColumns{
        Column::added,    Column::name,  Column::camelot,  Column::key,    Column::bpm,
        Column::loudness, Column::range, Column::truePeak, Column::length, Column::format};

    static constexpr char settingsKey[] = "tableSort";

    // One track's key, read once for a sort: a collation key for texts, else the number.
    struct SortValue {
        std::optional<QCollatorSortKey> text;
        double number = 0;

        int compare(const SortValue& other) const;
    };

    // One sort key of a track, compared forward or in reverse. Text keys use
    // the file manager's comparison, numbers their value.
    struct Comparator {
        using Key = std::variant<QString (Track::*)() const, int (Track::*)() const, double (Track::*)() const>;

        Key key;
        bool forward = true;

        // Negative, zero or positive as `a` goes before, with or after `b`.
        int compare(const Track& a, const Track& b, const QCollator& collator) const;
        SortValue value(const Track& track, const QCollator& collator) const;

        friend bool operator==(const Comparator&, const Comparator&) = default;
    };

    Column column = Column::added;
    bool ascending = true;

    friend bool operator==(const TableSort&, const TableSort&) = default;

    // None for `added` (the list keeps its order); else one over the column's key.
    std::vector<Comparator> comparators() const;
    // The sort the table's comparators stand for: the first one decides; an
    // empty list or a key of no column gives `added` ascending.
    static TableSort from(const std::vector<Comparator>& comparators);

    // "column:asc" or "column:desc".
    QString storedForm() const;
    // Anything but exactly a column's name and a direction gives `added` ascending.
    static TableSort parse(QStringView stored);
    static TableSort load(const QSettings& store);
    static TableSort load();
    void save(QSettings& store) const;
    void save() const;

    // The shown list: sorted stably by the comparators; for `added`, the list
    // order, reversed when descending.
    std::vector<std::shared_ptr<Track>> apply(std::vector<std::shared_ptr<Track>> tracks) const;
};

QString rawValue(TableSort::Column column);
std::optional<TableSort::Column> tableSortColumn(QStringView rawValue);
// The header title: "Date Added", "True Peak".
QString title(TableSort::Column column);

}  // namespace brimtone
