#pragma once
// The settings window: one tab per area, General, Playback, Delivery, Manager
// and Updates, opened on the tab stored under "settingsTab". Choosing a tab
// stores it at once; showing the stored tab never writes, so a stored text
// that names no tab stays until the user picks one. A tab chosen from outside
// (the menu's plug-in manager command, the delivery panel's edit link) is
// shown at once, also in an open window. The window is as tall as the shown
// tab, up to the height of its screen, past which the tab scrolls.

#include "Brimtone/Views/Settings/SettingsTab.hpp"

#include <QWidget>

class QScrollArea;
class QTabWidget;

namespace brimtone {

class AppModel;
class Library;
class Player;
class PluginManager;
class Updater;

class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    // What the tabs work on; a tab whose model is missing stays empty.
    struct Models {
        Library* library = nullptr;
        Player* player = nullptr;
        Updater* updater = nullptr;
        PluginManager* plugins = nullptr;

        static Models of(AppModel& model);
    };

    explicit SettingsWindow(Models models, QWidget* parent = nullptr);

    // Switches to the stored tab (General when none or unknown).
    void showStoredTab();
    SettingsTab currentTab() const;
    QTabWidget* tabs() const { return tabs_; }
    QWidget* page(SettingsTab tab) const;
    // Whether the shown tab is taller than the screen, so that it scrolls.
    bool scrolls() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitShownTab();
    void fitContent();

    QTabWidget* tabs_;
    QScrollArea* scroll_;
    QWidget* body_;
    bool syncing_ = false;
};

}  // namespace brimtone
