#pragma once
// The progress of the current batch on the application's launcher icon: a
// bar for the share done and a badge with the files left. It shows only
// while a batch of more than one file is analysed, and is redrawn only when
// the count changes or the bar moves by a hundredth, so a long batch costs
// about a hundred updates plus one per file.

#include "Brimtone/Model/Library.hpp"

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

namespace brimtone {

class LauncherEntry;

class DockProgress : public QObject {
    Q_OBJECT

public:
    // What the icon shows while a batch runs.
    struct Tile {
        double fraction = 0;
        int remaining = 0;

        friend bool operator==(const Tile&, const Tile&) = default;
    };

    enum class Redraw { none, show, clear };

    // The smallest move of the bar worth a redraw.
    static constexpr double fractionStep = 0.01;

    // What to do with the icon given what it shows (`lastDrawn`, none for the
    // plain icon), the batch's progress and whether files wait or run.
    static Redraw next(const std::optional<Tile>& lastDrawn, const Library::Progress& progress, bool working);

    DockProgress(Library& library, std::shared_ptr<LauncherEntry> launcher, QObject* parent = nullptr);

    // Keeps the icon up to date from now on; changes that come together cost
    // one update, on the main thread.
    void observe();
    // Brings the icon up to date at once.
    void update();

    const std::optional<Tile>& lastDrawn() const { return lastDrawn_; }

private:
    void updateSoon();

    QPointer<Library> library_;
    std::shared_ptr<LauncherEntry> launcher_;
    std::optional<Tile> lastDrawn_;
    bool updatePending_ = false;
};

}  // namespace brimtone
