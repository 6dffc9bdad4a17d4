/*
 * Assembles the main window's content: a toolbar with the search field, a splitter holding the
 * sidebar and a stack of detail pages, and floating layers placed over them. WindowLayout decides
 * the detail state; showState picks the page, fades it in, slides the sidebar and re-places the
 * layers. The model's importing, exporting and feedback flags act as requests: a handler runs the
 * injected chooser, clears the flag and then acts on the result. Key presses on the lists, the
 * page stack and the detail column pass through eventFilter to handleKey, and drags over the
 * widget add local files with a Copy action.
 */
#include "Brimtone/Views/Main/MainContent.hpp"

#include "Brimtone/BuildInfo.hpp"
#include "Brimtone/Commands/CommandTable.hpp"
#include "Brimtone/Links.hpp"
#include "Brimtone/Design/Motion.hpp"
#include "Brimtone/Design/Theme.hpp"
#include "Brimtone/Model/AppModel.hpp"
#include "Brimtone/Model/AudioFileTypes.hpp"
#include "Brimtone/Model/LibraryRestartList.hpp"
#include "Brimtone/Model/ListUndo.hpp"
#include "Brimtone/Model/Preferences.hpp"
#include "Brimtone/Platform/FileDialog.hpp"
#include "Brimtone/Views/Detail/DetailPage.hpp"
#include "Brimtone/Views/Feedback/FeedbackSheet.hpp"
#include "Brimtone/Views/Main/DetailPages.hpp"
#include "Brimtone/Views/Main/Notices.hpp"
#include "Brimtone/Views/Main/PageFade.hpp"
#include "Brimtone/Views/Main/ResultsTable.hpp"
#include "Brimtone/Views/Main/Sidebar.hpp"
#include "Brimtone/Views/Main/WindowTexts.hpp"
#include "Brimtone/Views/Main/WindowToolbar.hpp"
#include "Brimtone/Views/Updates/UpdateCard.hpp"
#include "Brimtone/Views/Updates/WhatsNewPanel.hpp"

#include <QApplication>
#include <QDragEnterEvent>
#include <QSaveFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableView>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace brimtone {

namespace {
// Delays, counted from construction, for the startup steps at the end of the constructor.
constexpr std::chrono::milliseconds initialFocusDelay{250};
constexpr std::chrono::milliseconds whatsNewDelay{700};
constexpr std::chrono::milliseconds crashCheckDelay{2000};
// The sidebar opens at 236 and can be dragged between 200 and 320; the floating update bar is 236
// wide, 14 in from the column's corner.
constexpr int sidebarIdealWidth = 236;
constexpr int sidebarMinimumWidth = 200;
constexpr int floatingBarWidth = 236;
constexpr int floatingBarPadding = 14;
constexpr int capsuleGap = 24;  // below the notice banner
// The spring response of the overlay's fade in and out.
constexpr double dropHighlightResponse = 0.2;

// One path per entry, in the same order; an empty list gives an empty vector.
std::vector<std::filesystem::path> paths(const QStringList& files) {
    std::vector<std::filesystem::path> chosen;
    for (const QString& file : files) chosen.emplace_back(file.toStdString());
    return chosen;
}
}  // namespace

