/*
 * Builds the Updates tab and mirrors the Updater in it. status() and checkNowEnabled() are pure
 * functions of the update phase, so they can be tested on their own. refresh() reads every value
 * from the Updater and sets the controls with their signals blocked. It runs at construction, at
 * each showing and on each of five Updater change signals. User actions go the other way: toggles,
 * Check Now and channel choices call the Updater, whose signals then lead back to refresh.
 */
#include "Brimtone/Views/Settings/UpdateSettings.hpp"

#include "Brimtone/BuildInfo.hpp"
#include "Brimtone/Design/Theme.hpp"
#include "Brimtone/Platform/SystemFormat.hpp"
#include "Brimtone/Updates/Updater.hpp"
#include "Brimtone/Views/Settings/SettingsForm.hpp"
#include "Brimtone/Views/Updates/ChannelBadge.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>

namespace brimtone {

namespace {
const QString ellipsis = QString(QChar(0x2026));
}  // namespace

std::optional<QString> UpdateSettings::status(const UpdatePhase& phase, const std::optional<QDateTime>& lastCheck,
                                              const QDateTime& now) {
    using Kind = UpdatePhase::Kind;
    // The version is empty when the phase carries no release.
    const QString version = phase.release() ? phase.release()->version : QString();
    switch (phase.kind) {
    case Kind::failed: return phase.title;
    case Kind::available: return "Brimtone " + version + " is available";
    case Kind::downloading:
        // A total of zero shows no percentage, which also keeps the division below from dividing
        // by zero.
        if (phase.total == 0) return "Downloading " + version + ellipsis;
        {
            // Cut toward zero: 100 only once the last byte is in.
            const auto percent = static_cast<long long>(double(phase.received) / double(phase.total) * 100.0);
            return "Downloading " + version + ellipsis + " " + QString::number(percent) + " %";
        }
    case Kind::preparing: return "Downloading " + version + ellipsis + " 100 %";
    case Kind::ready: return "Brimtone " + version + " is ready: restart to update";
    case Kind::installing: return "Installing " + version + ellipsis;
    case Kind::idle:
        // Idle with no recorded check gives no line, and refresh then hides the label.
        if (!lastCheck) return std::nullopt;
        return "Last checked " + SystemFormat::relativeDate(*lastCheck, now);
    case Kind::checking: return "Checking" + ellipsis;
    case Kind::upToDate: return QStringLiteral("Brimtone is up to date");
    }
    return std::nullopt;
}

bool UpdateSettings::checkNowEnabled(const UpdatePhase& phase, bool canCheckForUpdates) {
    // When canCheckForUpdates is false, only the available and ready phases enable the button.
    return phase.kind == UpdatePhase::Kind::available || phase.kind == UpdatePhase::Kind::ready || canCheckForUpdates;
}

// now_ is called at each refresh, so a supplied clock fixes the time the relative date is worked
// out from.
UpdateSettings::UpdateSettings(Updater& updater, std::function<QDateTime()> now, QWidget* parent)
    : QWidget(parent), updater_(updater), now_(std::move(now)) {
    using namespace SettingsText;
    auto* form = SettingsForm::filling(this);

    auto* engine = form->addSection();
    checks_ = checkbox(QStringLiteral("Check for updates automatically"));
    engine->addRow(checks_, nullptr);
    downloads_ = checkbox(QStringLiteral("Download updates in the background"));
    engine->addRow(downloads_, nullptr);

    const BuildInfo build = BuildInfo::current();
    auto* version = new QWidget;
    auto* versionRow = new QHBoxLayout(version);
    versionRow->setContentsMargins(0, 0, 0, 0);
    versionRow->setSpacing(6);
    versionRow->addWidget(label(build.shortVersion() + " (" + build.buildNumber() + ")", body(), Theme::secondary()), 0,
                          Qt::AlignVCenter);
    versionRow->addWidget(new ChannelBadge(updater_.defaults()), 0, Qt::AlignVCenter);
    engine->addRow(QStringLiteral("Version"), version);

    // Starts empty; refresh fills it.
    status_ = label({}, Theme::font(11.5), Theme::secondary());
    status_->setObjectName(QStringLiteral("updateStatus"));
    checkNow_ = new QPushButton(QStringLiteral("Check Now"));
    engine->addRow(status_, checkNow_);

    auto* channels = form->addSection(QStringLiteral("Update channel"));
    channel_ = new QComboBox;
    channel_->setAccessibleName(QStringLiteral("Update channel"));
    channel_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    for (ReleaseChannel channel : ReleaseChannels::all)
        channel_->addItem(ReleaseChannels::displayName(channel), static_cast<int>(channel));
    channels->addRow(channel_, nullptr);

    connect(checks_, &QCheckBox::toggled, this, [this](bool on) {
        // Calls the setter only when the value differs from the Updater's.
        if (on != updater_.automaticallyChecks()) updater_.setAutomaticallyChecks(on);
    });
    connect(downloads_, &QCheckBox::toggled, this, [this](bool on) {
        if (on != updater_.automaticallyDownloads()) updater_.setAutomaticallyDownloads(on);
    });
    connect(checkNow_, &QPushButton::clicked, this, [this] { updater_.checkForUpdates(); });
    connect(channel_, &QComboBox::activated, this,
            [this](int index) { updater_.setChannel(static_cast<ReleaseChannel>(channel_->itemData(index).toInt())); });
    // Any one of these five signals redraws the whole tab.
    for (auto signal : {&Updater::phaseChanged, &Updater::canCheckForUpdatesChanged, &Updater::channelChanged,
                        &Updater::automaticallyChecksChanged, &Updater::automaticallyDownloadsChanged})
        connect(&updater_, signal, this, &UpdateSettings::refresh);
    refresh();
}

void UpdateSettings::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();  // "Last checked …" is worked out afresh at each showing
}

QString UpdateSettings::statusText() const { return status_->text(); }

void UpdateSettings::refresh() {
    // Blocks the three controls whose handlers write to the Updater, so setting them here never
    // calls back into it.
    const QSignalBlocker quietChecks(checks_), quietDownloads(downloads_), quietChannel(channel_);
    checks_->setChecked(updater_.automaticallyChecks());
    // Disabled while checks are off, keeping its own value.
    downloads_->setChecked(updater_.automaticallyDownloads());
    downloads_->setEnabled(updater_.automaticallyChecks());
    const auto text = status(updater_.phase(), updater_.framework().lastUpdateCheckDate(), now_());
    status_->setText(text.value_or(QString()));
    // With no status the label is hidden, so the row shows only the button.
    status_->setVisible(text.has_value());
    checkNow_->setEnabled(checkNowEnabled(updater_.phase(), updater_.canCheckForUpdates()));
    // findData gives -1 for a channel that has no row, which leaves the picker with no selection.
    channel_->setCurrentIndex(channel_->findData(static_cast<int>(updater_.channel())));
}

}  // namespace brimtone
