#pragma once
// The ear checks under the detail page's player row (click on beats, hear
// the key, match loudness) with the output menu.

#include "BrimtoneCore/AnalysisResult.hpp"

#include <QPointer>
#include <QToolButton>
#include <QWidget>

class QMenu;

namespace brimtone {

class ChipButton;
class ChipToggle;
class Player;
class Track;

// The output device menu: "System Output" and the devices, refreshed each
// time the pointer reaches the button and when the menu opens.
class OutputMenu : public QToolButton {
    Q_OBJECT
public:
    OutputMenu(Player* player, QWidget* parent = nullptr);
    void refreshDevices();
    QMenu* devicesMenu() const { return menu_; }

protected:
    void enterEvent(QEnterEvent* event) override;

private:
    void followPlayer();
    QPointer<Player> player_;
    QMenu* menu_;
};

class EarChecks : public QWidget {
    Q_OBJECT
public:
    EarChecks(Player* player, QWidget* parent = nullptr);
    void setTrack(Track* track, const std::optional<AnalysisResult>& result);
    ChipToggle* clickChip() const { return click_; }
    ChipButton* hearChip() const { return hear_; }
    ChipButton* waitingHearChip() const { return waitingHear_; }
    ChipToggle* matchChip() const { return match_; }
    OutputMenu* outputMenu() const { return output_; }
    QWidget* checks() const { return checks_; }

private:
    void followPlayer();
    QPointer<Player> player_;
    QPointer<Track> track_;
    std::optional<AnalysisResult> result_;
    QWidget* checks_;
    ChipToggle* click_;
    ChipButton* hear_;
    ChipButton* waitingHear_;
    ChipToggle* match_;
    OutputMenu* output_;
};

}  // namespace brimtone