// The three choosers: an open panel for files or a folder, a save panel for the CSV, and the
// feedback sheet's environment. The constructor takes any Choosers, so these are only the
// defaults.
MainContent::Choosers MainContent::Choosers::standard() {
    return {
        [](QWidget* parent, bool folders) {
            if (folders) {
                const QString folder = FileDialog::existingDirectory(parent, QStringLiteral("Add Folder"));
                // A cancelled folder panel gives an empty string, hence an empty vector, and the
                // import handler then adds nothing.
                return folder.isEmpty() ? std::vector<std::filesystem::path>{} : paths({folder});
            }
            // The filters are joined with ";;", the separator Qt file dialogs expect.
            return paths(FileDialog::openFileNames(parent, QStringLiteral("Add Files"),
                                                   AudioFileTypes::openPanelFilters().join(QStringLiteral(";;"))));
        },
        [](QWidget* parent) -> std::optional<std::filesystem::path> {
            FileDialog panel(parent, QStringLiteral("Export CSV"), QString(),
                             QStringLiteral("Comma-separated text (*.csv)"));
            panel.setAcceptMode(QFileDialog::AcceptSave);
            panel.setDefaultSuffix(QStringLiteral("csv"));  // added before the panel asks about replacing
            panel.selectFile(QStringLiteral("Brimtone Analysis.csv"));
            // Cancelling, or accepting with no file, gives nullopt, and no CSV is written.
            if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty()) return std::nullopt;
            return WindowTexts::withCSVSuffix(std::filesystem::path(panel.selectedFiles().constFirst().toStdString()));
        },
        [] {
            const BuildInfo build = BuildInfo::current();
            FeedbackSheetModel::Environment environment;
            environment.baseAddress = build.updateBaseAddress;
            environment.supportAddress = Links::supportAddress();
            environment.version = build.shortVersion().toStdString();
            environment.versionLine = Links::versionLine().toStdString();
            return environment;
        },
    };
}

// `stored` is set only for a Done track and `failure` only for a Failed one; in any other state
// both keep their defaults.
TrackFacts trackFacts(const Track& track) {
    TrackFacts facts;
    facts.url = track.url();
    facts.fileSize = track.fileSize();
    if (const auto* done = std::get_if<Track::Done>(&track.state())) facts.stored = done->result;
    if (const auto* failed = std::get_if<Track::Failed>(&track.state()))
        facts.failure =
            TrackFacts::Failure{failed->failure.reason, failed->failure.detail, failed->failure.worthReporting};
    facts.tempoFactor = track.tempoFactor();
    facts.metadataLine = track.metadataLine().toStdString();
    return facts;
}

// Each selected track appears both in selectedTracks and in the full track list. Recent crashes
// are added only when the model has a crash watcher.
FeedbackSheetModel::Opening feedbackOpening(const AppModel& model) {
    FeedbackSheetModel::Opening opening;
    opening.kind = model.feedbackKind();
    opening.crash = model.feedbackCrash();
    if (const CrashWatch* crashes = model.crashes()) opening.recentCrashes = crashes->recent();
    for (const auto& track : model.library().selectedTracks()) opening.selectedTracks.push_back(trackFacts(*track));
    for (const auto& track : model.library().tracks()) opening.tracks.push_back(trackFacts(*track));
    return opening;
}

