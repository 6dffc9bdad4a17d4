/*
 * Engine holds the pieces an Updater is built from and records what its hooks report: opened URLs,
 * log lines and channel changes. make() builds a new FakeUpdateFramework over the shared record,
 * lets the test script it, then hands it to a new Updater. installable and informationOnly make
 * update items for version 1.5 by default, and FakeRestartList stands in for the file list an
 * update has to account for.
 */
#pragma once
// An update engine over a scripted framework, a manual scheduler and
// in-memory defaults, for the engine's and the views' tests.

#include "Brimtone/Platform/Scheduler.hpp"
#include "Brimtone/Updates/FakeUpdateFramework.hpp"
#include "Brimtone/Updates/RestartList.hpp"
#include "Brimtone/Updates/UpdateDefaults.hpp"
#include "Brimtone/Updates/Updater.hpp"

#include <memory>
#include <string>
#include <vector>

namespace brimtone::test {

inline const char* notesHtml = "<ul><li>New: tempo sections</li></ul>";

inline UpdateItem installable(const char* version = "1.5", const char* notes = notesHtml) {
    // The third field false and no link, where informationOnly sets it true and passes a link.
    return {QString::fromLatin1(version), QString::fromLatin1(notes), false, std::nullopt};
}

inline UpdateItem informationOnly(std::optional<QUrl> link) {
    return {QStringLiteral("1.5"), QString::fromLatin1(notesHtml), true, std::move(link)};
}

struct Engine {
    MemoryDefaults defaults;
    ManualScheduler scheduler;
    FakeUpdateFramework::Record record;
    // Not owning: the Updater owns the framework, so this is null before make() and valid only
    // while updater lives.
    FakeUpdateFramework* framework = nullptr;
    std::vector<QUrl> opened;
    std::vector<QString> logged;
    int channelHooks = 0;
    std::unique_ptr<Updater> updater;

    // prepare runs before the Updater gets the framework, so its script is in place from
    // construction; calling make() again builds a new Updater first, then destroys the old one
    // with its framework.
    void make(const std::function<void(FakeUpdateFramework&)>& prepare = {}) {
        auto fake = std::make_unique<FakeUpdateFramework>(record);
        framework = fake.get();
        if (prepare) prepare(*fake);
        Updater::Hooks hooks;
        hooks.openURL = [this](const QUrl& url) { opened.push_back(url); };
        hooks.log = [this](const QString& line) { logged.push_back(line); };
        hooks.channelChanged = [this] { ++channelHooks; };
        // Every call gives the same one-line note.
        hooks.shippedNotes = [] { return std::optional<QByteArray>("- New: the panel"); };
        updater = std::make_unique<Updater>(std::move(fake), defaults, scheduler, std::move(hooks));
    }
    // Dereferences without checking, so the framework must already have a driver.
    UpdateUserDriver& driver() { return *framework->driver(); }
    const Updater::Phase& phase() const { return updater->phase(); }
};

}  // namespace brimtone::test

namespace brimtone::test {

// A file list whose state tests set; every save is logged in `calls`.
class FakeRestartList final : public RestartList {
public:
    explicit FakeRestartList(std::vector<std::string>& calls) : calls_(calls) {}
    bool files = false;
    bool analyzing = false;
    bool hasFiles() const override { return files; }
    bool isAnalyzing() const override { return analyzing; }
    void saveForRestart() override { calls_.push_back("save"); }
    // Sets both flags before the single changed() signal, so listeners never see half an update.
    void set(bool hasFiles, bool isAnalyzing) {
        files = hasFiles;
        analyzing = isAnalyzing;
        emit changed();
    }

private:
    // Held by reference: the vector must outlive this list.
    std::vector<std::string>& calls_;
};

}  // namespace brimtone::test
