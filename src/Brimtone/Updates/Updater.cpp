/*
 * Drives the update framework as its user driver. The constructor hands over this object and a
 * feed-address callback, seeds the stored settings and arranges the first background check. The
 * framework's callbacks are folded into one phase_, published through setPhase or show. The reply
 * passed with a found or ready update waits in reply_ until answer() consumes it. User operations
 * check the phase before acting, and userAsked_ marks a cycle the user asked for, so an up-to-date
 * result, or an error outside a visible phase, is reported only then.
 */
#include "Brimtone/Updates/Updater.hpp"

#include "Brimtone/BuildInfo.hpp"
#include "Brimtone/Platform/Scheduler.hpp"
#include "Brimtone/Platform/SecureAddress.hpp"
#include "Brimtone/Updates/UpdateDefaults.hpp"
#include "Brimtone/Updates/UpdateService.hpp"

#include <QDesktopServices>
#include <QFileInfo>
#include <QPointer>

#include <syslog.h>

namespace brimtone {

namespace {

using Kind = UpdatePhase::Kind;

}  // namespace

Updater::Updater(std::unique_ptr<UpdateFramework> framework, UpdateDefaults& defaults, Scheduler& scheduler,
                 Hooks hooks)
    : framework_(std::move(framework)), defaults_(defaults), scheduler_(scheduler), hooks_(std::move(hooks)) {
    // Unset hooks are filled here, so later code calls openURL and log without testing them; the
    // other hooks are tested before each call.
    if (!hooks_.openURL) hooks_.openURL = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    if (!hooks_.log) {
        hooks_.log = [](const QString& line) { syslog(LOG_ERR, "%s", line.toUtf8().constData()); };
    }
    // channel_ starts from the stored choice, so the setChannel call below sees no change and
    // neither emits nor starts a check.
    channel_ = ReleaseChannels::current(defaults_);

    framework_->setUserDriver(this);
    // The feed is read from defaults on each request, not from channel_, so a channel stored by
    // setChannel takes effect on the framework's next check.
    framework_->setFeedAddress([this] { return feedAddress(); });

    // Stores the channel from the first launch on, without switching feeds.
    setChannel(channel_);

    // Whether the framework has a last check date tells afterThisLaunch that an earlier launch
    // happened when no build was recorded yet.
    afterUpdate_ =
        WhatsNew::afterThisLaunch(defaults_, framework_->lastUpdateCheckDate().has_value(), hooks_.shippedNotes);

    // On first run the background-download choice is seeded from the framework's own
    // automatic-update setting, or true when that has no boolean value; afterwards the stored key
    // decides.
    if (!defaults_.value(downloadsInBackgroundKey).isValid()) {
        const auto own = UpdateDefaults::booleanOf(framework_->automaticallyUpdateSetting());
        defaults_.setValue(downloadsInBackgroundKey, own.value_or(true));
    }
    // The framework is kept from downloading by itself: updateFound decides, through
    // automaticallyDownloads(), whether to answer install at once.
    framework_->setAutomaticallyDownloads(false);

    QString error;
    // A failed start is only logged; construction carries on.
    if (!framework_->start(&error)) hooks_.log(QStringLiteral("Brimtone: the updater didn't start: ") + error);

    if (framework_->automaticallyChecks()) {
        // Only when the framework checks automatically; the first background check then waits
        // firstCheckDelay (2 s).
        firstCheck_ = scheduler_.after(firstCheckDelay, [this] { framework_->checkForUpdatesInBackground(); });
    }

    // The framework may report from another thread; the copy is made here.
    auto relay = [self = QPointer<Updater>(this)](bool canCheck) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, canCheck] {
                // Comparing with the last value makes repeated reports emit only once; the
                // QPointer test drops calls that arrive after the engine is gone.
                if (self && self->canCheck_ != canCheck) {
                    self->canCheck_ = canCheck;
                    emit self->canCheckForUpdatesChanged();
                }
            },
            Qt::QueuedConnection);
    };
    // DirectConnection runs relay on the reporting thread, and relay queues the actual update to
    // this object's thread.
    connect(framework_.get(), &UpdateFramework::canCheckForUpdatesChanged, this, relay, Qt::DirectConnection);
    // Seeds canCheck_ from the current state; since canCheck_ starts false, a true value emits
    // once, queued.
    relay(framework_->canCheckForUpdates());
}