// detail_ starts as null because the DetailPage needs the actions built in the body.
MainContent::MainContent(AppModel& model, Scheduler& scheduler, Choosers choosers, QWidget* parent)
    : QWidget(parent),
      model_(model),
      scheduler_(scheduler),
      choosers_(std::move(choosers)),
      layout_(new WindowLayout(model, scheduler, this)),
      search_(new QLineEdit),
      split_(new QSplitter(Qt::Horizontal)),
      sidebar_(new Sidebar(model)),
      pages_(new QStackedWidget),
      empty_(new EmptyState(model)),
      pending_(new QWidget),
      table_(new ResultsTable(model)),
      detail_(nullptr),
      summary_(new SelectionSummary(model)),
      notice_(new NoticeBanner(
          model.library(), scheduler,
          // The file manager's own "show this file", as Analysis → Show in Folder asks it.
          [&library = model.library()](const std::filesystem::path& file) { library.revealFile(file); }, this)),
      overlay_(new DropOverlay(this)) {
    setObjectName(QStringLiteral("mainContent"));
    setAcceptDrops(true);
    Library& library = model_.library();

    // Each action works on one track, given by its id, and is routed to the library or to the
    // model.
    DetailActions actions;
    actions.copyReadings = [&library](const QUuid& id) { library.copyReadings({id}); };
    actions.revealInFolder = [&library](const QUuid& id) { library.revealInFolder({id}); };
    actions.analyseAgain = [&library](const QUuid& id) { library.reanalyze(QSet<QUuid>{id}, false); };
    actions.locate = [this](Track& track) { model_.locate(track); };
    actions.remove = [this](const QUuid& id, const QString& name) { model_.remove({id}, name); };
    // openSettings is an optional callback, so it is called only when set.
    actions.openDeliverySettings = [this] {
        if (model_.openSettings) model_.openSettings();
    };
    detail_ = new DetailPage(model.player(), actions);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    search_->setPlaceholderText(QStringLiteral("Name, key, Camelot or BPM"));
    search_->setClearButtonEnabled(true);
    search_->setAcceptDrops(false);  // a drop on the field adds files, it never types a path
    search_->setObjectName(QStringLiteral("search"));
    search_->setFixedWidth(220);
    toolbar_ = new WindowToolbar(model, search_);
    outer->addWidget(toolbar_);
    outer->addWidget(split_, 1);

    // The stack's order is welcome, pending, table, one file, summary. showState switches between
    // them by widget, not by index.
    pages_->addWidget(empty_);
    pages_->addWidget(pending_);
    pages_->addWidget(table_);
    pages_->addWidget(detail_);
    pages_->addWidget(summary_);
    // Strong focus lets the page stack hold the keys, so its presses reach eventFilter.
    pages_->setFocusPolicy(Qt::StrongFocus);
    // The splitter holds the sidebar in a bay that can stay at no width
    // while the sidebar is hidden, keeping the handle to drag it out.
    sidebarBay_ = new QWidget;
    auto* bay = new QVBoxLayout(sidebarBay_);
    bay->setContentsMargins(0, 0, 0, 0);
    bay->addWidget(sidebar_);
    sidebarBay_->setMinimumWidth(sidebarMinimumWidth);
    sidebarBay_->setMaximumWidth(320);
    split_->addWidget(sidebarBay_);
    split_->addWidget(pages_);
    split_->setStretchFactor(1, 1);
    fade_ = new PageFade(pages_);
    split_->setCollapsible(0, true);
    // The sidebar opens at its ideal width, and stretch factor 1 gives the pages whatever width
    // the window adds.
    split_->setSizes({sidebarIdealWidth, 800});
    // A drag on the handle reports the sidebar as shown exactly when its bay keeps any width.
    connect(split_, &QSplitter::splitterMoved, this,
            [this] { layout_->setSidebarShown(split_->sizes().value(0) > 0); });

    // The crash prompt and its re-checks exist only when the model has a crash watcher.
    if (CrashWatch* crashes = model.crashes()) {
        crash_ = new CrashPrompt(model, *crashes, this);
        // A crash of the last run may surface later; look each time the
        // application comes to the front (the watcher spaces its own scans).
        connect(qApp, &QGuiApplication::applicationStateChanged, this, [crashes](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive) crashes->check();
        });
    }
    // The overlay stays hidden until a drag of local files comes in.
    overlay_->hide();
    // The capsules come and go by themselves; each time they are placed again.
    notice_->installEventFilter(this);
    connect(notice_, &NoticeCapsule::riseChanged, this, &MainContent::placeOverlays);
    if (crash_) {
        crash_->installEventFilter(this);
        connect(crash_, &NoticeCapsule::riseChanged, this, &MainContent::placeOverlays);
    }
    // The update parts exist only with an updater. Both bars share one restart list, which saves
    // the library before a restart.
    if (Updater* updater = model.updater()) {
        restartList_ = new LibraryRestartList(
            library, [&library] { library.saveForRestart(); }, this);
        sidebarUpdate_ = new UpdateBar(*updater, *restartList_);
        sidebar_->addToFoot(sidebarUpdate_);
        // The bar shows and hides itself with the engine's card; the holder
        // decides whether it floats here at all.
        floatingHolder_ = new QWidget(this);
        floatingUpdate_ = new UpdateBar(*updater, *restartList_, floatingHolder_);
        floatingUpdate_->installEventFilter(this);
        whatsNew_ = new WhatsNewOverlay(*updater, *restartList_, this);
        connect(whatsNew_, &WhatsNewOverlay::focusReleased, this, &MainContent::focusDetail);
    }

    // The search field would take Ctrl+E and other letters for editing; the
    // menu commands bound to them come first.
    search_->installEventFilter(this);
    // Keys: the lists and the detail column, never a text field.
    for (QWidget* target : {static_cast<QWidget*>(sidebar_->list()), static_cast<QWidget*>(table_->view()),
                            static_cast<QWidget*>(pages_), static_cast<QWidget*>(detail_)})
        target->installEventFilter(this);

    // The field and the model's query mirror each other. Text is written back only when it
    // differs, so typing, which already matches, never resets the field or its cursor.
    connect(search_, &QLineEdit::textChanged, &model, &AppModel::setQuery);
    connect(&model, &AppModel::queryChanged, this, [this] {
        if (search_->text() != model_.query()) search_->setText(model_.query());
    });
    connect(&model, &AppModel::searchRequestsChanged, this, [this] {
        search_->setFocus(Qt::ShortcutFocusReason);
        search_->selectAll();
    });
    connect(layout_, &WindowLayout::changed, this, &MainContent::showState);
    // A new mode, or the list turning empty or not, hands the keys to the
    // detail column, unless the search field holds them.
    connect(&model, &AppModel::modeChanged, this, &MainContent::focusDetail);
    // wasEmpty is captured by value and updated in place, so focus moves only when the list turns
    // empty or gets its first files.
    connect(&library, &Library::tracksChanged, this, [this, wasEmpty = library.tracks().empty()]() mutable {
        const bool empty = model_.library().tracks().empty();
        if (empty == wasEmpty) return;
        wasEmpty = empty;
        focusDetail();
    });
    connect(&library, &Library::selectionChanged, this, &MainContent::audition);
    // The chooser runs while the flag is still raised, the flag is cleared, and only then are the
    // chosen paths added. With no chooser set, nothing is added.
    connect(&model, &AppModel::isImportingChanged, this, [this] {
        if (!model_.isImporting()) return;
        const auto chosen = choosers_.open ? choosers_.open(this, false) : std::vector<std::filesystem::path>{};
        model_.setImporting(false);
        if (!chosen.empty()) model_.library().add(chosen);
    });
    connect(&model, &AppModel::isImportingFolderChanged, this, [this] {
        if (!model_.isImportingFolder()) return;
        const auto chosen = choosers_.open ? choosers_.open(this, true) : std::vector<std::filesystem::path>{};
        model_.setImportingFolder(false);
        if (!chosen.empty()) model_.library().add(chosen);
    });
    connect(&model, &AppModel::isSendingFeedbackChanged, this, &MainContent::showFeedback);
    connect(&model, &AppModel::isExportingChanged, this, [this] {
        if (!model_.isExporting()) return;
        const auto file = choosers_.saveCSV ? choosers_.saveCSV(this) : std::nullopt;
        model_.setExporting(false);
        if (file) saveCSV(*file);
    });

    // The startup steps are kept in startUp_, and each one looks up the updater or crash watcher
    // again when it fires.
    startUp_.push_back(scheduler_.after(initialFocusDelay, [this] { pages_->setFocus(Qt::OtherFocusReason); }));
    startUp_.push_back(scheduler_.after(whatsNewDelay, [this] {
        if (Updater* updater = model_.updater()) updater->showWhatsNewAfterUpdate();
    }));
    startUp_.push_back(scheduler_.after(crashCheckDelay, [this] {
        if (CrashWatch* crashes = model_.crashes()) crashes->check();
    }));
    // Picks the first page, snaps the sidebar into place and places the overlays.
    showState();
}

