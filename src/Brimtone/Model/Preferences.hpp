#pragma once
// The user's choices that the library, the analysis and several views read,
// kept in the per-user settings store under plain keys. Nothing is cached:
// every reader goes to the store, so a change in the settings counts at the
// next read.

#include "BrimtoneCore/AnalysisResult.hpp"
#include "BrimtoneCore/DeliverySpec.hpp"
#include "BrimtoneCore/Tempo/TempoReading.hpp"

#include <QObject>
#include <QVariant>

#include <array>
#include <optional>
#include <string_view>

class QByteArray;
class QSettings;

namespace brimtone {

// Announces a change of a stored preference to the views that show what it
// governs (the delivery checks, the sidebar's key names, the settings
// window's tab), so they redraw at once. The settings store itself sends no
// signals: whoever writes a key through `Preferences::store` or a
// SettingsDefaults (or announces it after writing some other way) is heard.
// One object for the process; main thread only.
class PreferenceChanges : public QObject {
    Q_OBJECT
public:
    static PreferenceChanges& shared();
    void announce(const QString& key) { emit changed(key); }

signals:
    void changed(const QString& key);
};

// The tempo search ranges the settings offer, in picker order.
enum class TempoRangePreset { automatic, r70to140, r80to160, r90to180, r100to200 };

inline constexpr std::array<TempoRangePreset, 5> allTempoRangePresets{
    TempoRangePreset::automatic, TempoRangePreset::r70to140, TempoRangePreset::r80to160, TempoRangePreset::r90to180,
    TempoRangePreset::r100to200};

std::string_view rawValue(TempoRangePreset preset);
// Exact, case-sensitive match of a raw value; absent for any other text.
std::optional<TempoRangePreset> tempoRangePreset(std::string_view rawValue);
std::string_view title(TempoRangePreset preset);  // "70 – 140 BPM"
TempoRange range(TempoRangePreset preset);

// How the sidebar spells keys, in picker order.
enum class KeyNotation { both, camelot, musical };

inline constexpr std::array<KeyNotation, 3> allKeyNotations{KeyNotation::both, KeyNotation::camelot,
                                                            KeyNotation::musical};

std::string_view rawValue(KeyNotation notation);
std::optional<KeyNotation> keyNotation(std::string_view rawValue);
std::string_view title(KeyNotation notation);

namespace Preferences {

inline constexpr char remembersFilesKey[] = "remembersFiles";
inline constexpr char tempoRangeKey[] = "tempoRange";
inline constexpr char keyNotationKey[] = "keyNotation";
inline constexpr char deliverySpecKey[] = "deliverySpec";

// Each reader falls back to its key's default when the key is absent or holds
// something it cannot use; nothing is written back. The forms without a store
// read the application's own settings.
bool remembersFiles(const QSettings& store);
bool remembersFiles();
TempoRangePreset tempoRangeChoice(const QSettings& store);
TempoRangePreset tempoRangeChoice();
TempoRange tempoRange(const QSettings& store);
TempoRange tempoRange();
KeyNotation keyNotation(const QSettings& store);
KeyNotation keyNotation();

// The delivery specification from its stored JSON bytes: absent bytes, or
// bytes that do not read as a specification, give the built-in streaming
// master. Main thread only.
DeliverySpec decodeSpec(const std::optional<QByteArray>& bytes);
// The specification in force.
DeliverySpec deliverySpec(const QSettings& store);
DeliverySpec deliverySpec();

// Writes the application's settings store and announces the change.
void store(const char* key, const QVariant& value);

// The options every look-up, store and analysis of the library is made with.
AnalysisOptions analysisOptions();

}  // namespace Preferences

}  // namespace brimtone
