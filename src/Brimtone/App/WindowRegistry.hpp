#pragma once
// The application's windows beside the main one: About, Keyboard Shortcuts
// and Settings. Each exists at most once; opening one that is open brings it
// forward. Their geometry is never saved, so none is restored at the next
// launch. Views register the content they build; until then a plain
// window stands in.

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <map>

namespace brimtone {

enum class UtilityWindow { about, shortcuts, settings };
QString windowId(UtilityWindow window);  // "about", "shortcuts", "settings"

// The settings window's tabs, stored by raw value under "settingsTab".
enum class SettingsTab { general, playback, delivery, manager, updates };
inline constexpr std::array<SettingsTab, 5> allSettingsTabs{SettingsTab::general, SettingsTab::playback,
                                                           SettingsTab::delivery, SettingsTab::manager,
                                                           SettingsTab::updates};  // in tab order
inline constexpr char settingsTabKey[] = "settingsTab";
QString rawValue(SettingsTab tab);
QString title(SettingsTab tab);
SettingsTab storedSettingsTab();  // general when absent or unknown
void storeSettingsTab(SettingsTab tab);

class WindowRegistry : public QObject {
    Q_OBJECT
public:
    using Factory = std::function<QWidget*()>;

    explicit WindowRegistry(QObject* parent = nullptr);
    ~WindowRegistry() override;

    void setFactory(UtilityWindow window, Factory factory);
    // Shows the window (made on first use), raised and active.
    QWidget* open(UtilityWindow window);
    QWidget* window(UtilityWindow window) const;
    void closeAll();

private:
    std::map<UtilityWindow, Factory> factories_;
    std::map<UtilityWindow, QPointer<QWidget>> windows_;
};

}  // namespace brimtone
