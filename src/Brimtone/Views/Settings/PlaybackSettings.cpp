/*
 * Builds the Playback tab on a SettingsForm: an Output section with the device picker, a
 * loudness-matching checkbox and a fixed table of keys. choices() turns the device list and the
 * player's stored output uid into picker rows. fillPicker rebuilds the picker from those rows, and
 * it runs whenever the player's output changes. User picks and checkbox toggles go straight to the
 * Player, and the Player's change signals come back into the controls, so the Player holds the
 * settings and the tab only mirrors them.
 */
#include "Brimtone/Views/Settings/PlaybackSettings.hpp"

#include "Brimtone/Design/Theme.hpp"
#include "Brimtone/Model/Player.hpp"
#include "Brimtone/Views/Settings/SettingsForm.hpp"
#include "BrimtoneAudio/LoudnessMatch.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSignalBlocker>

namespace brimtone {

namespace {
// The separator inserted after System Output pushes every later choice down by one, so choice i
// (counting from 1) sits at combo index i + 1.
constexpr int systemOutputRow = 0;
constexpr int firstDeviceRow = 2;  // after "System Output" and the divider
}  // namespace

std::vector<PlaybackSettings::Choice> PlaybackSettings::choices(const std::vector<AudioOutputDevice>& devices,
                                                                const std::optional<QString>& stored) {
    // System Output always comes first with an empty uid, which the picker's handler turns back
    // into no stored output.
    std::vector<Choice> made{{QStringLiteral("System Output"), QString()}};
    bool storedListed = false;
    for (const AudioOutputDevice& device : devices) {
        made.push_back({device.name, device.uid});
        // Records whether the stored uid names any listed device.
        storedListed = storedListed || (stored && device.uid == *stored);
    }
    // A stored uid that matches no present device keeps a row of its own so the picker can still
    // show it selected; an empty stored text gets no such row. Example: devices A and B with
    // stored C give System Output, A, B, Not connected.
    if (stored && !stored->isEmpty() && !storedListed) made.push_back({QStringLiteral("Not connected"), *stored});
    return made;
}

PlaybackSettings::PlaybackSettings(Player& player, QWidget* parent)
    : QWidget(parent),
      player_(player),
      picker_(new QComboBox),
      matchLoudness_(SettingsText::checkbox("Match loudness")) {
    using namespace SettingsText;
    auto* form = SettingsForm::filling(this);

    auto* output = form->addSection(
        QStringLiteral("Output"),
        QString::fromUtf8("Audition through your audio interface instead of the computer\u2019s output. When the "
                          "interface isn\u2019t connected, Brimtone plays through the system output until it\u2019s "
                          "back."));
    picker_->setAccessibleName(QStringLiteral("Play through"));
    picker_->setMinimumWidth(200);
    output->addRow(QStringLiteral("Play through"), picker_);

    // The target is written as a whole number with a plain hyphen-minus; the
    // ceiling in the parentheses keeps the minus sign.
    const QString matching =
        QString::asprintf("Plays every file at %lld", static_cast<long long>(audio::LoudnessMatch::targetLUFS)) +
        QString::fromUtf8(
            " LUFS, so you hear the music rather than the level, the way streaming services play it. "
            "Quiet files are only turned up as far as their peaks allow (\u22121 dBTP). Readings and "
            "files are never changed.");
    auto* comparing = form->addSection(QStringLiteral("Comparing files"), matching);
    // Set before the toggled connection below exists, so this first value writes nothing back to
    // the player.
    matchLoudness_->setChecked(player_.matchesLoudness());
    // With no trailing widget the checkbox spans the row.
    comparing->addRow(matchLoudness_, nullptr);

    auto* keys = form->addSection(QStringLiteral("Keys"));
    for (const auto& [title, value] : {std::pair{"Play or pause", "Space"},
                                       {"Back or forward one bar", "\u2190 \u2192"},
                                       {"Go to the start", "Return"},
                                       {"Previous or next file", "\u2191 \u2193"}})
        keys->addRow(QString::fromUtf8(title), label(QString::fromUtf8(value), body(), Theme::secondary()));

    // At construction devices_ is still empty, so only System Output and any Not connected row
    // appear until the first showing reads the devices.
    fillPicker();
    // activated is emitted only for a user's choice, not for setCurrentIndex, so rebuilding the
    // picker never calls setOutput.
    connect(picker_, &QComboBox::activated, this, [this](int index) {
        const QString uid = picker_->itemData(index).toString();
        // An empty uid (System Output) clears the stored output; any other uid, including a Not
        // connected row's, is stored as it is.
        player_.setOutput(uid.isEmpty() ? std::nullopt : std::optional(uid));
    });
    // Rebuilds the rows so the selection and any Not connected row follow the new output.
    connect(&player_, &Player::outputUIDChanged, this, &PlaybackSettings::fillPicker);
    connect(matchLoudness_, &QCheckBox::toggled, this, [this](bool on) { player_.setMatchesLoudness(on); });
    connect(&player_, &Player::matchesLoudnessChanged, this,
            [this] { matchLoudness_->setChecked(player_.matchesLoudness()); });
}

void PlaybackSettings::fillPicker() {
    // Blocks the picker's signals while it is cleared and refilled, so the passing index changes
    // reach no listener.
    const QSignalBlocker quiet(picker_);
    picker_->clear();
    const std::optional<QString> stored = player_.outputUID();
    const auto rows = choices(devices_, stored);
    for (const Choice& choice : rows) picker_->addItem(choice.title, choice.uid);
    // Inserted after the rows, so the separator takes index 1 and every device row moves down one.
    picker_->insertSeparator(systemOutputRow + 1);
    int selected = systemOutputRow;
    // Row 0 is skipped because its empty uid stands for System Output; the last matching row wins.
    // Example: rows System Output, A, B with stored A match at i = 1, which selects combo index 2.
    // With no stored uid, System Output stays selected.
    for (std::size_t i = 1; i < rows.size(); ++i)
        if (stored && rows[i].uid == *stored) selected = firstDeviceRow + static_cast<int>(i) - 1;
    picker_->setCurrentIndex(selected);
}

void PlaybackSettings::showEvent(QShowEvent* event) {
    // The base handler runs first; the device list is then read again and the picker rebuilt with
    // it.
    QWidget::showEvent(event);
    // Read once per showing: a device plugged in meanwhile appears next time.
    devices_ = player_.outputDevices();
    fillPicker();
}

}  // namespace brimtone
