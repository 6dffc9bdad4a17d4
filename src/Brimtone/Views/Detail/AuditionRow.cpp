/*
 * Builds the audition row under a track's details. A private wrapping layout holds the ear-check
 * chips and keeps the output menu at the right end, wrapping lines when the page is narrow.
 * OutputMenu lists the player's output devices, rebuilding its menu when opened or hovered, and
 * sends the choice back to the player. EarChecks wires its chips to the player and re-syncs them
 * from the player's change signals; setTrack must be called with each track and its analysis to
 * decide which chips show and whether they are enabled.
 */
#include "Brimtone/Views/Detail/AuditionRow.hpp"

#include "Brimtone/Design/Controls.hpp"
#include "Brimtone/Design/Ink.hpp"
#include "Brimtone/Design/Symbols.hpp"
#include "Brimtone/Design/Theme.hpp"
#include "Brimtone/Model/Player.hpp"
#include "Brimtone/Model/Track.hpp"
#include "Brimtone/Platform/QtText.hpp"
#include "Brimtone/Views/Detail/DetailTexts.hpp"
#include "Brimtone/Views/Detail/GraphicWidgets.hpp"
#include "BrimtoneAudio/KeyPhrase.hpp"
#include "BrimtoneCore/Key/KeyScale.hpp"

#include <QActionGroup>
#include <QGraphicsOpacityEffect>
#include <QLayout>
#include <QMenu>

namespace brimtone {

namespace {
constexpr double dimmedChecks = 0.45;
// Only quoted in the tooltip text; the player is not given this value here.
constexpr int matchTargetLUFS = -16;
constexpr int checksSpacing = 8;
constexpr int outputMenuGap = 8;  // the least room the spacer before the menu keeps

// Lays its items out left to right, as many to a line as fit, each centred
// in the height of its line; with `lastTrails` the last item keeps to the
// right-hand end of its line. In a narrow page the ear checks wrap instead
// of holding the page wider than its window.
class FlowLayout : public QLayout {
public:
    FlowLayout(QWidget* parent, bool lastTrails) : QLayout(parent), lastTrails_(lastTrails) {
        setContentsMargins(0, 0, 0, 0);
        setSpacing(checksSpacing);
    }
    // The layout owns its items and deletes them; takeAt returns null once the list is empty,
    // ending the loop.
    ~FlowLayout() override {
        while (QLayoutItem* item = takeAt(0)) delete item;
    }
    void addItem(QLayoutItem* item) override { items_.append(item); }
    int count() const override { return int(items_.size()); }
    // QList::value returns null for an index out of range, which QLayout expects from itemAt.
    QLayoutItem* itemAt(int index) const override { return items_.value(index); }
    QLayoutItem* takeAt(int index) override {
        return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
    }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    // Measures by running the same placement without moving anything.
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    void setGeometry(const QRect& rect) override {
        QLayout::setGeometry(rect);
        arrange(rect, true);
    }
    // All on one line.
    QSize sizeHint() const override {
        int width = 0;
        int height = 0;
        const QLayoutItem* previous = nullptr;
        for (QLayoutItem* item : items_) {
            if (item->isEmpty()) continue;
            // Gaps come from gapBefore, so the trailing item's gap counts as outputMenuGap.
            width += (previous ? gapBefore(item) : 0) + item->sizeHint().width();
            height = std::max(height, item->sizeHint().height());
            previous = item;
        }
        return QSize(width, height);
    }
    // One item to a line: as narrow as the widest item.
    QSize minimumSize() const override {
        int width = 0;
        for (QLayoutItem* item : items_)
            if (!item->isEmpty()) width = std::max(width, item->minimumSize().width());
        // The height is measured by arrange at that narrowest width.
        return QSize(width, heightForWidth(width));
    }

private:
    const QLayoutItem* trailing() const {
        if (!lastTrails_) return nullptr;
        for (auto it = items_.rbegin(); it != items_.rend(); ++it)
            if (!(*it)->isEmpty()) return *it;
        return nullptr;
    }
    // The trailing item keeps at least outputMenuGap before it, not the layout spacing.
    int gapBefore(const QLayoutItem* item) const { return item == trailing() ? outputMenuGap : spacing(); }

