#pragma once
// The player row of the detail page: play and pause, the waveform with its
// key and tempo timelines, the time readout.

#include <QPointer>
#include <QToolButton>
#include <QWidget>

namespace brimtone {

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

}  // namespace brimtone
