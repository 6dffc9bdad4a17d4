// The General tab: the cache row measured in the background, clearing, the
// tempo range that queues the listed files again, remembering the list.
#include "Brimtone/Model/LibraryFixture.hpp"
#include "Brimtone/Model/Preferences.hpp"
#include "Brimtone/Model/Results.hpp"
#include "Brimtone/Platform/Scheduler.hpp"
#include "Brimtone/Views/Settings/GeneralSettings.hpp"
#include "BrimtoneCore/SavedLibrary.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSettings>

#include <deque>

namespace brimtone {
namespace {

using Usage = AnalysisCache::Usage;

// Pins the default locale to US English so separators and decimal points are fixed, keeping the
// previous default to restore at the end. No usage yet reads as measuring. Zero entries reads
// "None yet" even with bytes left over (0 entries, 4096 bytes). Sizes use decimal units: 1,200,000
// bytes gives "1.2 MB" and 5,300 gives "5 KB", and one entry takes the singular "file".
TEST(GeneralSettingsCacheText, ReadsCountAndSize) {
    const QLocale kept;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    struct Case {
        std::optional<Usage> usage;
        const char* text;
    };
    const Case cases[] = {
        {std::nullopt, "Measuring\u2026"},
        {Usage{0, 0}, "None yet"},
        {Usage{0, 4096}, "None yet"},
        {Usage{1, 5'300}, "1 file \u00B7 5 KB"},
        {Usage{3, 1'200'000}, "3 files \u00B7 1.2 MB"},
        {Usage{12'345, 2'500'000'000}, "12,345 files \u00B7 2.5 GB"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GeneralSettings::cacheDescription(c.usage), QString::fromUtf8(c.text)) << c.text;
    QLocale::setDefault(kept);
}

// Keeps the three stored choices of the tab out of the way and puts them back.
class StoredChoices {
public:
    // Stashes each key that holds a valid value and then removes it, so every test starts from the
    // defaults of all three choices.
    StoredChoices() {
        for (const char* key : keys) {
            if (const QVariant value = QSettings().value(QLatin1String(key)); value.isValid()) kept_[key] = value;
            QSettings().remove(QLatin1String(key));
        }
    }
    // Keys that had a value get it back; keys that had none are removed, so whatever a test wrote
    // does not reach the next test.
    ~StoredChoices() {
        for (const char* key : keys) {
            if (const auto found = kept_.find(key); found != kept_.end())
                QSettings().setValue(QLatin1String(key), found->second);
            else QSettings().remove(QLatin1String(key));
        }
    }

private:
    // The three preference keys the General tab writes: tempo range, remembering files and key
    // notation.
    static constexpr const char* keys[] = {Preferences::tempoRangeKey, Preferences::remembersFilesKey,
                                           Preferences::keyNotationKey};
    std::map<std::string, QVariant> kept_;
};

// Built on the library fixture. The StoredChoices member is constructed before SetUp runs, so the
// stored choices are already cleared when the analysis options are first read. It is destroyed
// after the other members, so they are put back last.
class GeneralSettingsTest : public test::LibraryFixture {
protected:
    void SetUp() override {
        // Options are read from Preferences on each analysis, so a tempo range chosen in the tab
        // reaches the next run.
        readOptions = [] { return Preferences::analysisOptions(); };
        make();
        // The library gets the manual scheduler and its own QSettings; the other services are left
        // empty.
        library->setServices({nullptr, nullptr, nullptr, scheduler, std::make_shared<QSettings>(), {}});
    }

    // The tab over the library, with the cache measured by `measure` on jobs
    // this test runs by hand.
    std::unique_ptr<GeneralSettings> tab() {
        // measure returns the fixture's `usage`, and clear counts the call and empties `usage`.
        // The runner only queues the job, so nothing reaches the background until runJobs is
        // called.
        GeneralSettings::CacheAccess access{[this] { return usage; }, [this] { ++clears, usage = {}; },
                                            [this](std::function<void()> job) { jobs.push_back(std::move(job)); }};
        return std::make_unique<GeneralSettings>(*library, std::move(access));
    }

    // Runs the waiting background jobs, then what they handed back.
    void runJobs() {
        // Drains in submission order, including jobs queued while draining. After each job,
        // sendPostedEvents delivers what the job posted back to the tab, as the event loop would.
        while (!jobs.empty()) {
            auto job = std::move(jobs.front());
            jobs.pop_front();
            job();
            QCoreApplication::sendPostedEvents();
        }
    }

    static QString cacheLine(const GeneralSettings& tab) {
        // Found by object name; the result is dereferenced without a check, so a renamed label
        // crashes the test instead of failing it.
        return tab.findChild<QLabel*>(QStringLiteral("cacheDescription"))->text();
    }
    // Takes the first push button under the tab as the clear button.
    static QPushButton* clearButton(const GeneralSettings& tab) { return tab.findChild<QPushButton*>(); }
    // The pickers are told apart by accessible name; an unknown name yields nullptr.
    static QComboBox* picker(const GeneralSettings& tab, const char* name) {
        for (QComboBox* box : tab.findChildren<QComboBox*>())
            if (box->accessibleName() == QLatin1String(name)) return box;
        return nullptr;
    }

    StoredChoices stored;
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    // 3 entries and 1,200,000 bytes, which the tab shows as "3 files · 1.2 MB".
    Usage usage{3, 1'200'000};
    int clears = 0;
    std::deque<std::function<void()>> jobs;
};

// Building the tab queues nothing and shows "Measuring…" with clearing disabled. Showing it queues
// exactly one job, and the text changes only once that job runs. On the second show, `cached()`
// still holds {3, 1,200,000} until the new job brings {1, 500}.
TEST_F(GeneralSettingsTest, MeasuresInTheBackgroundEachTimeTheTabIsShown) {
    auto general = tab();
    EXPECT_EQ(cacheLine(*general), QString::fromUtf8("Measuring\u2026"));
    EXPECT_FALSE(clearButton(*general)->isEnabled());
    EXPECT_TRUE(jobs.empty()) << "nothing is measured before the tab is shown";

    general->show();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(cacheLine(*general), QString::fromUtf8("Measuring\u2026")) << "until the measurement returns";
    runJobs();
    EXPECT_EQ(general->cached(), usage);
    EXPECT_TRUE(clearButton(*general)->isEnabled());

    // Shown again: the old count stays until the new one arrives.
    general->hide();
    // A different usage makes the second measurement distinguishable from the first.
    usage = {1, 500};
    general->show();
    EXPECT_EQ(general->cached(), (Usage{3, 1'200'000}));
    runJobs();
    EXPECT_EQ(general->cached(), usage);
}

// Hiding the tab before its job runs means the returned count is never applied, so cached() stays
// empty.
TEST_F(GeneralSettingsTest, DropsAMeasurementThatReturnsAfterTheTabWasLeftOrClosed) {
    auto general = tab();
    general->show();
    general->hide();
    runJobs();
    EXPECT_FALSE(general->cached()) << "the tab was left before the count came back";

    general->show();
    // Destroys the tab while its measurement is still queued; draining the job must not reach the
    // deleted widget.
    general.reset();
    runJobs();  // nothing is left to receive it
}

// Clicking Clear leaves the old line in place. Running the queued jobs does the clear (clears
// becomes 1) and a fresh measurement of the emptied usage, which reads "None yet" and disables the
// button.
TEST_F(GeneralSettingsTest, ClearingEmptiesTheCacheAndMeasuresAgain) {
    auto general = tab();
    general->show();
    runJobs();
    clearButton(*general)->click();
    EXPECT_EQ(cacheLine(*general), QString::fromUtf8("3 files \u00B7 1.2 MB")) << "kept while the files go";
    runJobs();
    EXPECT_EQ(clears, 1);
    EXPECT_EQ(cacheLine(*general), QStringLiteral("None yet"));
    EXPECT_FALSE(clearButton(*general)->isEnabled());
}

// Uses the real cache access built from the library instead of the fixture's fakes: one stored
// reading counts as one entry, and clearing leaves {0, 0}.
TEST_F(GeneralSettingsTest, TheLibrarysOwnCacheIsMeasuredAndCleared) {
    const auto path = file("a.wav");
    cache.store(test::result(test::tempo(120)), *AnalysisCache::Fingerprint::of(path), options, Analyzer::version);
    auto access = GeneralSettings::CacheAccess::of(*library);
    EXPECT_EQ(access.measure().entries, 1);
    access.clear();
    EXPECT_EQ(access.measure(), (Usage{0, 0}));
}

// With no files listed, a new range is only stored, and as the preset's name. With two listed
// files, the file that has a cache entry under the new range (100–200) takes its reading from that
// entry, without decoding again and at 174 bpm. The other file is decoded a second time and its
// reading is stored under the new range. Choosing the same preset again requeues nothing.
TEST_F(GeneralSettingsTest, AnotherTempoRangeQueuesTheListedFilesThroughTheCache) {
    const AnalysisOptions wide{TempoRange{100, 200}};
    auto general = tab();
    // With nothing listed the choice is only stored.
    picker(*general, "Tempo range")->setCurrentIndex(static_cast<int>(TempoRangePreset::r90to180));
    EXPECT_EQ(QSettings().value(QLatin1String(Preferences::tempoRangeKey)).toString(), QStringLiteral("r90to180"));
    EXPECT_TRUE(queued.empty());

    const auto answered = file("answered.wav");
    const auto analysed = file("analysed.wav");
    add({answered, analysed});
    ASSERT_TRUE(settled());
    // The baseline of one decode per file; later counts are compared with it.
    ASSERT_EQ(fake.decoderCalls("answered.wav"), 1);
    // Readings taken earlier under the new range answer from the cache.
    cache.store(test::result(test::tempo(174)), *AnalysisCache::Fingerprint::of(answered), wide, Analyzer::version);

    picker(*general, "Tempo range")->setCurrentIndex(static_cast<int>(TempoRangePreset::r100to200));
    EXPECT_EQ(Preferences::tempoRange(QSettings()), wide.tempoRange);
    // The look-ups run in the background before anything is analysed.
    ASSERT_TRUE(test::eventually([&] { return fake.decoderCalls("analysed.wav") == 2 && !library->isAnalyzing(); }));
    EXPECT_EQ(fake.decoderCalls("answered.wav"), 1);
    EXPECT_DOUBLE_EQ(named("answered.wav")->result()->tempo->bpm, 174);
    // Its new readings are stored under the new range (on the cache's own queue).
    EXPECT_TRUE(test::eventually(
        [&] { return cache.lookUp(*AnalysisCache::Fingerprint::of(analysed), wide, Analyzer::version).has_value(); }));

    // Choosing the range that is already chosen does nothing.
    picker(*general, "Tempo range")->setCurrentIndex(static_cast<int>(TempoRangePreset::r100to200));
    EXPECT_TRUE(named("analysed.wav")->is<Track::Done>()) << "not queued again";
    EXPECT_TRUE(named("answered.wav")->is<Track::Done>());
}

// The cache holds readings for both ranges: 70–140 at 100 bpm and 100–200 at 174 bpm. Two changes
// in a row must end with 174, and no decode beyond the one from adding the file.
TEST_F(GeneralSettingsTest, TwoQuickChangesEndWithTheReadingsOfTheLastRange) {
    const auto path = file("a.wav");
    add({path});
    ASSERT_TRUE(settled());
    const auto fingerprint = *AnalysisCache::Fingerprint::of(path);
    cache.store(test::result(test::tempo(100)), fingerprint, AnalysisOptions{TempoRange{70, 140}}, Analyzer::version);
    cache.store(test::result(test::tempo(174)), fingerprint, AnalysisOptions{TempoRange{100, 200}}, Analyzer::version);
    auto general = tab();
    // Both look-ups are under way before either answer comes back.
    picker(*general, "Tempo range")->setCurrentIndex(static_cast<int>(TempoRangePreset::r70to140));
    picker(*general, "Tempo range")->setCurrentIndex(static_cast<int>(TempoRangePreset::r100to200));
    ASSERT_TRUE(test::eventually([&] { return named("a.wav")->is<Track::Done>() && !library->isAnalyzing(); }));
    // Delivers any late look-up answer, so that a stale answer overwriting the 174 reading would
    // be caught below.
    QCoreApplication::processEvents();  // any answer still on its way
    EXPECT_DOUBLE_EQ(named("a.wav")->result()->tempo->bpm, 174);
    EXPECT_EQ(fake.decoderCalls("a.wav"), 1);
}

// The first analysis is held inside the analyser. Changing the range starts a second held run.
// Releasing the first one must not finish the track, and the track settles only once every run is
// released.
TEST_F(GeneralSettingsTest, AnAnalysisRunningUnderTheOldRangeIsWithdrawn) {
    fake.hold(test::FakeAnalysis::HoldAt::analyser);
    add({file("a.wav")});
    ASSERT_TRUE(test::eventually([&] { return fake.held() == 1; }));
    auto general = tab();
    picker(*general, "Tempo range")->setCurrentIndex(static_cast<int>(TempoRangePreset::r70to140));
    ASSERT_TRUE(test::eventually([&] { return fake.held() == 2; })) << "analysed again under the new range";
    fake.release(1);  // the withdrawn run ends first; its outcome is not applied
    QCoreApplication::processEvents();
    EXPECT_FALSE(named("a.wav")->is<Track::Done>());
    fake.releaseAll();
    ASSERT_TRUE(settled());
    EXPECT_EQ(named("a.wav")->result()->analysisTime, 2);
}

// The saved list is restored first so that writes are allowed; compare the next test. The checkbox
// starts checked. Unchecking stores false and deletes the list file. Checking again stores true
// and writes a list holding the one added file.
TEST_F(GeneralSettingsTest, RememberingFilesSavesOrDeletesTheListAtOnce) {
    library->restoreSavedList();
    add({file("a.wav")});
    auto general = tab();
    auto* remember = general->findChild<QCheckBox*>();
    ASSERT_TRUE(remember->isChecked()) << "files are remembered unless the user said otherwise";

    library->saveNow(false);
    // Waits for the library's store to finish writing before the file system is checked.
    library->store().wait();
    ASSERT_TRUE(std::filesystem::exists(savedList));
    remember->setChecked(false);
    library->store().wait();
    EXPECT_FALSE(Preferences::remembersFiles());
    EXPECT_FALSE(std::filesystem::exists(savedList));

    remember->setChecked(true);
    library->store().wait();
    EXPECT_TRUE(Preferences::remembersFiles());
    const auto list = SavedLibrary::load(savedList);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->files.size(), 1u);
}

// Remembering is stored as off and the saved list is never restored, so turning remembering on
// must not create the list file.
TEST_F(GeneralSettingsTest, TurningRememberingOnBeforeTheListIsRestoredWritesNothing) {
    QSettings().setValue(QLatin1String(Preferences::remembersFilesKey), false);
    auto general = tab();
    general->findChild<QCheckBox*>()->setChecked(true);
    library->store().wait();
    EXPECT_FALSE(std::filesystem::exists(savedList));
}

// The notation picker has three rows, the first reading "Camelot and key"; choosing the musical
// row stores KeyNotation::musical.
TEST_F(GeneralSettingsTest, TheSidebarNotationIsStored) {
    auto general = tab();
    QComboBox* notation = picker(*general, "Sidebar shows");
    ASSERT_EQ(notation->count(), 3);
    EXPECT_EQ(notation->itemText(0), QStringLiteral("Camelot and key"));
    notation->setCurrentIndex(static_cast<int>(KeyNotation::musical));
    EXPECT_EQ(Preferences::keyNotation(), KeyNotation::musical);
}

}  // namespace
}  // namespace brimtone
