/*
 * Keeps one presentation of the feedback sheet in a QObject. `appear` fills the form from what the
 * sheet opens with, `edit` applies the widgets' changes and stores a changed e-mail address, and
 * `send` builds the body and posts it through FeedbackUpload. `finish` records the outcome.
 * `changed` follows form changes; `stateChanged` follows sending, sent and problem.
 */
#include "Brimtone/Diagnostics/FeedbackSheetModel.hpp"

#include "Brimtone/Platform/AppSettings.hpp"
#include "Brimtone/Platform/HttpClient.hpp"

#include <QSettings>

namespace brimtone {

FeedbackSheetModel::FeedbackSheetModel(Environment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment)) {
    // Missing settings or network are filled here, so later calls can dereference both without
    // checks.
    if (!environment_.settings) environment_.settings = AppSettings::store();
    if (!environment_.network) environment_.network = std::make_shared<Http::Client>();
    // Reads back the address that `edit` stores under the same key.
    form_.email = environment_.settings->value(emailKey).toString().toStdString();
}

FeedbackSheetModel::~FeedbackSheetModel() = default;

void FeedbackSheetModel::appear(const Opening& opening) {
    form_.kind = opening.kind;
    form_.track.reset();
    // A file is attached only when exactly one is selected and it is stored; otherwise `track`
    // stays empty.
    if (opening.selectedTracks.size() == 1 && opening.selectedTracks.front().stored)
        form_.track = opening.selectedTracks.front();
    form_.crash = opening.crash
                      ? opening.crash
                      : (opening.recentCrashes.empty() ? std::nullopt : std::optional(opening.recentCrashes.front()));
    // A crash that is only the most recent one is offered, not attached.
    form_.attachCrash = opening.crash.has_value();
    form_.unreadable = Diagnostics::unreadable(opening.tracks);
    tracks_ = opening.tracks;
    emit changed();
}

void FeedbackSheetModel::edit(const std::function<void(FeedbackForm&)>& change) {
    const std::string email = form_.email;
    change(form_);
    // Compared with the copy taken before the change, so settings are written only when the
    // address actually differs.
    if (form_.email != email) environment_.settings->setValue(emailKey, QString::fromStdString(form_.email));
    emit changed();
}

FeedbackContext FeedbackSheetModel::context() const {
    return {environment_.version, environment_.versionLine, environment_.machineLine(), Diagnostics::timings(tracks_)};
}

bool FeedbackSheetModel::canSend() const { return Feedback::canSend(form_); }

std::string FeedbackSheetModel::whatsSent() const { return Feedback::whatsSent(form_, context()); }

void FeedbackSheetModel::send() {
    // A second send while one is in flight is ignored; only `finish` clears `sending_`.
    if (sending_) return;
    sending_ = true;
    problem_.reset();
    emit stateChanged();
    // The body is made now: edits made while it is in flight do not change it.
    const QByteArray body = QByteArray::fromStdString(Feedback::reportBody(form_, context()));
    FeedbackUpload::post(*environment_.network, environment_.baseAddress, body, this,
                         [this](FeedbackUpload::Outcome outcome) { finish(outcome); });
}

void FeedbackSheetModel::finish(FeedbackUpload::Outcome outcome) {
    // Once set, `sent_` is never cleared by a later outcome.
    if (outcome == FeedbackUpload::Outcome::sent) sent_ = true;
    problem_ = FeedbackUpload::problem(outcome, environment_.supportAddress);
    sending_ = false;
    emit stateChanged();
}

}  // namespace brimtone