MainContent::~MainContent() = default;

// Nothing happens unless the flag is raised and no sheet is open. Without an environment chooser
// the flag is simply dropped.
void MainContent::showFeedback() {
    if (!model_.isSendingFeedback() || feedback_) return;
    if (!choosers_.feedbackEnvironment) return model_.setSendingFeedback(false);
    // Each showing starts from a new form (only the e-mail address is kept,
    // in the settings); the form goes with its sheet.
    auto* form = new FeedbackSheetModel(choosers_.feedbackEnvironment());
    form->appear(feedbackOpening(model_));
    // The form is parented to the sheet, and the sheet deletes itself on close, so both go
    // together. finished clears the pointer and the flag, so the next request opens a new sheet.
    feedback_ = new FeedbackSheet(*form, this);
    form->setParent(feedback_);
    feedback_->setAttribute(Qt::WA_DeleteOnClose);
    feedback_->setWindowModality(Qt::WindowModal);
    connect(feedback_, &QDialog::finished, this, [this] {
        feedback_ = nullptr;
        model_.setSendingFeedback(false);
    });
    // open() shows the sheet window-modal and returns at once.
    feedback_->open();
}

void MainContent::focusDetail() {
    if (!search_->hasFocus()) pages_->setFocus(Qt::OtherFocusReason);
}

