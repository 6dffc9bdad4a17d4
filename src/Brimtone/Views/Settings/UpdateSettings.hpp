#pragma once
// The Updates tab: automatic checks and background downloads, the running
// version with its channel badge, one line on what the update engine is
// doing beside "Check Now", and the release channel. It keeps nothing of its
// own and redraws whenever the engine changes.

#include "Brimtone/Updates/UpdatePhase.hpp"

#include <QDateTime>
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace brimtone {

class Updater;

class UpdateSettings : public QWidget {
    Q_OBJECT
public:
    explicit UpdateSettings(Updater& updater, std::function<QDateTime()> now = &QDateTime::currentDateTime,
                            QWidget* parent = nullptr);

    // The status line for a phase; "Last checked …" when idle after a
    // recorded check; none when idle before any.
    static std::optional<QString> status(const UpdatePhase& phase, const std::optional<QDateTime>& lastCheck,
                                         const QDateTime& now);
    // "Check Now" opens the notes of an offered or downloaded update even
    // when no check may start.
    static bool checkNowEnabled(const UpdatePhase& phase, bool canCheckForUpdates);

    QString statusText() const;
    QPushButton* checkNow() const { return checkNow_; }
    QCheckBox* automaticChecks() const { return checks_; }
    QCheckBox* backgroundDownloads() const { return downloads_; }
    QComboBox* channelPicker() const { return channel_; }

    void refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    Updater& updater_;
    std::function<QDateTime()> now_;
    QCheckBox* checks_;
    QCheckBox* downloads_;
    QLabel* status_;
    QPushButton* checkNow_;
    QComboBox* channel_;
};

}  // namespace brimtone
