#pragma once
// The main window's content: the file list beside the detail column, the
// search field and the buttons above them, the notices at the foot, the
// drop overlay over everything. It takes the window's drops and keys and
// runs its timed start-up steps on the injected scheduler.

#include "Brimtone/Diagnostics/FeedbackSheetModel.hpp"
#include "Brimtone/Platform/Scheduler.hpp"
#include "Brimtone/Views/Main/WindowLayout.hpp"

#include <QList>
#include <QPointer>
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
class QVariantAnimation;

namespace brimtone {

class AppModel;
class CrashPrompt;
class FeedbackSheet;
class RestartList;
class Track;
class UpdateBar;
class WhatsNewOverlay;
class DetailPage;
class DropOverlay;
class EmptyState;
class NoticeBanner;
class PageFade;
class ResultsTable;
class SelectionSummary;
class Sidebar;
class WindowToolbar;

// What the feedback sheet opens with: the kind and crash report the model
// asked for, the recent crashes, and the facts of the selected and listed files.
TrackFacts trackFacts(const Track& track);
FeedbackSheetModel::Opening feedbackOpening(const AppModel& model);

class MainContent : public QWidget {
    Q_OBJECT
public:
    // The file choosers; tests answer them directly.
    struct Choosers {
        std::function<std::vector<std::filesystem::path>(QWidget*, bool folders)> open;
        std::function<std::optional<std::filesystem::path>(QWidget*)> saveCSV;
        // Where feedback goes and what it says of this copy.
        std::function<FeedbackSheetModel::Environment()> feedbackEnvironment;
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
    WindowToolbar* toolbar() const { return toolbar_; }
    QWidget* currentPage() const;
    // The update bar at the sidebar's foot, and the one floating at the
    // bottom-leading corner while the sidebar is hidden.
    UpdateBar* sidebarUpdateBar() const { return sidebarUpdate_; }
    UpdateBar* floatingUpdateBar() const { return floatingUpdate_; }
    // Whether the floating bar is placed (the sidebar is hidden).
    bool updateBarFloats() const;
    WhatsNewOverlay* whatsNew() const { return whatsNew_; }
    // The feedback sheet while it is up.
    FeedbackSheet* feedbackSheet() const { return feedback_; }
    bool isDropTargeted() const { return dropTargeted_; }

    // The window's keys: answered true when handled.
    bool handleKey(int key);
    // The reading selected on the one-file page while that page is shown:
    // whether there is one, and putting it on the clipboard (false for none).
    bool hasSelectedReading() const;
    bool copySelectedReading() const;
    // The drop: local files go to the library; none refuses it.
    bool acceptDrop(const QList<QUrl>& urls);
    // Writes the CSV document of the shown list and tells how many rows went in.
    void saveCSV(const std::filesystem::path& file);

protected:
    void dragEnterEvent(QDragEnterEvent*) override;
    void dragMoveEvent(QDragMoveEvent*) override;
    void dragLeaveEvent(QDragLeaveEvent*) override;
    void dropEvent(QDropEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showState();
    void slideSidebar(bool shown);
    void parkSidebar();
    void focusDetail();
    void setDropTargeted(bool on);
    void placeOverlays();
    void audition();
    void showFeedback();

    AppModel& model_;
    Scheduler& scheduler_;
    Choosers choosers_;
    WindowLayout* layout_;
    QLineEdit* search_;
    WindowToolbar* toolbar_ = nullptr;
    QSplitter* split_;
    Sidebar* sidebar_;
    QWidget* sidebarBay_ = nullptr;
    QStackedWidget* pages_;
    EmptyState* empty_;
    QWidget* pending_;
    ResultsTable* table_;
    DetailPage* detail_;
    SelectionSummary* summary_;
    NoticeBanner* notice_;
    CrashPrompt* crash_ = nullptr;
    DropOverlay* overlay_;
    RestartList* restartList_ = nullptr;
    UpdateBar* sidebarUpdate_ = nullptr;
    QWidget* floatingHolder_ = nullptr;
    UpdateBar* floatingUpdate_ = nullptr;
    WhatsNewOverlay* whatsNew_ = nullptr;
    FeedbackSheet* feedback_ = nullptr;
    bool dropTargeted_ = false;
    std::optional<QUuid> singleSelected_;
    std::vector<std::unique_ptr<ScheduledTask>> startUp_;
    PageFade* fade_ = nullptr;
    std::optional<bool> sidebarTarget_;  // none before the first placing
    QPointer<QVariantAnimation> sidebarSlide_;
    QPointer<QVariantAnimation> overlayFade_;
};

}  // namespace brimtone