QWidget* MainContent::currentPage() const { return pages_->currentWidget(); }

// pending_ is the fallback when no case matches.
void MainContent::showState() {
    QWidget* before = pages_->currentWidget();
    QWidget* page = pending_;
    switch (layout_->detailState()) {
    case DetailState::welcome: page = empty_; break;
    case DetailState::tablePending: page = pending_; break;
    case DetailState::table: page = table_; break;
    case DetailState::oneFile: page = detail_; break;
    case DetailState::summary: page = summary_; break;
    }
    if (page != before && before) {
        // The page that leaves is pictured before it changes or goes.
        const QPixmap leaving = before != pending_ && isVisible() && !Motion::instant() ? before->grab() : QPixmap();
        fade_->start(leaving, page == table_     ? PageFade::Entry::table
                              : page == pending_ ? PageFade::Entry::none
                                                 : PageFade::Entry::swap);
    }
    // Only the one-file page holds a track, the first selected one. Every other page clears it.
    if (page == detail_) {
        const auto selected = model_.library().selectedTracks();
        detail_->setTrack(selected.empty() ? nullptr : selected.front().get());
    } else {
        detail_->setTrack(nullptr);
    }
    pages_->setCurrentWidget(page);
    slideSidebar(layout_->sidebarShown());
    placeOverlays();
}

// sidebarTarget_ is empty until the first call, which snaps into place without sliding.
void MainContent::slideSidebar(bool shown) {
    if (sidebarTarget_ == shown) {
        // With the same target and no slide running, a hidden sidebar is parked again, since the
        // list may have filled or emptied.
        if (!shown && !sidebarSlide_) parkSidebar();  // the list may have filled or emptied meanwhile
        return;
    }
    const bool first = !sidebarTarget_.has_value();
    sidebarTarget_ = shown;
    if (sidebarSlide_) sidebarSlide_->stop();
    // A slide starts from the bay's current width, or from 0 if the sidebar was hidden.
    const int from = sidebar_->isVisible() ? split_->sizes().value(0) : 0;
    sidebarBay_->setMinimumWidth(0);  // free to pass below its least width while it slides
    sidebarBay_->show();
    const int to = shown ? sidebarIdealWidth : 0;
    sidebar_->show();
    // Progress is clamped, and the pages get the rest of the width, never less than 1. Sliding
    // from 0 to 236, progress 0.5 gives 118. At the end the bay gets back its 200 minimum, or is
    // parked if it is hiding.
    const auto place = [this, from, to, shown](double progress) {
        const int width = int(std::lround(from + (to - from) * std::clamp(progress, 0.0, 1.0)));
        split_->setSizes({width, std::max(split_->width() - width, 1)});
        if (progress < 1.0) return;
        sidebarBay_->setMinimumWidth(shown ? sidebarMinimumWidth : 0);
        if (!shown) parkSidebar();
        placeOverlays();
    };
    // The first call, or a widget not on screen, jumps straight to the end.
    if (first || !isVisible()) return place(1.0);
    // Going to the table it slides away quicker, ahead of the table's reveal.
    const double response = !shown && model_.mode() == ViewMode::table ? 0.3 : 0.5;
    sidebarSlide_ = Motion::animate(this, Curve::springy(response, 1.0), 0, place);
}

