#pragma once
// Stand-ins for the plug-in manager's seams: time moved by hand, scripted
// downloads, a readable fake archive format, hosts and a desktop.

#include "Brimtone/Plugins/HostWatch.hpp"
#include "Brimtone/Platform/Scheduler.hpp"
#include "Brimtone/Plugins/PluginServices.hpp"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <vector>

namespace brimtone::testing {

// A scheduler moved by hand, one wait at a time, with a wall clock that
// moves along; it records every delay it was asked for.
class FakeScheduler : public Scheduler {
public:
    std::unique_ptr<ScheduledTask> after(std::chrono::milliseconds delay, std::function<void()> task) override {
        auto alive = std::make_shared<bool>(true);
        waits.push_back({delay, alive, std::move(task)});
        return std::make_unique<Handle>(alive);
    }
    // Runs the earliest pending wait; false when none is left.
    bool fireNext() {
        while (!waits.empty()) {
            Wait wait = std::move(waits.front());
            waits.pop_front();
            if (!*wait.alive) continue;
            fired.push_back(wait.delay);
            clock = clock.addMSecs(wait.delay.count());
            wait.task();
            return true;
        }
        return false;
    }
    std::size_t pending() const {
        return std::count_if(waits.begin(), waits.end(), [](const Wait& wait) { return *wait.alive; });
    }

    struct Wait {
        std::chrono::milliseconds delay;
        std::shared_ptr<bool> alive;
        std::function<void()> task;
    };
    std::deque<Wait> waits;
    std::vector<std::chrono::milliseconds> fired;
    QDateTime clock = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);

private:
    struct Handle : ScheduledTask {
        explicit Handle(std::shared_ptr<bool> flag) : alive(std::move(flag)) {}
        ~Handle() override { *alive = false; }
        std::shared_ptr<bool> alive;
    };
};

// Archives of the fake format are text: one line per top-level entry,
// "name=marker"; unpacking makes a folder `name` holding a file "marker"
// whose content is `marker`, except for a name ending in ".json", which
// becomes a file holding `marker` (build-info.json).
inline QByteArray fakeArchive(const std::vector<std::pair<QString, QString>>& entries) {
    QByteArray text;
    for (const auto& [name, marker] : entries) text += (name + "=" + marker + "\n").toUtf8();
    return text;
}

inline QString markerOf(const QString& folder) {
    QFile file(QDir(folder).filePath("marker"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

class FakeArchives : public PluginArchives {
public:
    std::optional<PluginProblem> verify(int, const PluginOffer&) override { return verifyProblem; }
    std::optional<PluginProblem> unpack(int archiveFd, const QString& into) override {
        QDir(into).removeRecursively();
        QDir().mkpath(into);
        QFile file;
        if (!file.open(archiveFd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle) || !file.seek(0))
            return PluginProblem{"The download couldn’t be unpacked."};
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (line.isEmpty()) continue;
            QString text = QString::fromUtf8(line);
            QString name = text.section('=', 0, 0);
            QString path = QDir(into).filePath(name.endsWith(".json") ? name : name + "/marker");
            QDir().mkpath(QFileInfo(path).path());
            QFile marker(path);
            if (marker.open(QIODevice::WriteOnly)) marker.write(text.section('=', 1).toUtf8());
        }
        return std::nullopt;
    }
    std::optional<PluginProblem> verifyProblem;
};

class FakeDownloads : public PluginDownloads {
public:
    struct Call {
        QUrl url;
        QString destination;
        qint64 expectedSize = 0;
        Progress progress;
        Finished finished;
        bool cancelled = false;
    };
    // What the next transfers end with: a failure, or the archive written.
    struct Outcome {
        std::optional<PluginDownloadFailure> failure;
    };

    Cancel fetch(const QUrl& url, const QString& destination, qint64 expectedSize, Progress progress,
                 Finished finished) override {
        std::size_t index = calls.size();
        calls.push_back({url, destination, expectedSize, progress, finished});
        if (!hold) QTimer::singleShot(0, [this, index] { complete(index); });
        return [this, index] { calls[index].cancelled = true; };
    }

    // Ends transfer `index` with the next scripted outcome.
    void complete(std::size_t index) {
        Call& call = calls[index];
        if (call.cancelled) return;
        std::optional<PluginDownloadFailure> failure;
        if (!script.empty()) {
            failure = script.front().failure;
            script.pop_front();
        }
        if (!failure) {
            QByteArray body = bodies.contains(call.url) ? bodies[call.url] : QByteArray();
            QFile file(call.destination);
            if (file.open(QIODevice::WriteOnly)) file.write(body);
            call.progress(body.size(), body.size());
        }
        call.finished(failure);
    }

    std::vector<Call> calls;
    std::deque<Outcome> script;
    QHash<QUrl, QByteArray> bodies;
    bool hold = false;
};

class FakeHostWatch : public HostWatch {
public:
    QStringList running() override { return hosts; }
    void watch() override { ++watches; }
    QStringList hosts;
    int watches = 0;
};

class FakeDesktop : public PluginDesktop {
public:
    bool moveToTrash(const QString& path) override {
        if (refuse.contains(QFileInfo(path).fileName())) return false;
        trashed << path;
        return QDir(path).removeRecursively() || QFile::remove(path);
    }
    void reveal(const QStringList& paths) override { revealed << paths; }
    QStringList refuse;
    QStringList trashed;
    QList<QStringList> revealed;
};

}  // namespace brimtone::testing
