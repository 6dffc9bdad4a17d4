#pragma once
// The two capsules at the foot of the detail column: the library's notice,
// which leaves by itself after 4 s (7 s when it names a file), and the offer
// to report a crash the crash watcher found. Both come in rising from the
// column's foot and leave sinking back to it, fading as they go.

#include "Brimtone/Platform/Scheduler.hpp"

#include <QPointer>
#include <QWidget>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

class QGraphicsOpacityEffect;
class QLabel;
class QPushButton;
class QVariantAnimation;

namespace brimtone {

class AppModel;
class CrashWatch;
class Library;

// A capsule that comes and goes by itself. The window places it by `rise`:
// 0 below the column's foot, 1 in place. Under Reduce Motion it only fades.
class NoticeCapsule : public QWidget {
    Q_OBJECT
public:
    static constexpr double response = 0.5;  // seconds, the spring of coming and going

    explicit NoticeCapsule(QWidget* parent = nullptr);
    double rise() const { return rise_; }
    // Still on screen, on its way out.
    bool isLeaving() const { return leaving_; }
    // Takes the size its content asks for, but no wider than `room`: a longer
    // text wraps to more lines instead.
    void fitWithin(int room);

signals:
    void riseChanged();

protected:
    // Shows it, rising in; one on its way out turns back from where it is.
    void arrive();
    // Sinks it out of sight, then hides it.
    void leave();
    void paintEvent(QPaintEvent*) override;
    // The label whose words wrap when the capsule would be too wide.
    void setWrappingText(QLabel* text) { wrapping_ = text; }

private:
    void travel(double from, double to);
    void setLook(double progress, bool moves);
    double rise_ = 1.0;
    bool leaving_ = false;
    QPointer<QVariantAnimation> motion_;
    QPointer<QGraphicsOpacityEffect> fade_;
    QLabel* wrapping_ = nullptr;
};

class NoticeBanner : public NoticeCapsule {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds plainWait{4000};
    static constexpr std::chrono::milliseconds fileWait{7000};

    using Reveal = std::function<void(const std::filesystem::path&)>;
    NoticeBanner(Library& library, Scheduler& scheduler, Reveal reveal, QWidget* parent = nullptr);
    ~NoticeBanner() override;

    QString text() const;
    QPushButton* revealButton() const { return reveal_; }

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

class CrashPrompt : public NoticeCapsule {
    Q_OBJECT
public:
    CrashPrompt(AppModel& model, CrashWatch& crashes, QWidget* parent = nullptr);
    QString text() const;
    QPushButton* sendButton() const { return send_; }
    QPushButton* notNowButton() const { return notNow_; }

private:
    void refresh();
    AppModel& model_;
    CrashWatch& crashes_;
    QLabel* text_;
    QPushButton* send_;
    QPushButton* notNow_;
};

}  // namespace brimtone
