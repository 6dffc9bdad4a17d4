#pragma once
// The two capsules at the foot of the detail column: the library's notice,
// which leaves by itself after 4 s (7 s when it names a file), and the offer
// to report a crash the crash watcher found.

#include "Brimtone/Platform/Scheduler.hpp"

#include <QWidget>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;

namespace brimtone {

class AppModel;
class CrashWatch;
class Library;

class NoticeBanner : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds plainWait{4000};
    static constexpr std::chrono::milliseconds fileWait{7000};

    using Reveal = std::function<void(const std::filesystem::path&)>;
    NoticeBanner(Library& library, Scheduler& scheduler, Reveal reveal, QWidget* parent = nullptr);
    ~NoticeBanner() override;

    QString text() const;
    QPushButton* revealButton() const { return reveal_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void refresh();

    Library& library_;
    Scheduler& scheduler_;
    Reveal revealFile_;
    QLabel* symbol_;
    QLabel* text_;
    QPushButton* reveal_;
    // The wait belongs to one notice: its text and whether it names a file.
    std::optional<std::pair<QString, bool>> waitingFor_;
    std::unique_ptr<ScheduledTask> wait_;
};

class CrashPrompt : public QWidget {
    Q_OBJECT
public:
    CrashPrompt(AppModel& model, CrashWatch& crashes, QWidget* parent = nullptr);
    QString text() const;
    QPushButton* sendButton() const { return send_; }
    QPushButton* notNowButton() const { return notNow_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void refresh();
    AppModel& model_;
    CrashWatch& crashes_;
    QLabel* text_;
    QPushButton* send_;
    QPushButton* notNow_;
};

}  // namespace brimtone
