#pragma once
// The settings window's tabs, stored by raw value under "settingsTab" so the
// window opens where the user left it, or where a command asked it to.

#include <QString>

#include <array>

namespace brimtone {

enum class SettingsTab { general, playback, delivery, manager, updates };
inline constexpr std::array<SettingsTab, 5> allSettingsTabs{SettingsTab::general, SettingsTab::playback,
                                                            SettingsTab::delivery, SettingsTab::manager,
                                                            SettingsTab::updates};  // in tab order
inline constexpr char settingsTabKey[] = "settingsTab";
QString rawValue(SettingsTab tab);
QString title(SettingsTab tab);
SettingsTab storedSettingsTab();  // general when absent or unknown
void storeSettingsTab(SettingsTab tab);

}  // namespace brimtone
