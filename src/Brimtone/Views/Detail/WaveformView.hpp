#pragma once
// The overview waveform of the shown file: the played part in the brand
// gradient, the playhead while the file is loaded, beat ticks, a time label
// under the pointer, and scrubbing: a press or drag anywhere seeks the player,
// with a light tick when the scrub crosses a section start or a downbeat. It
// repaints on every frame only while its file plays. And the time readout
// beside it.

#include "BrimtoneCore/AnalysisResult.hpp"

#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <optional>

class QTimer;

namespace brimtone {

class Player;
class Track;

// The marks a scrub from `previous` to `next` seconds crosses that ask for a
// tick: section starts after the first (key, then tempo), else downbeats when
// the first two lie at least 14 pt apart on a view `width` wide.
bool scrubCrossesMark(std::optional<double> previous, double next, const AnalysisResult& result,
                      const std::vector<Beat>& beats, double width);

class WaveformView : public QWidget {
    Q_OBJECT
public:
    WaveformView(Player* player, QWidget* parent = nullptr);
    void setTrack(Track* track);
    // Called when the track's readings change (state, tempo factor).
    void refresh();
    bool isAnimating() const;
    // The beats drawn: at most one a pixel of the width.
    const std::vector<Beat>& drawnBeats() const { return beats_; }
    std::optional<double> hover() const { return hover_; }
    QString hoverLabel() const;  // the time under the pointer; empty when none

    // The accessibility actions: 5 s forward or back while this file is loaded.
    void stepForward();
    void stepBackward();

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent*) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void scrubTo(double x);
    void followPlayer();
    bool loaded() const;
    double progress() const;

    QPointer<Player> player_;
    QPointer<Track> track_;
    std::optional<AnalysisResult> result_;
    std::vector<Beat> beats_;
    std::optional<double> hover_;
    std::optional<double> scrubbed_;
    bool dragging_ = false;
    void makeLayers();
    // The beats of the file at this width; laid again when the width changes.
    void layBeats();

    QTimer* frames_;
    QWidget* spinner_;
    // The ticks, the bars as unplayed and the bars as played, drawn once per
    // file and size; a frame while playing only blits them either side of
    // the playhead.
    QPixmap ticksLayer_, unplayedLayer_, playedLayer_;
    bool layersValid_ = false;
};

// The position over the length: "1:05" above "3:45".
class TimeReadout : public QWidget {
    Q_OBJECT
public:
    TimeReadout(Player* player, QWidget* parent = nullptr);
    void setTrack(Track* track);
    void refresh();
    QString positionText() const;
    QString lengthText() const;

private:
    QPointer<Player> player_;
    QPointer<Track> track_;
    QLabel* position_;
    QLabel* length_;
    QTimer* ticks_;
};

}  // namespace brimtone