    // Places the items in `rect` when `apply`; returns the height they take.
    int arrange(const QRect& rect, bool apply) const {
        struct Placed {
            QLayoutItem* item;
            int x;
            QSize size;
        };
        std::vector<Placed> line;
        const int right = rect.x() + rect.width();
        int x = rect.x();
        int y = rect.y();
        int lineHeight = 0;
        const auto endLine = [&] {
            if (apply)
                for (const Placed& placed : line)
                    placed.item->setGeometry(
                        QRect(QPoint(placed.x, y + (lineHeight - placed.size.height()) / 2), placed.size));
            // Spacing is added after every line, the last included; arrange's return value takes
            // it back off.
            y += lineHeight + spacing();
            line.clear();
            x = rect.x();
            lineHeight = 0;
        };
        for (QLayoutItem* item : items_) {
            if (item->isEmpty()) continue;
            // Takes the hint but no more than the rect width, and never under the minimum: hint
            // 120, minimum 40, rect 100 gives 100; rect 30 gives 40, which overflows.
            const int width = std::max(item->minimumSize().width(), std::min(item->sizeHint().width(), rect.width()));
            // The first item on a line never wraps, so an item wider than the rect stands alone on
            // its line.
            if (!line.empty() && x + gapBefore(item) + width > right) endLine();
            int at = line.empty() ? x : x + gapBefore(item);
            // The trailing item is pushed to the right end: right 400 and width 90 place it at 310
            // or later.
            if (item == trailing()) at = std::max(at, right - width);
            const QSize size(width,
                             item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height());
            line.push_back({item, at, size});
            x = at + width;
            lineHeight = std::max(lineHeight, size.height());
        }
        if (!line.empty()) endLine();
        // Two lines of height 30 with spacing 8 end at y 76, returning 68; no visible items return
        // 0.
        return y == rect.y() ? 0 : y - spacing() - rect.y();
    }

