/*
 * Ties each results-table column to its stored name, its header title and the Track member it
 * sorts by; the added column has no member and keeps list order. A sort is persisted as
 * "column:asc" or "column:desc" text under settingsKey, and is rebuilt from the table's
 * comparators when a header is clicked. apply reads each track's keys once into SortValues, with
 * collation keys for text and doubles for numbers, then stable-sorts.
 */
#include "Brimtone/Model/TableSort.hpp"

#include "Brimtone/Model/StandardCompare.hpp"
#include "Brimtone/Platform/AppSettings.hpp"

#include <QSettings>

#include <algorithm>

namespace brimtone {

namespace {

// Rows must follow Column's declaration order, because rowOf indexes by the column's integer
// value.
struct ColumnRow {
    TableSort::Column column;
    const char* rawValue;
    const char* title;
    std::optional<TableSort::Comparator::Key> key;  // none: list order
};

const std::array<ColumnRow, 10>& columnRows() {
    using C = TableSort::Column;
    // Built once, on the first call, and shared by every later lookup.
    static const std::array<ColumnRow, 10> rows{{
        {C::added, "added", "Date Added", std::nullopt},
        {C::name, "name", "Name", &Track::sortName},
        {C::camelot, "camelot", "Camelot", &Track::sortCamelot},
        {C::key, "key", "Key", &Track::sortKeyName},
        {C::bpm, "bpm", "BPM", &Track::sortBPM},
        {C::loudness, "loudness", "Loudness", &Track::sortLoudness},
        {C::range, "range", "Range", &Track::sortRange},
        {C::truePeak, "truePeak", "True Peak", &Track::sortPeak},
        {C::length, "length", "Length", &Track::sortDuration},
        {C::format, "format", "Format", &Track::sortFormat},
    }};
    return rows;
}

const ColumnRow& rowOf(TableSort::Column column) { return columnRows()[static_cast<std::size_t>(column)]; }

template <typename Value>
int threeWay(const Value& a, const Value& b) {
    // Uses only operator<, so values ordered neither way (two equal numbers) compare as 0.
    return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

QString rawValue(TableSort::Column column) { return QLatin1String(rowOf(column).rawValue); }

std::optional<TableSort::Column> tableSortColumn(QStringView rawValue) {
    for (const auto& row : columnRows())
        if (rawValue == QLatin1String(row.rawValue)) return row.column;
    return std::nullopt;
}

QString title(TableSort::Column column) { return QLatin1String(rowOf(column).title); }

int TableSort::Comparator::compare(const Track& a, const Track& b, const QCollator& collator) const {
    const int order = std::visit(
        [&](auto member) {
            const auto left = (a.*member)(), right = (b.*member)();
            // Since left is declared const auto, a QString key has type const QString and goes
            // through the collator; int and double keys compare by value.
            if constexpr (std::is_same_v<decltype(left), const QString>) return collator.compare(left, right);
            else return threeWay(left, right);
        },
        key);
    // Reverse order is the negated comparison.
    return forward ? order : -order;
}

std::vector<TableSort::Comparator> TableSort::comparators() const {
    const auto& key = rowOf(column).key;
    // Added has no key, so apply keeps the list order and only reverses it for descending.
    if (!key) return {};
    return {Comparator{*key, ascending}};
}

TableSort TableSort::from(const std::vector<Comparator>& comparators) {
    if (comparators.empty()) return {};
    const Comparator& first = comparators.front();
    for (const auto& row : columnRows())
        if (row.key && *row.key == first.key) return {row.column, first.forward};
    return {};
}

QString TableSort::storedForm() const {
    return rawValue(column) + QLatin1Char(':') + (ascending ? QLatin1String("asc") : QLatin1String("desc"));
}

TableSort TableSort::parse(QStringView stored) {
    // Empty pieces are dropped, so "bpm::desc" still gives two pieces and is accepted, while
    // ":asc" gives one and "bpm:asc:x" gives three, both falling back to added ascending.
    const auto pieces = stored.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (pieces.size() != 2) return {};
    const auto found = tableSortColumn(pieces[0]);
    if (!found) return {};
    // Any direction text but "desc" counts as ascending: "bpm:up" is bpm ascending.
    return {*found, pieces[1] != QLatin1String("desc")};
}

TableSort TableSort::load(const QSettings& store) {
    const QVariant value = store.value(QLatin1String(settingsKey));
    // A non-text or absent value parses as empty text, giving the default sort.
    return parse(value.typeId() == QMetaType::QString ? value.toString() : QString());
}

TableSort TableSort::load() { return load(AppSettings::shared()); }

void TableSort::save(QSettings& store) const { store.setValue(QLatin1String(settingsKey), storedForm()); }

void TableSort::save() const {
    // Writes through AppSettings::change without announcing on PreferenceChanges.
    AppSettings::change([this](QSettings& store) { save(store); });
}

std::vector<std::shared_ptr<Track>> TableSort::apply(std::vector<std::shared_ptr<Track>> tracks) const {
    const auto list = comparators();
    if (list.empty()) {
        if (!ascending) std::reverse(tracks.begin(), tracks.end());
        return tracks;
    }
    // Each key is read once per track, not once per comparison: reading a
    // track's result copies it, and collation keys compare far faster than
    // texts.
    const QCollator collator = standardCollator();
    struct Keyed {
        std::shared_ptr<Track> track;
        std::vector<SortValue> values;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(tracks.size());
    for (auto& track : tracks) {
        Keyed item{std::move(track), {}};
        // values[i] lines up with list[i], which the comparison below relies on.
        for (const auto& comparator : list) item.values.push_back(comparator.value(*item.track, collator));
        keyed.push_back(std::move(item));
    }
    std::stable_sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            const int order = a.values[i].compare(b.values[i]);
            // The first key that differs decides; for a reversed key a positive order means a goes
            // first.
            if (order != 0) return list[i].forward ? order < 0 : order > 0;
        }
        return false;
    });
    // keyed is now in sorted order; the moved-from slots of tracks are refilled by index.
    for (std::size_t i = 0; i < keyed.size(); ++i) tracks[i] = std::move(keyed[i].track);
    return tracks;
}

int TableSort::SortValue::compare(const SortValue& other) const {
    // Collation keys compare only when both sides are text; otherwise the numbers decide, so a
    // text value (number 0) against a numeric one compares as 0 against that number.
    if (text && other.text) return text->compare(*other.text);
    return threeWay(number, other.number);
}

TableSort::SortValue TableSort::Comparator::value(const Track& track, const QCollator& collator) const {
    return std::visit(
        [&](auto member) {
            const auto read = (track.*member)();
            // A text key keeps number 0 beside its collation key; int keys widen to double, which
            // holds int's maximum exactly.
            if constexpr (std::is_same_v<decltype(read), const QString>) return SortValue{collator.sortKey(read), 0};
            else return SortValue{std::nullopt, double(read)};
        },
        key);
}

}  // namespace brimtone
