#pragma once
// A library on a cache folder of its own, with the fake analysis and the
// three application callbacks recorded.

#include "Brimtone/Model/FakeAnalysis.hpp"
#include "Brimtone/Model/Library.hpp"
#include "Brimtone/Platform/FileMove.hpp"
#include "Brimtone/Platform/PlatformFakes.hpp"
#include "Brimtone/Platform/Scheduler.hpp"
#include "BrimtoneCore/Analyzer.hpp"

#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace brimtone::test {

class LibraryFixture : public ::testing::Test {
protected:
    void TearDown() override {
        fake.releaseAll();
        library.reset();
    }

    void make(int maxConcurrent = 4) {
        library = std::make_unique<Library>(Library::Environment{
            cache, savedList, fake.analysis(), [this] { return readOptions ? readOptions() : options; },
            [this](const std::filesystem::path&) { return grantsAccess; }, maxConcurrent, memory,
            [this](const std::filesystem::path& file) {
                const auto found = costs.find(file.filename().string());
                return found == costs.end() ? std::uint64_t(1) : found->second;
            },
            [this] { ++memoryReturns; }});
        // The desktop is faked; the list is saved on a real timer to the
        // test process's own settings.
        library->setServices({std::make_shared<FakeClipboard>(), std::make_shared<FakeFileViewer>(),
                              std::make_shared<FakeFolderAccess>(), std::make_shared<TimerScheduler>(),
                              std::make_shared<QSettings>(), FileMove::withoutReplacing});
        library->onQueued = [this](int size) { queued.push_back(size); };
        library->onAdded = [this](int count, bool wasEmpty) { added.emplace_back(count, wasEmpty); };
        library->onBatchFinished = [this](const BatchSummary& summary) { finished.push_back(summary); };
        QObject::connect(library.get(), &Library::additionFinished, [this] { ++additions; });
    }

    std::filesystem::path file(const std::string& relative, std::size_t bytes = 1) {
        const auto path = root / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
        return path;
    }

    // Adds and waits until the addition has been applied.
    void add(const std::vector<std::filesystem::path>& urls) {
        const int before = additions;
        library->add(urls);
        ASSERT_TRUE(eventually([&] { return additions > before; }));
    }

    bool settled() {
        return eventually([&] { return !library->isAnalyzing(); });
    }

    Track* named(const std::string& name) const {
        for (const auto& track : library->tracks())
            if (track->url().filename() == name) return track.get();
        return nullptr;
    }

    std::vector<std::string> listedNames() const {
        std::vector<std::string> names;
        for (const auto& track : library->tracks()) names.push_back(track->url().filename().string());
        return names;
    }

    std::optional<AnalysisCache::Outcome> cached(const std::string& name) const {
        const auto fingerprint = AnalysisCache::Fingerprint::of(root / name);
        if (!fingerprint) return std::nullopt;
        return cache.lookUp(*fingerprint, options, Analyzer::version);
    }

    QTemporaryDir folder;
    std::filesystem::path root{folder.path().toStdString()};
    AnalysisCache cache{root / "Cache"};
    std::filesystem::path savedList = root / "library.json";
    AnalysisOptions options;
    // When set, the library reads its options here instead of `options`.
    std::function<AnalysisOptions()> readOptions;
    bool grantsAccess = false;
    // What each file may take of the memory budget; 1 unless named.
    std::shared_ptr<MemoryBudget> memory = std::make_shared<MemoryBudget>(100);
    std::map<std::string, std::uint64_t> costs;
    FakeAnalysis fake;
    std::unique_ptr<Library> library;

    std::vector<int> queued;
    std::vector<std::pair<int, bool>> added;
    std::vector<BatchSummary> finished;
    int additions = 0;
    int memoryReturns = 0;  // calls of the hook that hands freed memory back
};

}  // namespace brimtone::test
