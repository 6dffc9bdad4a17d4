/*
 * Builds the detail page's player row: a round play/pause button, a column of waveform, key
 * timeline and tempo timeline, and a time readout. setTrack hands the track to the waveform and
 * readout and then calls refresh. refresh reads the track's analysis result to decide what is
 * enabled and visible, then calls followPlayer. followPlayer runs again whenever the player's
 * current track or playing state changes, so the button always mirrors the player.
 */
#include "Brimtone/Views/Detail/PlayerRow.hpp"

#include "Brimtone/Commands/CommandTable.hpp"
#include "Brimtone/Design/Symbols.hpp"
#include "Brimtone/Design/Theme.hpp"
#include "Brimtone/Model/Player.hpp"
#include "Brimtone/Model/Track.hpp"
#include "Brimtone/Views/Detail/GraphicWidgets.hpp"
#include "Brimtone/Views/Detail/PlayerTracks.hpp"
#include "Brimtone/Views/Detail/WaveformView.hpp"

#include <QHBoxLayout>
#include <QStyle>
#include <QVBoxLayout>

namespace brimtone {

// The player may be null; then no signals are connected and clicking play does nothing.
PlayerRow::PlayerRow(Player* player, QWidget* parent)
    : QWidget(parent),
      player_(player),
      play_(new QToolButton(this)),
      waveform_(new WaveformView(player, this)),
      keyTimeline_(new TimelineWidget(TimelineWidget::Kind::key, this)),
      tempoTimeline_(new TimelineWidget(TimelineWidget::Kind::tempo, this)),
      readout_(new TimeReadout(player, this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    play_->setFixedSize(44, 44);
    play_->setIconSize(QSize(20, 20));
    play_->setAutoRaise(false);
    // The play triangle sits 1 pt right of centre so it looks centred; the
    // pause bars do not.
    play_->setStyleSheet(
        QStringLiteral("QToolButton { border-radius: 22px; border: 1px solid rgba(255,255,255,40);"
                       " background: rgba(255,255,255,18); }"
                       "QToolButton:hover { background: rgba(255,255,255,30); }"
                       "QToolButton[playing=\"false\"] { padding-left: 2px; }"));
    row->addWidget(play_, 0, Qt::AlignVCenter);
    auto* centre = new QVBoxLayout;
    centre->setSpacing(4);
    centre->addWidget(waveform_);
    centre->addWidget(keyTimeline_);
    centre->addWidget(tempoTimeline_);
    row->addLayout(centre, 1);
    row->addWidget(readout_, 0, Qt::AlignVCenter);
    // The button toggles this row's track through the player. It does nothing once the player or
    // the track is gone, because both are held by QPointer and read as null after deletion.
    connect(play_, &QToolButton::clicked, this, [this] {
        if (player_ && track_) player_->toggle(playerTrack(*track_));
    });
    if (player_)
        for (auto signal : {&Player::trackIDChanged, &Player::isPlayingChanged})
            connect(player_, signal, this, &PlayerRow::followPlayer);
}

void PlayerRow::setTrack(Track* track) {
    track_ = track;
    waveform_->setTrack(track);
    readout_->setTrack(track);
    refresh();
}

void PlayerRow::refresh() {
    // With no track, or a track without a result, play is disabled and both timelines are hidden.
    const auto result = track_ ? track_->result() : std::nullopt;
    play_->setEnabled(result.has_value());
    const bool keySections = result && result->key && !result->key->sections.empty();
    const bool tempoSections = result && result->tempo && !result->tempo->sections.empty();
    keyTimeline_->setVisible(keySections);
    tempoTimeline_->setVisible(tempoSections);
    if (keySections) keyTimeline_->setKeySections(result->key->sections, result->duration);
    if (tempoSections) tempoTimeline_->setTempoSections(result->tempo->sections, result->duration);
    waveform_->refresh();
    readout_->refresh();
    followPlayer();
}

void PlayerRow::followPlayer() {
    // The button shows pause only when the player's current track is this row's track and it is
    // playing. If another track is playing, this row still shows play.
    const bool playing = track_ && player_ && player_->trackID() == track_->id() && player_->isPlaying();
    play_->setIcon(
        Symbols::icon(playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"), Theme::primary()));
    // The stylesheet's playing="false" selector is only re-read after an unpolish and polish.
    // Doing that only when the property actually changes avoids re-polishing on every call.
    if (play_->property("playing") != QVariant(playing)) {
        play_->setProperty("playing", playing);
        play_->style()->unpolish(play_);
        play_->style()->polish(play_);
    }
    play_->setToolTip(tooltip(playing ? QStringLiteral("Pause") : QStringLiteral("Play"), CommandId::playPause));
    play_->setAccessibleName(playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
}

}  // namespace brimtone
