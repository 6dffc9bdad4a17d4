#include "Brimtone/Diagnostics/CrashWatch.hpp"

#include "Brimtone/Platform/AppSettings.hpp"
#include "BrimtoneCore/SignalStack.hpp"

#include <QDateTime>
#include <QFuture>
#include <QPromise>
#include <QSettings>
#include <QThreadPool>

namespace brimtone {

namespace {

QDateTime toDateTime(std::chrono::system_clock::time_point date) {
    return QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count(), Qt::UTC);
}

}  // namespace

CrashWatch::Environment CrashWatch::Environment::standard() {
    return {[] { return std::chrono::system_clock::now(); }, [] { return std::chrono::steady_clock::now(); },
            [] { return CrashReports::recent(); }, AppSettings::store()};
}

CrashWatch::CrashWatch(QObject* parent) : CrashWatch(Environment::standard(), parent) {}

CrashWatch::CrashWatch(Environment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment)) {}

CrashWatch::~CrashWatch() = default;

void CrashWatch::check() {
    // A steady clock, so that setting the wall clock back does not stop checks.
    const auto steadyNow = environment_.steadyNow();
    if (lastCheck_ && steadyNow - *lastCheck_ <= minimumInterval) return;
    lastCheck_ = steadyNow;
    // Reports from before the watch ever ran are never offered.
    if (!environment_.settings->contains(seenUntilKey))
        environment_.settings->setValue(seenUntilKey, toDateTime(environment_.now()));

    auto promise = std::make_shared<QPromise<std::vector<CrashReport>>>();
    QFuture<std::vector<CrashReport>> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, scan = environment_.scan] {
        SignalStack::ensureForThisThread();
        promise->addResult(scan());
        promise->finish();
    });
    future.then(this, [this](std::vector<CrashReport> reports) { apply(std::move(reports)); });
}

std::chrono::system_clock::time_point CrashWatch::seenMark() const {
    // A mark of another type counts as now: nothing is offered until a dismissal replaces it.
    const QVariant value = environment_.settings->value(seenUntilKey);
    // So is one the clock cannot hold (its nanoseconds end in 2262).
    using Clock = std::chrono::system_clock;
    constexpr auto latest = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::duration::max());
    constexpr auto earliest = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::duration::min());
    if (value.metaType().id() != QMetaType::QDateTime || !value.toDateTime().isValid()) return environment_.now();
    const qint64 milliseconds = value.toDateTime().toMSecsSinceEpoch();
    if (milliseconds > latest.count() || milliseconds < earliest.count()) return environment_.now();
    return Clock::time_point(std::chrono::milliseconds(milliseconds));
}

void CrashWatch::apply(std::vector<CrashReport> reports) {
    // Read after the scan, so that a dismissal made while it ran is respected.
    const auto mark = seenMark();
    std::optional<CrashReport> newest;
    // The mark is stored to the millisecond; compare at that precision so a
    // dismissed report does not come back.
    for (const CrashReport& report : reports)
        if (std::chrono::time_point_cast<std::chrono::milliseconds>(report.date) > mark) {
            newest = report;
            break;
        }
    if (reports != recent_) {
        recent_ = std::move(reports);
        emit recentChanged();
    }
    if (newest != pending_) {
        pending_ = std::move(newest);
        emit pendingChanged();
    }
    emit scanned();
}

void CrashWatch::dismiss() {
    if (!pending_) return;
    environment_.settings->setValue(seenUntilKey, toDateTime(pending_->date));
    pending_.reset();
    emit pendingChanged();
}

}  // namespace brimtone
