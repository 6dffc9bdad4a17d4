/*
 * Builds the settings window: a scroll area holds a padded body, and the body holds a FittingTabs
 * with one page per SettingsTab in allSettingsTabs order, so each tab's index equals its enum
 * value. The window opens on the stored tab. A user's switch stores the new tab, while a switch
 * made by showStoredTab sets syncing_ and stores nothing. fitContent sizes the body to the shown
 * page at the fixed tab width and gives the window that size within the screen's room; it runs
 * again on each tab change and on each layout request from the body.
 */
#include "Brimtone/Views/Settings/SettingsWindow.hpp"

#include "Brimtone/Design/Symbols.hpp"
#include "Brimtone/Design/Theme.hpp"
#include "Brimtone/Design/WindowFit.hpp"
#include "Brimtone/Model/AppModel.hpp"
#include "Brimtone/Model/Preferences.hpp"
#include "Brimtone/Views/Settings/DeliverySettings.hpp"
#include "Brimtone/Views/Settings/GeneralSettings.hpp"
#include "Brimtone/Views/Settings/ManagerPane.hpp"
#include "Brimtone/Views/Settings/PlaybackSettings.hpp"
#include "Brimtone/Views/Settings/UpdateSettings.hpp"

#include <QEvent>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QTabWidget>
#include <QStyleOptionTabWidgetFrame>
#include <QVBoxLayout>

#include <algorithm>

// The one symbol the settings add to the shared set, kept beside them.
static void initSettingsSymbols() {
    // The static local runs the resource registration only once, when the first window is built.
    // Q_INIT_RESOURCE has to be called outside any namespace, which is why this function sits
    // outside brimtone.
    static const bool done = [] {
        Q_INIT_RESOURCE(SettingsSymbols);
        return true;
    }();
    (void)done;
}

namespace brimtone {

namespace {

// The content width is tabWidth + 2 * windowMargin = 580.
constexpr int tabWidth = 540;
constexpr int windowMargin = 20;

QString symbol(SettingsTab tab) {
    switch (tab) {
    case SettingsTab::general: return QStringLiteral("gearshape");
    case SettingsTab::playback: return QStringLiteral("hifispeaker");
    case SettingsTab::delivery: return QStringLiteral("checkmark.seal");
    case SettingsTab::manager: return QStringLiteral("puzzlepiece.extension");
    case SettingsTab::updates: return QStringLiteral("arrow.triangle.2.circlepath");
    }
    return {};
}

// A tab widget as tall as its shown page: QTabWidget asks for room for its
// tallest page.
class FittingTabs : public QTabWidget {
public:
    QSize sizeHint() const override { return fitted(QTabWidget::sizeHint(), &QWidget::sizeHint); }
    QSize minimumSizeHint() const override { return fitted(QTabWidget::minimumSizeHint(), &QWidget::minimumSizeHint); }
    // Pages with wrapped text are measured at the width the tabs give them.
    int heightForWidth(int width) const override {
        // Starts from QTabWidget's own answer, which leaves room for the tallest page, and swaps
        // that page's height for the shown page's.
        const int all = QTabWidget::heightForWidth(width);
        if (!currentWidget()) return all;
        QStyleOptionTabWidgetFrame option;
        initStyleOption(&option);
        option.state = QStyle::State_None;
        // Takes away the width the style adds around a page, so each page is measured at the width
        // it will really get.
        const int pageWidth = width - style()->sizeFromContents(QStyle::CT_TabWidget, &option, QSize(), this).width();
        int tallest = 0;
        for (int i = 0; i < count(); ++i) tallest = std::max(tallest, widget(i)->heightForWidth(pageWidth));
        const int shown = currentWidget()->heightForWidth(pageWidth);
        // A page without height-for-width answers negative, so its plain size-hint height is used
        // instead. Example: all 700, tallest 600, shown 300 gives 400.
        return all - tallest + (shown >= 0 ? shown : currentWidget()->sizeHint().height());
    }

private:
    QSize fitted(QSize all, QSize (QWidget::*hint)() const) const {
        if (!currentWidget()) return all;
        int tallest = 0;
        for (int i = 0; i < count(); ++i) tallest = std::max(tallest, (widget(i)->*hint)().height());
        // Lowers the hint by the gap between the tallest page's hint and the shown page's; the
        // width is left as it is.
        return all - QSize(0, tallest - (currentWidget()->*hint)().height());
    }
};

// A tab whose model is missing gets a blank page, so every tab still exists and the indices stay
// in line with the enum.
QWidget* content(SettingsTab tab, const SettingsWindow::Models& models) {
    switch (tab) {
    case SettingsTab::general:
        if (models.library)
            return new GeneralSettings(*models.library, GeneralSettings::CacheAccess::of(*models.library));
        break;
    case SettingsTab::playback:
        if (models.player) return new PlaybackSettings(*models.player);
        break;
    case SettingsTab::delivery: return new DeliverySettings;
    case SettingsTab::manager:
        if (models.plugins) return new ManagerPane(*models.plugins);
        break;
    case SettingsTab::updates:
        if (models.updater) return new UpdateSettings(*models.updater);
        break;
    }
    return new QWidget;
}

}  // namespace

SettingsWindow::Models SettingsWindow::Models::of(AppModel& model) {
    return {&model.library(), &model.player(), model.updater(), model.plugins()};
}

SettingsWindow::SettingsWindow(Models models, QWidget* parent)
    : QWidget(parent, Qt::Window), tabs_(new FittingTabs), scroll_(new QScrollArea), body_(new QWidget) {
    initSettingsSymbols();
    setWindowTitle(QStringLiteral("Settings"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll_);
    // The body scrolls only when the shown tab is taller than the screen.
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setFocusPolicy(Qt::NoFocus);
    auto* bodyLayout = new QVBoxLayout(body_);
    bodyLayout->setContentsMargins(windowMargin, windowMargin, windowMargin, windowMargin);
    bodyLayout->addWidget(tabs_);
    scroll_->setWidget(body_);
    // Watches the body's layout requests, so a change of content inside a page resizes the window.
    body_->installEventFilter(this);
    tabs_->setFixedWidth(tabWidth);
    for (SettingsTab tab : allSettingsTabs)
        tabs_->addTab(content(tab, models), Symbols::icon(symbol(tab), Theme::primary()), title(tab));
    // The stored tab is shown before the first fit, so the first size matches the page on view.
    showStoredTab();
    fitShownTab();
    // Every switch refits the window. Only a user's switch is stored, because showStoredTab sets
    // syncing_ while it changes the index. An index of -1, given when there are no tabs, is never
    // stored.
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
        fitShownTab();
        if (!syncing_ && index >= 0 && index < static_cast<int>(std::size(allSettingsTabs)))
            storeSettingsTab(allSettingsTabs[index]);
    });
    // A tab chosen from outside while the window is open is shown in place.
    connect(&PreferenceChanges::shared(), &PreferenceChanges::changed, this, [this](const QString& key) {
        // Reacts only to the tab key. Showing the tab never writes it back, so this cannot loop.
        if (key == QLatin1String(settingsTabKey)) showStoredTab();
    });
}

