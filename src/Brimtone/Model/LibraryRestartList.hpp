#pragma once
// The application's file list as a restart into an update sees it: follows
// the library's tracks and queue.

#include "Brimtone/Updates/RestartList.hpp"

#include <functional>

namespace brimtone {

class Library;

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
