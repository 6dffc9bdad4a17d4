/*
 * Decides which page the detail column shows and whether the sidebar is out, from the library's
 * tracks and selection and the model's mode, emitting changed after each shift. Going to the table
 * with the sidebar out hides the sidebar at once and schedules the table's reveal after
 * sidebarCollapse; the pending task lives in reveal_ until the next mode change resets it.
 */
#include "Brimtone/Views/Main/WindowLayout.hpp"

#include "Brimtone/Model/AppModel.hpp"

namespace brimtone {

WindowLayout::WindowLayout(AppModel& model, Scheduler& scheduler, QObject* parent)
    : QObject(parent), model_(model), scheduler_(scheduler) {
    Library& library = model_.library();
    wasEmpty_ = library.tracks().empty();
    // The sidebar starts hidden for an empty list or in table mode.
    if (wasEmpty_ || model_.mode() == ViewMode::table) sidebarShown_ = false;
    openTable();
    connect(&library, &Library::tracksChanged, this, &WindowLayout::listEmptinessChanged);
    connect(&library, &Library::selectionChanged, this, &WindowLayout::changed);
    connect(&model_, &AppModel::modeChanged, this, &WindowLayout::modeChanged);
}

WindowLayout::~WindowLayout() = default;

void WindowLayout::setSidebarShown(bool shown) {
    if (sidebarShown_ == shown) return;
    sidebarShown_ = shown;
    emit changed();
}

DetailState WindowLayout::detailState() const {
    const Library& library = model_.library();
    if (library.tracks().empty()) return DetailState::welcome;
    if (model_.mode() == ViewMode::table) return tableShown_ ? DetailState::table : DetailState::tablePending;
    int selected = 0;
    // Counts only selected ids that are still listed, so an id left behind by a removed file does
    // not count: two selected, one removed, gives oneFile.
    for (const auto& track : library.tracks()) selected += library.selection().contains(track->id()) ? 1 : 0;
    return selected == 1 ? DetailState::oneFile : DetailState::summary;
}

void WindowLayout::listEmptinessChanged() {
    const bool empty = model_.library().tracks().empty();
    // Only a flip between empty and non-empty resets the sidebar; adding to a list that already
    // has files keeps the user's choice.
    if (empty != wasEmpty_) {
        wasEmpty_ = empty;
        sidebarShown_ = !empty && model_.mode() != ViewMode::table;
    }
    emit changed();
}

void WindowLayout::modeChanged() {
    if (model_.mode() == ViewMode::detail && !model_.library().tracks().empty()) sidebarShown_ = true;
    openTable();
    emit changed();
}

void WindowLayout::openTable() {
    reveal_.reset();  // a change of mode cancels the reveal in progress
    if (model_.mode() == ViewMode::detail) {
        tableShown_ = false;
        return;
    }
    if (!sidebarShown_) {
        tableShown_ = true;
        return;
    }
    sidebarShown_ = false;
    reveal_ = scheduler_.after(sidebarCollapse, [this] {
        // Checked again when it fires, so a reveal outliving a return to detail, or one already
        // done, changes nothing.
        if (model_.mode() == ViewMode::table && !tableShown_) {
            tableShown_ = true;
            emit changed();
        }
    });
}

}  // namespace brimtone
