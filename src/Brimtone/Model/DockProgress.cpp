/*
 * Decides whether the launcher icon needs a new bar, needs clearing, or needs nothing, and then
 * applies that decision. next is a pure function of the tile last drawn and the current progress.
 * update reads the library, asks next, and records the tile it drew, so the following decision
 * compares against what is really on screen. observe routes the library's queue and track signals
 * to updateSoon. updateSoon folds every signal raised within one event-loop turn into a single
 * queued update.
 */
#include "Brimtone/Model/DockProgress.hpp"

#include "Brimtone/Platform/LauncherEntry.hpp"

#include <QMetaObject>

#include <cmath>

namespace brimtone {

DockProgress::Redraw DockProgress::next(const std::optional<Tile>& lastDrawn, const Library::Progress& progress,
                                        bool working) {
    // A batch of one file never shows the bar.
    if (!working || progress.total <= 1) return lastDrawn ? Redraw::clear : Redraw::none;
    // Drawn at 0.503 with 7 left, progress at 0.512 with 7 left moves the bar by 0.009, under
    // fractionStep, so nothing is drawn. At 0.514 it redraws, and it also redraws as soon as
    // remaining drops to 6.
    const int remaining = progress.total - progress.done;
    if (!lastDrawn || lastDrawn->remaining != remaining ||
        !(std::abs(progress.fraction - lastDrawn->fraction) < fractionStep))
        return Redraw::show;
    return Redraw::none;
}

DockProgress::DockProgress(Library& library, std::shared_ptr<LauncherEntry> launcher, QObject* parent)
    : QObject(parent), library_(&library), launcher_(std::move(launcher)) {}

void DockProgress::observe() {
    if (!library_) return;
    // UniqueConnection keeps a second call to observe from connecting twice and doubling every
    // update.
    connect(library_, &Library::queueChanged, this, &DockProgress::updateSoon, Qt::UniqueConnection);
    connect(library_, &Library::tracksChanged, this, &DockProgress::updateSoon, Qt::UniqueConnection);
    update();
}

void DockProgress::updateSoon() {
    // While a queued update is pending, further signals add nothing; the flag is cleared inside
    // the queued call before update runs.
    if (updatePending_) return;
    updatePending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            updatePending_ = false;
            update();
        },
        Qt::QueuedConnection);
}

void DockProgress::update() {
    if (!library_) return;
    const auto progress = library_->progress();
    switch (next(lastDrawn_, progress, library_->isAnalyzing())) {
    case Redraw::none: break;
    case Redraw::show:
        // The tile is recorded before drawing, so the next call to next compares against exactly
        // these values.
        lastDrawn_ = Tile{progress.fraction, progress.total - progress.done};
        launcher_->show(lastDrawn_->fraction, lastDrawn_->remaining);
        break;
    case Redraw::clear:
        lastDrawn_.reset();
        launcher_->clear();
        break;
    }
}

}  // namespace brimtone
