/*
 * Implements the UpdateFramework calls with plain fields. Checks and settings the engine pushes
 * are written into a Record the test owns. The answers the engine reads back (canCheck, checks,
 * startError, lastCheck, ownAutomaticUpdate, feed) are public fields a test sets beforehand.
 */
#pragma once
// A scripted update framework: records what the engine asks of it and lets a
// test play the framework's callbacks through driver().

#include "Brimtone/Updates/UpdateFramework.hpp"

#include <vector>

namespace brimtone::test {

class FakeUpdateFramework final : public UpdateFramework {
public:
    struct Record {
        int userChecks = 0;
        int backgroundChecks = 0;
        bool automaticallyDownloads = true;
        bool started = false;
        std::vector<UpdateChoice> answers;
    };

    // record_ is a reference, so the Record must outlive the fake; a test can still read it after
    // the fake is destroyed.
    explicit FakeUpdateFramework(Record& record) : record_(record) {}

    UpdateUserDriver* driver() const { return driver_; }
    bool canCheck = true;
    bool checks = false;
    QString startError;
    std::optional<QDateTime> lastCheck;
    QVariant ownAutomaticUpdate;
    std::function<QString()> feed;

    void setUserDriver(UpdateUserDriver* driver) override { driver_ = driver; }
    void setFeedAddress(std::function<QString()> address) override { feed = std::move(address); }
    void setAutomaticallyDownloads(bool on) override { record_.automaticallyDownloads = on; }
    // started is set even when start fails. *error is written only when startError is non-empty:
    // startError "boom" gives false and *error == "boom".
    bool start(QString* error) override {
        record_.started = true;
        if (startError.isEmpty()) return true;
        *error = startError;
        return false;
    }
    bool automaticallyChecks() const override { return checks; }
    void setAutomaticallyChecks(bool on) override { checks = on; }
    bool canCheckForUpdates() const override { return canCheck; }
    void checkForUpdates() override { ++record_.userChecks; }
    void checkForUpdatesInBackground() override { ++record_.backgroundChecks; }
    std::optional<QDateTime> lastUpdateCheckDate() const override { return lastCheck; }
    QVariant automaticallyUpdateSetting() const override { return ownAutomaticUpdate; }

    // Unlike assigning canCheck directly, this also emits canCheckForUpdatesChanged, so listeners
    // see the change.
    void setCanCheck(bool value) {
        canCheck = value;
        emit canCheckForUpdatesChanged(value);
    }

    // A reply that records the engine's answer.
    UpdateReply reply() {
        // Each call of the returned reply appends its choice, so answers keeps them in call order.
        // The lambda holds this, so it must not run after the fake is gone.
        return [this](UpdateChoice choice) { record_.answers.push_back(choice); };
    }

private:
    Record& record_;
    UpdateUserDriver* driver_ = nullptr;
};

}  // namespace brimtone::test
