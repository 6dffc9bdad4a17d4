#pragma once
// The Playback tab: the output device files are auditioned through, loudness
// matching, and the transport's keys. The choices are the player's, which
// stores them itself; the tab keeps only the device list, read again each
// time it is shown.

#include "Brimtone/Model/AudioOutputDevice.hpp"

#include <QWidget>

#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;

namespace brimtone {

class Player;

class PlaybackSettings : public QWidget {
    Q_OBJECT
public:
    explicit PlaybackSettings(Player& player, QWidget* parent = nullptr);

    // One choice of "Play through"; an empty uid is the system output.
    struct Choice {
        QString title;
        QString uid;
        bool operator==(const Choice&) const = default;
    };
    // "System Output", then the devices in the system's order, then "Not
    // connected" for a stored device that is not among them.
    static std::vector<Choice> choices(const std::vector<AudioOutputDevice>& devices,
                                       const std::optional<QString>& stored);

    QComboBox* picker() const { return picker_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fillPicker();

    Player& player_;
    std::vector<AudioOutputDevice> devices_;
    QComboBox* picker_;
    QCheckBox* matchLoudness_;
};

}  // namespace brimtone