// A hidden sidebar leaves its bay in the splitter at no width while there
// are files, so the splitter keeps its handle and a drag brings the list
// back out; with no files there is nothing to bring out.
void MainContent::parkSidebar() {
    const bool listed = !model_.library().tracks().empty();
    sidebar_->hide();
    sidebarBay_->setVisible(listed);
    if (listed && split_->sizes().value(0) != 0) split_->setSizes({0, std::max(split_->width(), 1)});
}

// The drop area hears every change, even when the welcome page is not showing.
void MainContent::setDropTargeted(bool on) {
    if (dropTargeted_ == on) return;
    dropTargeted_ = on;
    empty_->dropTarget()->setTargeted(on);
    // Over a list with files the overlay fades in and out; over the welcome
    // page the drop area shows the drag itself.
    const bool overlay = on && !model_.library().tracks().empty();
    if (overlayFade_) overlayFade_->stop();
    // The fade starts from the overlay's current opacity, so a drag that leaves during the fade-in
    // fades out from where it reached.
    const double from = overlay_->isVisible() ? overlay_->opacity() : 0.0;
    // The overlay stays visible while it fades out, and the last step hides it.
    overlay_->setVisible(overlay || from > 0.0);
    placeOverlays();
    overlayFade_ =
        Motion::animate(overlay_, Curve::springy(dropHighlightResponse, 1.0), 0, [this, from, overlay](double p) {
            overlay_->setOpacity(from + ((overlay ? 1.0 : 0.0) - from) * std::clamp(p, 0.0, 1.0));
            if (p >= 1.0) overlay_->setVisible(overlay);
        });
}

// The overlay covers the whole widget. column is the pages' rectangle in this widget's
// coordinates, since the pages sit inside the splitter.
void MainContent::placeOverlays() {
    overlay_->setGeometry(rect());
    overlay_->raise();
    const QRect column = pages_->geometry().translated(split_->pos());
    // Capsules stack upwards from 24 above the column's foot: the notice first, the crash prompt
    // above it. Hidden or absent capsules are skipped.
    int bottom = column.bottom() + 1 - capsuleGap;
    for (NoticeCapsule* capsule : {static_cast<NoticeCapsule*>(notice_), static_cast<NoticeCapsule*>(crash_)}) {
        if (!capsule || capsule->isHidden()) continue;
        capsule->fitWithin(column.width() - 2 * capsuleGap);
        // Coming in it rises from below the column's foot, and leaving sinks back.
        const double rise = capsule->rise();
        // A capsule 40 high with rise 0 sits 64 lower than its resting place, past the column's
        // foot; with rise 1 it rests in place.
        const int below = int(std::lround((1.0 - rise) * (capsule->height() + capsuleGap)));
        capsule->move(column.center().x() - capsule->width() / 2, bottom - capsule->height() + below);
        capsule->raise();
        bottom -= capsule->height();
    }
    if (floatingUpdate_) {
        // The sidebar carries its own bar; the floating one stands in while it is hidden.
        const bool floating = !layout_->sidebarShown();
        floatingHolder_->setVisible(floating);
        // The height is 0 while the bar hides itself. Otherwise it comes from heightForWidth at
        // 236 when the bar supports that, or from its size hint.
        const int height = !floatingUpdate_->isVisibleTo(floatingHolder_) ? 0
                           : floatingUpdate_->hasHeightForWidth() ? floatingUpdate_->heightForWidth(floatingBarWidth)
                                                                  : floatingUpdate_->sizeHint().height();
        floatingHolder_->setGeometry(column.left() + floatingBarPadding,
                                     column.bottom() + 1 - floatingBarPadding - height, floatingBarWidth, height);
        floatingUpdate_->setGeometry(0, 0, floatingBarWidth, height);
        floatingHolder_->raise();
    }
    // The what's-new panel is raised last, so it stays above every other layer.
    if (whatsNew_) whatsNew_->raise();
}