// Clears the driver pointer the constructor handed over, before framework_ is released.
Updater::~Updater() { framework_->setUserDriver(nullptr); }

QString Updater::feedAddress() const {
    return UpdateService::updateFeedAddress(UpdateService::feedChannel(defaults_.text(ReleaseChannels::defaultsKey)));
}

void Updater::setChannel(ReleaseChannel channel) {
    // The channel is stored even when unchanged; only a real change emits, starts a background
    // check when one is allowed, and calls the channelChanged hook.
    const bool changed = channel != channel_;
    if (changed) {
        channel_ = channel;
        emit channelChanged();
    }
    defaults_.setValue(ReleaseChannels::defaultsKey, ReleaseChannels::rawValue(channel));
    if (!changed) return;
    if (framework_->canCheckForUpdates()) framework_->checkForUpdatesInBackground();
    if (hooks_.channelChanged) hooks_.channelChanged();
}

bool Updater::automaticallyChecks() const { return framework_->automaticallyChecks(); }

void Updater::setAutomaticallyChecks(bool on) {
    framework_->setAutomaticallyChecks(on);
    // Emits even when the value did not change.
    emit automaticallyChecksChanged();
}

// A missing or non-boolean stored value reads as off; the constructor normally seeds the key.
bool Updater::automaticallyDownloads() const { return defaults_.boolean(downloadsInBackgroundKey).value_or(false); }

void Updater::setAutomaticallyDownloads(bool on) {
    defaults_.setValue(downloadsInBackgroundKey, on);
    emit automaticallyDownloadsChanged();
}

void Updater::clearWhatsNew() { setWhatsNew(std::nullopt); }

void Updater::setWhatsNew(std::optional<WhatsNew> notes) {
    // Equal notes are ignored, so observers see whatsNewChanged only on real changes.
    if (whatsNew_ == notes) return;
    whatsNew_ = std::move(notes);
    emit whatsNewChanged();
}

void Updater::setPhase(Phase phase) {
    if (phase_ == phase) return;
    phase_ = std::move(phase);
    emit phaseChanged();
}

void Updater::show(Phase phase, std::optional<std::chrono::milliseconds> clearAfter) {
    clearing_.reset();
    setPhase(phase);
    // Returning to idle also drops the notes, except after-update notes, which stay until cleared.
    if (phase.kind == Kind::idle && !(whatsNew_ && whatsNew_->moment == WhatsNew::Moment::afterUpdate))
        setWhatsNew(std::nullopt);
    if (clearAfter) {
        // The clear fires only if the phase is still the one shown, so an older timer never resets
        // a later phase to idle.
        clearing_ = scheduler_.after(*clearAfter, [this, shown = std::move(phase)] {
            if (phase_ == shown) setPhase(Phase::idle());
        });
    }
}

void Updater::answer(UpdateChoice choice) {
    // The reply is taken out before it is called, so each reply runs at most once, even if the
    // call re-enters answer.
    UpdateReply reply = std::exchange(reply_, nullptr);
    if (reply) reply(choice);
}

// Needs both the ready phase and an unanswered reply; after answer() or dismissUpdateCycle the
// reply is gone.
bool Updater::canRestartToUpdate() const { return phase_.kind == Kind::ready && reply_ != nullptr; }

// --- operations -------------------------------------------------------------

void Updater::checkForUpdates() {
    // While an update is available or ready the command shows its notes instead of checking; while
    // downloading, preparing or installing it does nothing.
    switch (phase_.kind) {
    case Kind::available:
    case Kind::ready: showWhatsNew(); return;
    case Kind::downloading:
    case Kind::preparing:
    case Kind::installing: return;
    default: break;
    }
    if (!framework_->canCheckForUpdates()) return;
    // Marks the cycle as asked for, so updateNotFound and updaterError report their outcome.
    userAsked_ = true;
    framework_->checkForUpdates();
}

