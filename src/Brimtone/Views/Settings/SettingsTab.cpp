/*
 * Maps each SettingsTab to the raw text it is stored under and to its visible title, and reads and
 * writes the stored tab. Reading goes through AppSettings and writing through Preferences, both
 * under settingsTabKey.
 */
#include "Brimtone/Views/Settings/SettingsTab.hpp"

#include "Brimtone/Model/Preferences.hpp"
#include "Brimtone/Platform/AppSettings.hpp"

#include <QSettings>

namespace brimtone {

QString rawValue(SettingsTab tab) {
    switch (tab) {
    case SettingsTab::general: return QStringLiteral("general");
    case SettingsTab::playback: return QStringLiteral("playback");
    case SettingsTab::delivery: return QStringLiteral("delivery");
    case SettingsTab::manager: return QStringLiteral("manager");
    case SettingsTab::updates: return QStringLiteral("updates");
    }
    // Reached only for a value outside the named tabs; it gives an empty text.
    return {};
}

QString title(SettingsTab tab) {
    switch (tab) {
    case SettingsTab::general: return QStringLiteral("General");
    case SettingsTab::playback: return QStringLiteral("Playback");
    case SettingsTab::delivery: return QStringLiteral("Delivery");
    case SettingsTab::manager: return QStringLiteral("Manager");
    case SettingsTab::updates: return QStringLiteral("Updates");
    }
    return {};
}

SettingsTab storedSettingsTab() {
    const QString stored = AppSettings::shared().value(QLatin1String(settingsTabKey)).toString();
    for (SettingsTab tab : allSettingsTabs)
        if (rawValue(tab) == stored) return tab;
    return SettingsTab::general;
}

void storeSettingsTab(SettingsTab tab) { Preferences::store(settingsTabKey, rawValue(tab)); }

}  // namespace brimtone
