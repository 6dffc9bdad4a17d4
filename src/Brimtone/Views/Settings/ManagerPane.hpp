#pragma once
// The Manager tab of the settings window: every catalogue item with its state
// line and the buttons that fit its status and work phase, the switch for
// automatic plug-in updates and the feed check. Everything shown is read from
// the plug-in manager at each change; every action is a call into it.

#include "Brimtone/Plugins/PluginManager.hpp"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QMessageBox;
class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QHBoxLayout;

namespace brimtone {

class Spinner;

// The buttons of a row, by phase first and status second.
struct PluginActions {
    enum class Kind { none, cancel, installNow, menu, menuAndButton, button };
    Kind kind = Kind::none;
    QString button;  // "Cancel", "Install Now", "Install", "Update", "Try Again"
    bool enabled = true;

    bool operator==(const PluginActions&) const = default;
    static PluginActions forState(const PluginInstallStatus& status, const PluginWorkPhase& phase);
};

// What the line under an item's summary shows.
struct PhaseLineContent {
    enum class Tone { secondary, tint, good, caution, alert };
    QString text;
    Tone tone = Tone::secondary;
    std::optional<double> progress;  // a bar filled to this fraction
    bool spinner = false;
    bool checkmark = false;

    bool operator==(const PhaseLineContent&) const = default;
    static PhaseLineContent forState(const PluginItem& item, const PluginInstallStatus& status,
                                     const PluginWorkPhase& phase, const PluginManager& manager);
};

class PluginRow : public QWidget {
    Q_OBJECT
public:
    PluginRow(PluginManager& manager, const PluginItem& item, std::function<void(const PluginItem&)> askToRemove,
              QWidget* parent = nullptr);
    void refresh();
    PluginActions actions() const { return actions_; }
    PhaseLineContent line() const { return line_; }

private:
    void rebuildActions();
    QWidget* removeMenu();

    PluginManager& manager_;
    PluginItem item_;
    std::function<void(const PluginItem&)> askToRemove_;
    PluginActions actions_;
    PhaseLineContent line_;
    bool built_ = false;
    QLabel* lineIcon_;
    QLabel* lineText_;
    QProgressBar* progress_;
    Spinner* spinner_;
    QWidget* lineRow_;
    QWidget* actionsBox_ = nullptr;
    QHBoxLayout* rowLayout_;
};

class ManagerPane : public QWidget {
    Q_OBJECT
public:
    // Asks whether to go on; true for the destructive choice.
    using Confirm = std::function<bool(QWidget* parent, const QString& title, const QString& message)>;

    explicit ManagerPane(PluginManager& manager, QWidget* parent = nullptr);

    // For tests: the clock of the last-check line and the confirmation.
    void setClock(std::function<QDateTime()> now) { now_ = std::move(now); }
    void setConfirm(Confirm confirm) { confirm_ = std::move(confirm); }

    // "Couldn’t reach the update server.", "Not checked yet" or "Checked " and
    // how long ago.
    static QString checkDescription(bool checkFailed, const QDateTime& lastCheck, const QDateTime& now);
    // The confirmation's title and message before an item moves to the Trash.
    static std::pair<QString, QString> removalQuestion(const PluginItem& item);
    // The box that asks it: "Move to Trash" and "Cancel", Cancel the default,
    // so Return never removes anything by itself.
    static std::unique_ptr<QMessageBox> trashConfirmation(QWidget* owner, const QString& title, const QString& message);

    const std::vector<PluginRow*>& rows() const { return rows_; }
    std::optional<PluginItem> removing() const { return removing_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void askToRemove(const PluginItem& item);

    PluginManager& manager_;
    std::vector<PluginRow*> rows_;
    QCheckBox* keepUpToDate_;
    QLabel* checkLine_;
    Spinner* checking_;
    QPushButton* checkNow_;
    std::optional<PluginItem> removing_;
    std::function<QDateTime()> now_ = [] { return QDateTime::currentDateTimeUtc(); };
    Confirm confirm_;
};

}  // namespace brimtone
