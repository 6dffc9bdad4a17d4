#pragma once
// The settings window: one tab per area, General, Playback, Delivery, Manager
// and Updates, opened on the tab stored under "settingsTab". Choosing a tab
// stores it at once; showing the stored tab never writes, so a stored text
// that names no tab stays until the user picks one.

#include "Brimtone/App/WindowRegistry.hpp"

#include <QWidget>

class QTabWidget;

namespace brimtone {

class PluginManager;

class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    // Without a plug-in manager the Manager tab stays empty.
    explicit SettingsWindow(PluginManager* plugins, QWidget* parent = nullptr);

    // Switches to the stored tab (General when none or unknown).
    void showStoredTab();
    SettingsTab currentTab() const;
    QTabWidget* tabs() const { return tabs_; }

private:
    QTabWidget* tabs_;
    bool syncing_ = false;
};

}  // namespace brimtone
