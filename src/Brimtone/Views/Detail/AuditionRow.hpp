#pragma once
// The audition row of the detail page: play and pause, the waveform with its
// key and tempo timelines, the time readout; and the ear checks under it
// (click on beats, hear the key, match loudness) with the output menu.

#include "BrimtoneCore/AnalysisResult.hpp"

#include <QPointer>
#include <QToolButton>
#include <QWidget>

class QMenu;

namespace brimtone {

class ChipButton;
class ChipToggle;
class Player;
class TimeReadout;
class TimelineWidget;
class Track;
class WaveformView;

class PlayerRow : public QWidget {
    Q_OBJECT
public:
    PlayerRow(Player* player, QWidget* parent = nullptr);
    void setTrack(Track* track);
    void refresh();
    QToolButton* playButton() const { return play_; }
    WaveformView* waveform() const { return waveform_; }
    TimelineWidget* keyTimeline() const { return keyTimeline_; }
    TimelineWidget* tempoTimeline() const { return tempoTimeline_; }
    TimeReadout* timeReadout() const { return readout_; }

private:
    void followPlayer();
    QPointer<Player> player_;
    QPointer<Track> track_;
    QToolButton* play_;
    WaveformView* waveform_;
    TimelineWidget* keyTimeline_;
    TimelineWidget* tempoTimeline_;
    TimeReadout* readout_;
};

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
