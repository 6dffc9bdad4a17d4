#pragma once
// A root model over a library with the fake analysis and a player on a
// manual driver; the desktop is faked. Shared by the model's and the
// window's tests.

#include "Brimtone/Model/AppModel.hpp"
#include "Brimtone/Model/LibraryFixture.hpp"
#include "Brimtone/Model/PlayerHarness.hpp"
#include "Brimtone/Model/Results.hpp"
#include "BrimtoneAudio/ManualDriver.hpp"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QUndoStack>

#include <gtest/gtest.h>

namespace brimtone::test {

class AppModelTest : public LibraryFixture {
protected:
    void SetUp() override { QSettings().remove(QLatin1String(TableSort::settingsKey)); }

    void TearDown() override {
        loads.finishAll();  // the player waits for its loads as it goes
        model.reset();
        QSettings().remove(QLatin1String(TableSort::settingsKey));
        LibraryFixture::TearDown();
    }

    void makeModel() {
        make();
        AppModel::Parts parts;
        parts.library = std::move(library);
        Player::Setup setup;
        setup.graph = std::make_unique<audio::AudioGraph>(audio::AudioGraph::Options{.offline = true});
        setup.makeDriver = [this](audio::AudioGraph& graph) {
            auto manual = std::make_unique<audio::ManualDriver>(graph);
            manual->deviceList = {{1, "alpha", "Alpha"}};
            manual->defaultId = 1;
            driver = manual.get();
            return manual;
        };
        setup.loadVoice = [] { return std::unique_ptr<audio::KeyVoice>(); };
        setup.after = [](double, std::function<void()>) {};
        if (!streamsFiles) setup.open = loads.opener();
        setup.settings = &playerSettings;
        parts.player = std::make_unique<Player>(std::move(setup));
        parts.services.isApplicationActive = [this] { return active; };
        parts.services.postNotification = [this](const QString& title) { notifications.push_back(title); };
        parts.services.chooseFile = [this](const AppModel::LocateRequest& request) {
            locateRequests.push_back(request);
            return std::optional<std::filesystem::path>();
        };
        parts.services.now = [this] { return now; };
        parts.services.downloadsFolder = [this] { return downloads; };
        if (addParts) addParts(parts);
        model = std::make_unique<AppModel>(std::move(parts));
        model->setUndoStack(&undo);
    }

    Library& list() { return model->library(); }

    // Runs the main thread's events until every load under way is one the
    // test holds: a press that loads a file takes effect once its loading
    // thread has opened it.
    void settlePlayer() {
        EXPECT_TRUE(eventually([&] { return model->player().loadsUnderWay() <= loads.waiting(); }))
            << "a load never ended";
    }

    // Renders by hand and hands the reports to the player, as its timer would.
    void play(double seconds) {
        settlePlayer();
        driver->advance(seconds);
        model->player().pollGraph();
    }

    // Lists the files (each a WAV of silence) and lets their analyses end.
    std::vector<Track*> addFiles(const std::vector<std::string>& names) {
        std::vector<std::filesystem::path> paths;
        for (const std::string& name : names) {
            std::filesystem::create_directories((root / name).parent_path());
            paths.push_back(writeWav(root / name, 0.5, 8000, 440, 0.0));
        }
        const int before = additions;
        list().add(paths);
        EXPECT_TRUE(eventually([&] { return additions > before; }));
        EXPECT_TRUE(eventually([&] { return !list().isAnalyzing(); }));
        std::vector<Track*> tracks;
        for (const std::string& name : names)
            for (const auto& track : list().tracks())
                if (track->url().filename() == std::filesystem::path(name).filename()) tracks.push_back(track.get());
        return tracks;
    }

    void analysed(Track* track, double bpm = 120) {
        track->setState(Track::Done{result(tempo(bpm), key(MusicalKey(9, Mode::minor)))});
    }

    QSet<QUuid> ids(std::initializer_list<Track*> tracks) {
        QSet<QUuid> set;
        for (Track* track : tracks) set.insert(track->id());
        return set;
    }

    std::vector<std::string> names(const std::vector<Track*>& tracks) {
        std::vector<std::string> out;
        for (const Track* track : tracks) out.push_back(track->url().filename().string());
        return out;
    }

    QTemporaryDir scratch;
    QSettings playerSettings{scratch.filePath(QStringLiteral("player.ini")), QSettings::IniFormat};
    QUndoStack undo;
    bool active = true;
    std::vector<QString> notifications;
    HeldLoads loads;
    bool streamsFiles = false;              // the player opens files through the decoder's streams, not `loads`
    audio::ManualDriver* driver = nullptr;  // the player's
    std::vector<AppModel::LocateRequest> locateRequests;
    QDateTime now{QDate(2025, 3, 7), QTime(9, 5, 30), Qt::LocalTime};
    QString downloads = scratch.path();
    // Further parts (an updater, a crash watch) for tests that need them.
    std::function<void(AppModel::Parts&)> addParts;
    std::unique_ptr<AppModel> model;
};

}  // namespace brimtone::test
