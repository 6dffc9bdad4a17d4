#pragma once
// The General tab: the tempo range (a new range queues every listed file
// again, answered from the cache where it holds readings taken under that
// range), whether the file list is kept between launches (switching saves or
// deletes the saved list at once), the analysis cache's size with a button
// that clears it, how the sidebar names keys, and what the application does
// online. The cache is measured off the main thread each time the tab is
// shown; a measurement that returns after the tab was left is dropped.

#include "BrimtoneCore/AnalysisCache.hpp"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace brimtone {

class Library;

class GeneralSettings : public QWidget {
    Q_OBJECT
public:
    // The tab's reach into the analysis cache; tests give fakes.
    struct CacheAccess {
        std::function<AnalysisCache::Usage()> measure;  // called off the main thread
        std::function<void()> clear;                    // called off the main thread
        // Runs a job off the main thread; default: the shared thread pool.
        std::function<void(std::function<void()>)> inBackground;

        // The library's own cache, on the shared thread pool.
        static CacheAccess of(const Library& library);
    };

    GeneralSettings(Library& library, CacheAccess cache, QWidget* parent = nullptr);

    // "Measuring…" until the first measurement, "None yet", else
    // "3 files · 1.2 MB" with the locale's digit grouping.
    static QString cacheDescription(const std::optional<AnalysisCache::Usage>& usage);
    const std::optional<AnalysisCache::Usage>& cached() const { return cached_; }

    // Measures in the background; the row shows the result when it comes back.
    void measureCache();
    // Clears in the background, then measures again.
    void clearCache();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void setCached(AnalysisCache::Usage usage);
    void chooseTempoRange(int index);
    void chooseRemembersFiles(bool on);

    Library& library_;
    CacheAccess cache_;
    std::optional<AnalysisCache::Usage> cached_;
    // Bumped when the tab is left: measurements started before are dropped.
    int showing_ = 0;

    QComboBox* tempoRange_;
    QCheckBox* remembersFiles_;
    QLabel* cacheLine_;
    QPushButton* clear_;
    QComboBox* notation_;
};

}  // namespace brimtone
