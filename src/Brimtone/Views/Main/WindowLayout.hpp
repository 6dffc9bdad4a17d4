#pragma once
// Which of its pages the main window's detail column shows, whether the
// sidebar is out, and when the table comes in. Going to the table, the
// sidebar slides away first and the table follows once it has gone; a quick
// table–detail–table sequence never leaves a stale table behind. Plain
// logic on the injected scheduler, so its sequences are tested without
// waiting.

#include "Brimtone/Platform/Scheduler.hpp"

#include <QObject>

#include <chrono>
#include <memory>

namespace brimtone {

class AppModel;

enum class DetailState { welcome, tablePending, table, oneFile, summary };

class WindowLayout : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds sidebarCollapse{350};

    WindowLayout(AppModel& model, Scheduler& scheduler, QObject* parent = nullptr);
    ~WindowLayout() override;

    bool sidebarShown() const { return sidebarShown_; }
    // The sidebar's own control (the splitter handle) hides or shows it.
    void setSidebarShown(bool shown);
    bool tableShown() const { return tableShown_; }
    DetailState detailState() const;

signals:
    void changed();

private:
    void listEmptinessChanged();
    void modeChanged();
    void openTable();

    AppModel& model_;
    Scheduler& scheduler_;
    bool sidebarShown_ = true;
    bool tableShown_ = false;
    bool wasEmpty_ = true;
    std::unique_ptr<ScheduledTask> reveal_;
};

}  // namespace brimtone