void Updater::showWhatsNew() {
    const Release* release = phase_.release();
    if (!release || release->notes.changes.empty()) return;
    // Only available and ready map to a Moment.
    if (phase_.kind != Kind::available && phase_.kind != Kind::ready) return;
    const auto moment = phase_.kind == Kind::available ? WhatsNew::Moment::available : WhatsNew::Moment::ready;
    setWhatsNew(WhatsNew{release->version, release->notes, moment});
    // Recording the version lets afterThisLaunch skip these notes after the update when it matches
    // the launched short version.
    defaults_.setValue(WhatsNew::seenVersionKey, release->version);
}

void Updater::download() {
    if (phase_.kind != Kind::available) return;
    // A copy, since show below replaces phase_, which the pointer points into.
    const Release release = *phase_.release();
    // Information-only releases open their page and dismiss the framework's reply instead of
    // installing.
    if (release.infoURL) {
        hooks_.openURL(*release.infoURL);
        answer(UpdateChoice::dismiss);
        return;
    }
    // The downloading phase is shown before answering, so the framework's download callbacks find
    // a release in phase_.
    show(Phase::downloading(release, 0, 0));
    answer(UpdateChoice::install);
}

void Updater::restartToUpdate() {
    if (!canRestartToUpdate()) return;
    setWhatsNew(std::nullopt);
    setPhase(Phase::installing(*phase_.release()));
    // The installing phase shows for restartDelay (0.7 s) before install is answered.
    restart_ = scheduler_.after(restartDelay, [this] { answer(UpdateChoice::install); });
}

void Updater::showWhatsNewAfterUpdate() {
    // At most once per launch: afterUpdate_ is emptied on use, and nothing happens while other
    // notes are showing.
    if (!afterUpdate_ || whatsNew_) return;
    const QString version = afterUpdate_->version;
    setWhatsNew(std::exchange(afterUpdate_, std::nullopt));
    defaults_.setValue(WhatsNew::seenVersionKey, version);
}

QList<QUrl> Updater::takeFilesFromLegacyRestart(UpdateDefaults& defaults) {
    const QVariant stored = defaults.value(legacyReopenKey);
    defaults.remove(legacyReopenKey);
    QList<QUrl> files;
    // A single string would convert to a list too but is refused, as is anything not a list; the
    // key is removed either way.
    if (!stored.canConvert<QStringList>() || stored.typeId() == QMetaType::QString) return files;
    for (const QString& path : stored.toStringList()) {
        // Empty paths and files no longer on disk are dropped: ["/a.wav", ""] with /a.wav present
        // gives one URL.
        if (!path.isEmpty() && QFileInfo::exists(path)) files << QUrl::fromLocalFile(path);
    }
    return files;
}

Updater::Release Updater::releaseFrom(const UpdateItem& item) const {
    Release release{item.displayVersion, ReleaseNotes::fromHtml(item.description), std::nullopt};
    if (item.informationOnly) {
        // The feed is not signed: only a secure link is opened, else our own page.
        const bool usable = item.infoLink && SecureAddress::isAllowed(*item.infoLink);
        release.infoURL = usable ? *item.infoLink : QUrl(BuildInfo::current().downloadPage);
    }
    return release;
}

// --- the framework's callbacks ------------------------------------------------

void Updater::permissionRequested(const std::function<void(bool)>& answerWith) { answerWith(true); }

void Updater::userInitiatedCheckStarted() {
    userAsked_ = true;
    show(Phase::checking());
}

void Updater::updateFound(const UpdateItem& item, UpdateState state, UpdateReply reply) {
    const Release release = releaseFrom(item);
    // Kept before any answer, since answer() below consumes reply_.
    reply_ = std::move(reply);
    if (release.isInformationOnly()) {
        show(Phase::available(release));
        return;
    }
    const bool userInitiated = state.userInitiated;
    // A found update ends the asked-for cycle, so a later not-found is not reported as a user
    // check.
    userAsked_ = false;
    switch (state.stage) {
    // Already downloaded: install is answered at once while preparing shows; in the installing
    // stage the reply is kept and ready waits for restartToUpdate.
    case UpdateStage::downloaded:
        show(Phase::preparing(release));
        answer(UpdateChoice::install);
        break;
    case UpdateStage::installing: show(Phase::ready(release)); break;
    case UpdateStage::notDownloaded:
        // A user-initiated check, or background downloads switched on, installs without asking;
        // otherwise the user chooses through download().
        if (userInitiated || automaticallyDownloads()) {
            show(Phase::downloading(release, 0, 0));
            answer(UpdateChoice::install);
        } else {
            show(Phase::available(release));
        }
        break;
    }
}

