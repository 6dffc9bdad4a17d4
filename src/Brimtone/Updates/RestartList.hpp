#pragma once
// What a restart into an update needs of the file list: whether files are
// listed, whether analysis runs (the restart note says so), and the one call
// that writes the list for a single restore at the next launch.

#include <QObject>

#include <functional>

namespace brimtone {

class Library;

class RestartList : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool hasFiles() const = 0;
    virtual bool isAnalyzing() const = 0;
    virtual void saveForRestart() = 0;

signals:
    void changed();
};

// The application's file list: follows the library's tracks and queue.
class LibraryRestartList final : public RestartList {
    Q_OBJECT
public:
    LibraryRestartList(Library& library, std::function<void()> saveForRestart, QObject* parent = nullptr);
    bool hasFiles() const override;
    bool isAnalyzing() const override;
    void saveForRestart() override { save_(); }

private:
    Library& library_;
    std::function<void()> save_;
};

}  // namespace brimtone
