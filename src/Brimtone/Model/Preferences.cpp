/*
 * Converts the tempo-range and key-notation choices to and from their stored text, titles and
 * ranges through constant tables indexed by enum value. It also reads each preference from a
 * QSettings store, falling back to a default whenever the stored value is absent or unusable. The
 * readers without a store argument use AppSettings::shared(). Writes go through store, which
 * changes the settings through AppSettings::change and then announces the key on the process-wide
 * PreferenceChanges object. The delivery specification is kept as JSON bytes, and any failure to
 * decode it yields DeliverySpec::streamingMaster.
 */
#include "Brimtone/Model/Preferences.hpp"

#include "Brimtone/Platform/AppSettings.hpp"

#include <QByteArray>
#include <QSettings>

namespace brimtone {

namespace {

// One preset's stored text, picker title and search range; rowOf finds a row by the preset's
// integer value, so r80to160 (value 2) must be the row at index 2.
struct PresetRow {
    TempoRangePreset preset;
    std::string_view rawValue;
    std::string_view title;
    TempoRange range;
};

// In declared order, so that a case's row sits at its own index.
constexpr std::array<PresetRow, 5> presetRows{{
    {TempoRangePreset::automatic, "automatic", "Automatic", TempoRange::automatic},
    {TempoRangePreset::r70to140, "r70to140", "70 \u2013 140 BPM", {70, 140}},
    {TempoRangePreset::r80to160, "r80to160", "80 \u2013 160 BPM", {80, 160}},
    {TempoRangePreset::r90to180, "r90to180", "90 \u2013 180 BPM", {90, 180}},
    {TempoRangePreset::r100to200, "r100to200", "100 \u2013 200 BPM", {100, 200}},
}};

struct NotationRow {
    KeyNotation notation;
    std::string_view rawValue;
    std::string_view title;
};

// Same ordering rule as presetRows: both is 0, camelot is 1 and musical is 2, matching the enum.
constexpr std::array<NotationRow, 3> notationRows{{
    {KeyNotation::both, "both", "Camelot and key"},
    {KeyNotation::camelot, "camelot", "Camelot only"},
    {KeyNotation::musical, "musical", "Key only"},
}};

// No bounds check: a value cast outside the enum's cases would index past the table.
const PresetRow& rowOf(TempoRangePreset preset) { return presetRows[static_cast<std::size_t>(preset)]; }
const NotationRow& rowOf(KeyNotation notation) { return notationRows[static_cast<std::size_t>(notation)]; }

// The stored text under a key, or nothing when the key holds no text.
std::optional<std::string> storedText(const QSettings& store, const char* key) {
    const QVariant value = store.value(QLatin1String(key));
    // Only a value of string type counts; an absent key gives an invalid variant and is rejected
    // here, and so is a number, even one that could convert to text.
    if (value.typeId() != QMetaType::QString) return std::nullopt;
    return value.toString().toStdString();
}

}  // namespace

std::string_view rawValue(TempoRangePreset preset) { return rowOf(preset).rawValue; }

std::optional<TempoRangePreset> tempoRangePreset(std::string_view rawValue) {
    // A linear search of five rows that returns the first row whose text matches exactly.
    for (const auto& row : presetRows)
        if (row.rawValue == rawValue) return row.preset;
    return std::nullopt;
}

std::string_view title(TempoRangePreset preset) { return rowOf(preset).title; }

TempoRange range(TempoRangePreset preset) { return rowOf(preset).range; }

std::string_view rawValue(KeyNotation notation) { return rowOf(notation).rawValue; }

std::optional<KeyNotation> keyNotation(std::string_view rawValue) {
    for (const auto& row : notationRows)
        if (row.rawValue == rawValue) return row.notation;
    return std::nullopt;
}

std::string_view title(KeyNotation notation) { return rowOf(notation).title; }

PreferenceChanges& PreferenceChanges::shared() {
    // Created on first call and never deleted, so the object still exists while other objects
    // connected to it are torn down at exit.
    static auto* changes = new PreferenceChanges;  // lives as long as the process
    return *changes;
}

namespace Preferences {

bool remembersFiles(const QSettings& store) {
    const QVariant value = store.value(QLatin1String(remembersFilesKey));
    if (value.typeId() == QMetaType::Bool) return value.toBool();
    // A text settings file keeps a boolean as the text "true" or "false" and
    // gives it back as text; any other text is not a boolean.
    if (value.typeId() == QMetaType::QString) return value.toString() != QLatin1String("false");
    // An absent key, or a stored type other than bool or text (an integer 0, say), keeps the
    // default of remembering files.
    return true;
}

bool remembersFiles() { return remembersFiles(AppSettings::shared()); }

TempoRangePreset tempoRangeChoice(const QSettings& store) {
    const auto text = storedText(store, tempoRangeKey);
    // Unknown text such as "r60to120" gives no preset, and so falls back to automatic.
    const auto preset = text ? tempoRangePreset(*text) : std::nullopt;
    return preset.value_or(TempoRangePreset::automatic);
}

TempoRangePreset tempoRangeChoice() { return tempoRangeChoice(AppSettings::shared()); }

TempoRange tempoRange(const QSettings& store) { return range(tempoRangeChoice(store)); }

TempoRange tempoRange() { return tempoRange(AppSettings::shared()); }

KeyNotation keyNotation(const QSettings& store) {
    const auto text = storedText(store, keyNotationKey);
    // The qualification is needed: inside namespace Preferences the name keyNotation finds the
    // QSettings overloads first, which would hide the text parser.
    const auto notation = text ? brimtone::keyNotation(*text) : std::nullopt;
    return notation.value_or(KeyNotation::both);
}

KeyNotation keyNotation() { return keyNotation(AppSettings::shared()); }

DeliverySpec decodeSpec(const std::optional<QByteArray>& bytes) {
    if (!bytes) return DeliverySpec::streamingMaster;
    try {
        // Any std::exception, whether from the JSON parse or from deliverySpecFromJson, leads to
        // the built-in specification.
        return deliverySpecFromJson(Json::Value::parse(bytes->begin(), bytes->end()));
    } catch (const std::exception&) {
        return DeliverySpec::streamingMaster;
    }
}

DeliverySpec deliverySpec(const QSettings& store) {
    const QVariant value = store.value(QLatin1String(deliverySpecKey));
    // An absent key takes the same path as absent bytes.
    if (!value.isValid()) return decodeSpec(std::nullopt);
    // Bytes come back as bytes; a hand-edited settings file may hold text.
    return decodeSpec(value.toByteArray());
}

DeliverySpec deliverySpec() { return deliverySpec(AppSettings::shared()); }

void store(const char* key, const QVariant& value) {
    // The write happens before the announcement, so a listener that reads the key when it hears
    // changed should find the new value.
    AppSettings::change([&](QSettings& settings) { settings.setValue(QLatin1String(key), value); });
    PreferenceChanges::shared().announce(QLatin1String(key));
}

// Built afresh from the stored tempo range at each call, so a changed range counts for the next
// analysis.
AnalysisOptions analysisOptions() { return AnalysisOptions{tempoRange()}; }

}  // namespace Preferences

}  // namespace brimtone
