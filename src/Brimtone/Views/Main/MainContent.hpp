#pragma once
// The main window's content: the file list beside the detail column, the
// search field and the buttons above them, the notices at the foot, the
// drop overlay over everything. It takes the window's drops and keys and
// runs its timed start-up steps on the injected scheduler.

#include "Brimtone/Platform/Scheduler.hpp"
#include "Brimtone/Views/Main/WindowLayout.hpp"

#include <QList>
#include <QUrl>
#include <QUuid>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLineEdit;
class QSplitter;
class QStackedWidget;

namespace brimtone {

class AppModel;
class CrashPrompt;
class DetailPage;
class DropOverlay;
class EmptyState;
class NoticeBanner;
class ResultsTable;
class SelectionSummary;
class Sidebar;

class MainContent : public QWidget {
    Q_OBJECT
public:
    // The file choosers; tests answer them directly.
    struct Choosers {
        std::function<std::vector<std::filesystem::path>(QWidget*, bool folders)> open;
        std::function<std::optional<std::filesystem::path>(QWidget*)> saveCSV;
        std::function<void(const std::filesystem::path&)> reveal;
        static Choosers standard();
    };

    MainContent(AppModel& model, Scheduler& scheduler, Choosers choosers, QWidget* parent = nullptr);
    ~MainContent() override;

    WindowLayout& layoutState() const { return *layout_; }
    Sidebar* sidebar() const { return sidebar_; }
    ResultsTable* table() const { return table_; }
    EmptyState* emptyState() const { return empty_; }
    SelectionSummary* summary() const { return summary_; }
    DetailPage* detail() const { return detail_; }
    NoticeBanner* notice() const { return notice_; }
    DropOverlay* dropOverlay() const { return overlay_; }
    QLineEdit* searchField() const { return search_; }
    QWidget* currentPage() const;
    bool isDropTargeted() const { return dropTargeted_; }

    // The window's keys: answered true when handled.
    bool handleKey(int key);
    // The drop: local files go to the library; none refuses it.
    bool acceptDrop(const QList<QUrl>& urls);
    // Writes the CSV document of the shown list and tells how many rows went in.
    void saveCSV(const std::filesystem::path& file);

protected:
    void dragEnterEvent(QDragEnterEvent*) override;
    void dragLeaveEvent(QDragLeaveEvent*) override;
    void dropEvent(QDropEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showState();
    void setDropTargeted(bool on);
    void placeOverlays();
    void audition();

    AppModel& model_;
    Scheduler& scheduler_;
    Choosers choosers_;
    WindowLayout* layout_;
    QLineEdit* search_;
    QSplitter* split_;
    Sidebar* sidebar_;
    QStackedWidget* pages_;
    EmptyState* empty_;
    QWidget* pending_;
    ResultsTable* table_;
    DetailPage* detail_;
    SelectionSummary* summary_;
    NoticeBanner* notice_;
    CrashPrompt* crash_ = nullptr;
    DropOverlay* overlay_;
    bool dropTargeted_ = false;
    std::optional<QUuid> singleSelected_;
    std::vector<std::unique_ptr<ScheduledTask>> startUp_;
};

}  // namespace brimtone