void SettingsWindow::showStoredTab() {
    // syncing_ is true for the setCurrentIndex call and is put back when the scope ends, so the
    // currentChanged handler stores nothing.
    const QScopedValueRollback guard(syncing_, true);
    tabs_->setCurrentIndex(static_cast<int>(storedSettingsTab()));
}

// Relies on each tab's index equalling its position in allSettingsTabs.
SettingsTab SettingsWindow::currentTab() const { return allSettingsTabs[tabs_->currentIndex()]; }

QWidget* SettingsWindow::page(SettingsTab tab) const { return tabs_->widget(static_cast<int>(tab)); }

void SettingsWindow::fitShownTab() {
    // Makes the tab widget's changed size hints take effect before the body is measured.
    tabs_->updateGeometry();
    fitContent();
}

void SettingsWindow::fitContent() {
    const int width = tabWidth + 2 * windowMargin;
    const QLayout* layout = body_->layout();
    // Prefers height-for-width, so wrapped footers are measured at the width they will really
    // have.
    const int wanted =
        layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->totalSizeHint().height();
    const QSize size =
        fittedWindowSize({width, wanted}, windowHeightRoom(*this), style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    // The body keeps its full wanted height inside the scroll area, so a window shorter than the
    // body scrolls.
    body_->resize(width, wanted);
    setFixedSize(size);
    // Grown where it stands, its foot may have passed the screen's edge.
    keepOnScreen(*this);
}

// A window wider than the content is read as having room for a vertical scroll bar, the sign that
// the page did not fit.
bool SettingsWindow::scrolls() const { return width() > tabWidth + 2 * windowMargin; }

bool SettingsWindow::eventFilter(QObject* watched, QEvent* event) {
    // A tab whose content changes (a longer line, a message shown) asks for
    // another height, as the window's own layout would ask for.
    if (watched == body_ && event->type() == QEvent::LayoutRequest) fitContent();
    return QWidget::eventFilter(watched, event);
}

}  // namespace brimtone