void MainContent::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeOverlays();
}

// Only local files count. With none, the drop is refused and nothing is added.
bool MainContent::acceptDrop(const QList<QUrl>& urls) {
    const auto files = WindowTexts::localFiles(urls);
    if (files.empty()) return false;
    model_.library().add(files);
    return true;
}

namespace {
// The program only reads what is dropped: it answers Copy whatever the
// source proposes, so a file manager never deletes the dragged files.
void answerCopy(QDropEvent* event) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
}
}  // namespace

// The drag is refused unless it carries URLs, at least one of them a local file, and the source
// allows Copy.
void MainContent::dragEnterEvent(QDragEnterEvent* event) {
    if (!event->mimeData()->hasUrls() || WindowTexts::localFiles(event->mimeData()->urls()).empty() ||
        !event->possibleActions().testFlag(Qt::CopyAction))
        return event->ignore();
    answerCopy(event);
    setDropTargeted(true);
}

// Every move answers Copy again, so the drag keeps showing a copy.
void MainContent::dragMoveEvent(QDragMoveEvent* event) { answerCopy(event); }

void MainContent::dragLeaveEvent(QDragLeaveEvent*) { setDropTargeted(false); }

// The highlight goes first, whatever happens to the drop. The drop is accepted only if Copy is
// allowed and files were added.
void MainContent::dropEvent(QDropEvent* event) {
    setDropTargeted(false);
    if (event->possibleActions().testFlag(Qt::CopyAction) && acceptDrop(event->mimeData()->urls())) answerCopy(event);
    else event->ignore();
}

void MainContent::saveCSV(const std::filesystem::path& file) {
    // The rows are taken once, so the file and the saved count in the notice describe the same
    // rows.
    const auto files = model_.exportFiles();
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // open, write or commit leaves any existing file as it was.
    QSaveFile out(QString::fromStdString(file.string()));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        out.write(WindowTexts::resultsDocument(files, Preferences::deliverySpec())) < 0 || !out.commit()) {
        model_.library().setNotice(QStringLiteral("Couldn\u2019t save the CSV: %1").arg(out.errorString()));
        return;
    }
    // The rows written, not the list as it may stand by now.
    model_.library().setNotice(QStringLiteral("Saved ") + model_.exportSummary(int(files.size())) + QLatin1Char('.'));
    // The saved file is attached to the notice after its text.
    model_.library().setNoticeFile(file);
}

// Only a change in the single selected track matters. Staying on none, on several tracks, or on
// the same track returns early.
void MainContent::audition() {
    const auto selected = model_.library().selectedTracks();
    const std::optional<QUuid> single = selected.size() == 1 ? std::optional(selected.front()->id()) : std::nullopt;
    if (single == singleSelected_) return;
    singleSelected_ = single;
    Player& player = model_.player();
    // Auditioning happens only while playing and with exactly one track selected. A track already
    // loaded is left alone, an analysed one goes to the player's toggle, and an unanalysed one
    // stops playback.
    if (!player.isPlaying() || !single) return;
    const PlayerTrack track = AppModel::playerTrack(*selected.front());
    if (player.isLoaded(track)) return;
    if (selected.front()->result()) player.toggle(track);
    else player.stop();
}

