#pragma once
// What a restart into an update needs of the file list: whether files are
// listed, whether analysis runs (the restart note says so), and the one call
// that writes the list for a single restore at the next launch. The model
// side gives the application's list (LibraryRestartList).

#include <QObject>

namespace brimtone {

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

}  // namespace brimtone