    QList<QLayoutItem*> items_;
    bool lastTrails_;
};
}  // namespace

// ---- Output menu ------------------------------------------------------------------------

OutputMenu::OutputMenu(Player* player, QWidget* parent) : QToolButton(parent), player_(player), menu_(new QMenu(this)) {
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setAutoRaise(true);
    setIcon(Symbols::icon(QStringLiteral("hifispeaker"), Theme::secondary()));
    setMenu(menu_);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The device list is rebuilt when the menu opens and on hover, so newly added devices appear.
    connect(menu_, &QMenu::aboutToShow, this, &OutputMenu::refreshDevices);
    if (player_) connect(player_, &Player::outputNameChanged, this, &OutputMenu::followPlayer);
    followPlayer();
    refreshDevices();
}

void OutputMenu::followPlayer() {
    // Without a player the label is fixed and the menu stays empty.
    const QString name = player_ ? player_->outputName() : QStringLiteral("System output");
    setText(name);
    setToolTip(plainToolTip("Play through: " + name));
}

void OutputMenu::refreshDevices() {
    menu_->clear();
    if (!player_) return;
    menu_->addSection(QStringLiteral("Output"));
    auto* group = new QActionGroup(menu_);
    group->setExclusive(true);
    // No stored UID reads as empty, matching the System Output entry, which is then the checked
    // one.
    const QString chosen = player_->outputUID().value_or(QString());
    const auto add = [&](const QString& title, const QString& uid) {
        QAction* action = menu_->addAction(escapeMnemonics(title));  // device names are as the sound server writes them
        action->setCheckable(true);
        action->setChecked(uid == chosen);
        action->setData(uid);
        group->addAction(action);
        connect(action, &QAction::triggered, this, [this, uid] {
            // The empty UID of System Output is passed as no device.
            if (player_) player_->setOutput(uid.isEmpty() ? std::nullopt : std::optional<QString>(uid));
        });
    };
    add(QStringLiteral("System Output"), QString());
    menu_->addSeparator();
    for (const AudioOutputDevice& device : player_->outputDevices()) add(device.name, device.uid);
}

void OutputMenu::enterEvent(QEnterEvent* event) {
    refreshDevices();
    QToolButton::enterEvent(event);
}

// ---- Ear checks ----------------------------------------------------------------------------

EarChecks::EarChecks(Player* player, QWidget* parent)
    : QWidget(parent),
      player_(player),
      checks_(new QWidget(this)),
      click_(new ChipToggle(QStringLiteral("Click on beats"), QStringLiteral("metronome"), checks_)),
      hear_(new ChipButton(QStringLiteral("Hear key"), QStringLiteral("speaker.wave.2"), checks_)),
      waitingHear_(new ChipButton(QStringLiteral("Hear key"), QStringLiteral("speaker.wave.2"), checks_)),
      match_(new ChipToggle(QStringLiteral("Match loudness"), QStringLiteral("dial.medium"), checks_)),
      output_(new OutputMenu(player, this)) {
    // Only the outer row trails, keeping the output menu at its right end; the chip group wraps
    // within its own layout.
    auto* row = new FlowLayout(this, true);
    auto* group = new FlowLayout(checks_, false);
    for (QWidget* chip : {static_cast<QWidget*>(click_), static_cast<QWidget*>(hear_),
                          static_cast<QWidget*>(waitingHear_), static_cast<QWidget*>(match_)})
        group->addWidget(chip);
    row->addWidget(checks_);
    row->addWidget(output_);
    for (QWidget* w : {static_cast<QWidget*>(this), static_cast<QWidget*>(output_)})
        w->setFont(Typeface::font(Typeface::TextSize::callout));

    click_->setToolTip(QStringLiteral(
        "Plays a click on every detected beat while the track plays, so you can hear whether the tempo is right."));
    match_->setToolTip("Plays every file at the same loudness (" + QString::number(matchTargetLUFS) +
                       " LUFS), so you compare the music, not the level. Never pushes peaks over −1 dBTP.");
    connect(click_, &QAbstractButton::toggled, this, [this](bool on) {
        if (player_) player_->setMetronome(on);
    });
    connect(match_, &QAbstractButton::toggled, this, [this](bool on) {
        // Only a real difference is sent to the player.
        if (player_ && player_->matchesLoudness() != on) player_->setMatchesLoudness(on);
    });
    connect(hear_, &QAbstractButton::clicked, this, [this] {
        // Nothing plays without a result holding a key; the chip is hidden in that case.
        if (!player_ || !result_ || !result_->key) return;
        player_->playKey(result_->key->key, result_->tuningCents, result_->loudness, audio::KeyPhrase::homeThenChord);
    });
    // Each of these player signals re-syncs the chips.
    if (player_)
        for (auto signal : {&Player::metronomeChanged, &Player::matchesLoudnessChanged, &Player::matchGainChanged,
                            &Player::isPlayingKeyChanged, &Player::trackIDChanged})
            connect(player_, signal, this, &EarChecks::followPlayer);
}

void EarChecks::setTrack(Track* track, const std::optional<AnalysisResult>& result) {
    track_ = track;
    result_ = result;
    const bool waiting = !result;
    // When waiting, the || stops before result is read, so an empty result is never dereferenced.
    click_->setVisible(waiting || (result->tempo && result->tempo->firstBeat));
    hear_->setVisible(result && result->key);
    // While waiting, a placeholder Hear key chip shows in place of the real one.
    waitingHear_->setVisible(waiting);
    if (result && result->key) {
        const MusicalKey key = result->key->key;
        hear_->setText("Hear " + toQString(key.name()));
        hear_->setToolTip(
            "Plays " + toQString(KeyScale::noteNames(key)[0]) + ", the home note, then the " + toQString(key.name()) +
            " chord, on a piano tuned to this track. Play it over the track: if it sits right, the key is right.");
    }
    // While waiting the chips are disabled and dimmed to dimmedChecks; Qt deletes the previous
    // effect when a new one or null is set, so repeated calls do not pile effects up.
    checks_->setEnabled(!waiting);
    if (waiting) {
        auto* dim = new QGraphicsOpacityEffect(checks_);
        dim->setOpacity(dimmedChecks);
        checks_->setGraphicsEffect(dim);
    } else {
        checks_->setGraphicsEffect(nullptr);
    }
    followPlayer();
}

void EarChecks::followPlayer() {
    if (!player_) return;
    {
        // Blocked signals let setChecked mirror the player without the toggled handlers sending
        // the value back.
        const QSignalBlocker a(click_);
        const QSignalBlocker b(match_);
        click_->setChecked(player_->metronome());
        match_->setChecked(player_->matchesLoudness());
    }
    // The gain detail shows only when matching is on and this row's track is the one loaded in the
    // player.
    const bool loaded = track_ && player_->trackID() == track_->id();
    match_->setDetail(player_->matchesLoudness() && loaded ? DetailTexts::matchGainText(player_->matchGain())
                                                           : QString());
    // The fuller speaker symbol marks a key phrase that is playing.
    hear_->setSymbol(player_->isPlayingKey() ? QStringLiteral("speaker.wave.3.fill")
                                             : QStringLiteral("speaker.wave.2"));
}

}  // namespace brimtone