// A false return lets the key carry on to its widget. Play/pause needs a playing track. The bar
// steps also need the search field not to hold focus. Go to start and file stepping are refused in
// the table, and file stepping also on an empty list.
bool MainContent::handleKey(int key) {
    const auto command = listCommand(key);
    if (!command) return false;
    const bool searching = search_->hasFocus();
    const bool table = model_.mode() == ViewMode::table;
    Track* playing = model_.playbackTrack();
    switch (*command) {
    case CommandId::playPause:
        if (!playing) return false;
        model_.player().toggle(AppModel::playerTrack(*playing));
        return true;
    case CommandId::backOneBar:
    case CommandId::forwardOneBar:
        if (searching || !playing) return false;
        model_.player().step(AppModel::playerTrack(*playing), *command == CommandId::backOneBar ? -1 : 1);
        return true;
    case CommandId::goToStart:
        if (table || searching || !playing) return false;
        model_.player().goToStart(AppModel::playerTrack(*playing));
        return true;
    case CommandId::previousFile:
    case CommandId::nextFile:
        if (table || searching || model_.library().tracks().empty()) return false;
        model_.selectFile(*command == CommandId::previousFile ? -1 : 1);
        return true;
    case CommandId::removeFromList: {
        // Rows a search hides stay selected; only the ones in sight go.
        const QSet<QUuid> shown = model_.shownSelection();
        if (shown.isEmpty()) return false;
        model_.remove(shown, UndoActionName::removeFromList);
        return true;
    }
    default: return false;
    }
}

// Both readings checks apply only while the one-file page is showing.
bool MainContent::hasSelectedReading() const {
    return pages_->currentWidget() == detail_ && detail_->hasSelectedReading();
}

bool MainContent::copySelectedReading() const {
    return pages_->currentWidget() == detail_ && detail_->copySelectedReading();
}

// The bar floats when its holder exists and is not hidden.
bool MainContent::updateBarFloats() const { return floatingHolder_ && !floatingHolder_->isHidden(); }

bool MainContent::eventFilter(QObject* watched, QEvent* event) {
    // These layers are re-placed when they show or hide. Capsules also re-place on resize, and the
    // floating bar on a layout request. The event still goes on to them.
    if (watched == floatingUpdate_ || watched == notice_ || (crash_ && watched == crash_)) {
        const bool resized = event->type() == QEvent::Resize && watched != floatingUpdate_;
        // The floating card grows a line when its button moves under the text.
        const bool regrown = event->type() == QEvent::LayoutRequest && watched == floatingUpdate_;
        if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent || resized || regrown)
            placeOverlays();
        return QWidget::eventFilter(watched, event);
    }
    // Ignoring the override leaves the command letter unclaimed by the field, so the menu shortcut
    // fires; returning true keeps the field from handling it.
    if (watched == search_) {
        if (event->type() == QEvent::ShortcutOverride &&
            isCommandLetterKey(static_cast<QKeyEvent*>(event)->keyCombination())) {
            event->ignore();  // unclaimed: the shortcut fires
            return true;
        }
        return QWidget::eventFilter(watched, event);
    }
    if (event->type() == QEvent::KeyPress) {
        auto* press = static_cast<QKeyEvent*>(event);
        if (press->matches(QKeySequence::Copy)) {
            // The page's readings take no focus; the keys they are read with do.
            if (copySelectedReading()) return true;
            // The lists' own Copy would put the current row's name alone on
            // the clipboard, whatever is selected: rows go with Copy Readings.
            if (watched == sidebar_->list() || watched == table_->view()) return true;
        }
        // Only keys with no modifier, or with the keypad flag alone, go to handleKey; anything it
        // refuses carries on.
        if (press->modifiers() == Qt::NoModifier || press->modifiers() == Qt::KeypadModifier)
            if (handleKey(press->key())) return true;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace brimtone