void Updater::updateNotFound(const QString&, const Acknowledgement& acknowledge) {
    // Up to date shows only for asked-for checks and clears after upToDateShown (4 s).
    if (userAsked_) show(Phase::upToDate(), upToDateShown);
    userAsked_ = false;
    if (acknowledge) acknowledge();
}

void Updater::updaterError(const QString& error, const Acknowledgement& acknowledge) {
    // Only the automatic checks ever try again by themselves.
    const QString next = automaticallyChecks() ? QStringLiteral("Brimtone tries again later.")
                                               : QStringLiteral("Choose Check for Updates to try again.");
    // The message follows the phase the error interrupted; in other phases an error shows, with
    // the framework's own text, only for asked-for checks.
    switch (phase_.kind) {
    case Kind::downloading:
    case Kind::preparing: show(Phase::failed(QStringLiteral("The update didn’t download"), next), failureShown); break;
    case Kind::ready:
    case Kind::installing:
        // A failed installation must never look like one still running.
        show(Phase::failed(QStringLiteral("The update didn’t install"), next), failureShown);
        break;
    case Kind::checking:
        show(Phase::failed(QStringLiteral("Couldn’t check for updates"),
                           QStringLiteral("Check your connection and try again.")),
             failureShown);
        break;
    default:
        if (userAsked_) show(Phase::failed(QStringLiteral("Couldn’t check for updates"), error), failureShown);
        break;
    }
    userAsked_ = false;
    if (acknowledge) acknowledge();
}

void Updater::downloadStarted() {
    // Counters reset on each download, so an earlier attempt's progress does not carry over.
    received_ = 0;
    expected_ = 0;
    if (const Release* release = phase_.release()) show(Phase::downloading(*release, 0, 0));
}

void Updater::expectedContentLength(std::uint64_t bytes) {
    expected_ = bytes;
    republishProgress();
}

void Updater::dataReceived(std::uint64_t bytes) {
    received_ += bytes;
    republishProgress();
}

void Updater::republishProgress() {
    if (phase_.kind != Kind::downloading) return;
    const std::uint64_t total = expected_;
    // An unknown size (0) publishes nothing beyond the downloading phase already shown, and keeps
    // step from dividing by zero.
    if (total == 0) return;
    const std::uint64_t received = std::min(received_, total);
    // Half-percent steps: at most 200 publications per download.
    // (Received never exceeds the total, so the product fits for any real file.)
    const auto step = [total](std::uint64_t bytes) { return bytes * 200 / total; };
    // phase_.received holds the last published count. With total 1,000,000 one step is 5,000
    // bytes: after 4,000 bytes step is 0, nothing new; after 3,000 more step is 1, so 7,000 is
    // published. A changed total publishes at once.
    if (phase_.total == total && step(received) == step(phase_.received)) return;
    setPhase(Phase::downloading(*phase_.release(), received, total));
}

void Updater::extractionStarted() {
    if (const Release* release = phase_.release()) show(Phase::preparing(*release));
}

void Updater::readyToInstall(UpdateReply reply) {
    reply_ = std::move(reply);
    if (const Release* release = phase_.release()) show(Phase::ready(*release));
}

void Updater::installing() {
    // setPhase rather than show, so a pending clear and the shown notes are left alone.
    if (const Release* release = phase_.release()) setPhase(Phase::installing(*release));
}

void Updater::installedAndRelaunched(const Acknowledgement& acknowledge) {
    if (acknowledge) acknowledge();
}

void Updater::updateInFocus() {
    if (hooks_.activateApplication) hooks_.activateApplication();
    showWhatsNew();
}

void Updater::dismissUpdateCycle() {
    // Dropping the reply turns canRestartToUpdate false; up-to-date, installing and failed are
    // left showing, and the up-to-date and failed phases set in this file clear on their own
    // timers.
    reply_ = nullptr;
    if (phase_.kind == Kind::upToDate || phase_.kind == Kind::installing || phase_.kind == Kind::failed) return;
    show(Phase::idle());
}

}  // namespace brimtone
