#pragma once
// Notices new crash reports after the fact and offers the newest one once.
// A scan runs at most once every 30 seconds; the user default
// "crashReportsSeenUntil" remembers how far the user has been asked.

#include "Brimtone/Diagnostics/CrashReport.hpp"

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QSettings;

namespace brimtone {

class CrashWatch : public QObject {
    Q_OBJECT

public:
    // What the watch needs from the outside world; tests give fakes.
    struct Environment {
        std::function<std::chrono::system_clock::time_point()> now;
        std::function<std::chrono::steady_clock::time_point()> steadyNow;
        std::function<std::vector<CrashReport>()> scan;  // runs off the main thread
        std::shared_ptr<QSettings> settings;

        static Environment standard();
    };

    static constexpr auto minimumInterval = std::chrono::seconds(30);
    static constexpr const char* seenUntilKey = "crashReportsSeenUntil";

    explicit CrashWatch(QObject* parent = nullptr);
    explicit CrashWatch(Environment environment, QObject* parent = nullptr);
    ~CrashWatch() override;

    const std::optional<CrashReport>& pending() const { return pending_; }
    const std::vector<CrashReport>& recent() const { return recent_; }

    // Asks for a rescan; returns at once. Ignored within 30 s of the last one.
    void check();
    // The user answered the prompt: the pending report counts as seen.
    void dismiss();

signals:
    void pendingChanged();
    void recentChanged();
    void scanned();  // a scan's results are in (changed or not)

private:
    void apply(std::vector<CrashReport> reports);
    std::chrono::system_clock::time_point seenMark() const;

    Environment environment_;
    std::optional<CrashReport> pending_;
    std::vector<CrashReport> recent_;
    std::optional<std::chrono::steady_clock::time_point> lastCheck_;  // none: the distant past
};

}  // namespace brimtone
