// Saving and restoring the list: "library.json" is read once at launch and
// written a second after the last change to the list, its order, a track's
// place or tempo factor, or the selection.
#include "Brimtone/Model/Library.hpp"

#include "Brimtone/Model/Preferences.hpp"
#include "Brimtone/Platform/FileToken.hpp"
#include "Brimtone/Platform/Scheduler.hpp"
#include "BrimtoneCore/Analyzer.hpp"
#include "BrimtoneCore/AtomicFile.hpp"
#include "BrimtoneCore/Parallel.hpp"

#include <QSettings>

#include <algorithm>
#include <chrono>
#include <thread>

namespace brimtone {

namespace fs = std::filesystem;

namespace {

constexpr std::chrono::milliseconds saveDelay{1000};

// Where one saved file was found, with the cache's answer for it.
struct Located {
    std::optional<fs::path> url;
    std::int64_t size = 0;
    std::optional<AnalysisCache::Outcome> cached;
};

// Every saved file at once, spread over the processors; the caller waits.
// The tokens of missing files share one resolver, so each folder they name
// is read once however many of its files are missing.
std::vector<Located> locateAll(const std::vector<SavedLibrary::File>& files, const AnalysisCache& cache,
                               const AnalysisOptions& options) {
    std::vector<Located> located(files.size());
    FileToken::Resolver tokens;
    const SavedLibrary::BookmarkResolver resolve = [&tokens](std::string_view token) { return tokens(token); };
    const std::size_t parts = std::min<std::size_t>(files.size(), std::max(1u, std::thread::hardware_concurrency()));
    parallelFor(parts, [&](std::size_t part) {
        for (std::size_t i = part; i < files.size(); i += parts) {
            const auto url = SavedLibrary::locate(files[i], resolve);
            if (!url) continue;
            const auto fingerprint = AnalysisCache::Fingerprint::of(*url);
            if (!fingerprint) continue;
            located[i] = {url, fingerprint->size, cache.lookUp(*fingerprint, options, Analyzer::version)};
        }
    });
    return located;
}

}  // namespace

void Library::restoreSavedList() {
    QSettings& settings = *services().settings;
    const bool once = settings.value(QLatin1String(restoreListOnceKey), false).toBool();
    settings.remove(QLatin1String(restoreListOnceKey));
    const bool remembers = Preferences::remembersFiles(settings);

    // No save of this instance has started yet (they wait for the restore).
    removeAbandonedTemporaries(environment_.savedList);
    if (remembers || once) {
        auto list = SavedLibrary::load(environment_.savedList);
        // Kept beside, so that the next save does not destroy a damaged list
        // or one written by a newer version.
        if (!list) (void)setAside(environment_.savedList);
        if (list && !list->files.empty()) {
            store_.remember(*list);
            const auto located = locateAll(list->files, environment_.cache, environment_.options());

            std::vector<std::shared_ptr<Track>> restored;
            QSet<QUuid> selected;
            for (std::size_t i = 0; i < located.size(); ++i) {
                const auto& saved = list->files[i];
                const auto& found = located[i];
                auto track = std::make_shared<Track>(found.url.value_or(saved.path), found.size);
                track->setTempoFactor(saved.tempoFactor);
                if (!found.url) track->setState(Track::Missing{});
                else if (found.cached && found.cached->hasValue()) track->setState(Track::Done{found.cached->value()});
                else if (found.cached) track->setState(Track::Failed{Failure::from(found.cached->error())});
                if (saved.selected) selected.insert(track->id());
                restored.push_back(std::move(track));
            }
            append(restored);
            emit tracksChanged();
            setSelection(selected);

            std::vector<std::shared_ptr<Track>> work;
            for (const auto& track : restored)
                if (track->is<Track::Queued>()) work.push_back(track);
            enqueue(work);
        }
    }

    listRestored_ = true;
    if (!remembers) store_.remove();

    connect(this, &Library::tracksChanged, this, &Library::scheduleSave, Qt::UniqueConnection);
    connect(this, &Library::selectionChanged, this, &Library::scheduleSave, Qt::UniqueConnection);
    // From now on each track is watched as it comes into the list.
    watchForSaving(tracks_);
}

void Library::watchForSaving(const std::vector<std::shared_ptr<Track>>& tracks) {
    // A track's state, result or size is not part of the saved list.
    for (const auto& track : tracks) {
        connect(track.get(), &Track::urlChanged, this, &Library::scheduleSave, Qt::UniqueConnection);
        connect(track.get(), &Track::tempoFactorChanged, this, &Library::scheduleSave, Qt::UniqueConnection);
    }
}

void Library::scheduleSave() {
    // Replacing the handle cancels the wait before; the finished handle may
    // stay in the field, where dropping it later does nothing.
    saveTask_ = services().scheduler->after(saveDelay, [this] { save(false); });
}

void Library::saveNow(bool evenIfNotRemembered) {
    saveTask_.reset();
    save(evenIfNotRemembered);
}

void Library::saveBeforeQuit() {
    saveNow(false);
    store_.wait();
}

void Library::save(bool evenIfNotRemembered) {
    if (!listRestored_) return;
    if (!evenIfNotRemembered && !Preferences::remembersFiles(*services().settings)) return;
    std::vector<SavedLibrary::File> files;
    files.reserve(tracks_.size());
    for (const auto& track : tracks_)
        files.push_back({track->url(), std::nullopt, track->tempoFactor(), selection_.contains(track->id())});
    store_.save(std::move(files));
}

bool Library::saveForRestart() {
    saveNow(true);
    store_.wait();
    // Only a file that holds the list may be restored from: after a failed
    // write it holds an older list, or none.
    if (!store_.holdsLastList()) return false;
    services().settings->setValue(QLatin1String(restoreListOnceKey), true);
    return true;
}

}  // namespace brimtone
