#pragma once
// What a long analysis tells the user while the window is out of view: the
// notification permission asked for when a large batch starts, and the title
// of the notification that announces a finished batch.

#include "Brimtone/Model/Library.hpp"

#include <QLocale>
#include <QString>

namespace brimtone {

class Notifier;

class BatchNotifier {
public:
    // Batches of this many files or more are worth a notification.
    static constexpr int largeBatch = 10;

    explicit BatchNotifier(Notifier& notifier) : notifier_(notifier) {}

    // Each time files are queued, with the size of the current batch.
    void batchQueued(int size);

    // "1,500 files analysed · 3 need a look", the counts grouped as the
    // locale writes them.
    static QString title(const BatchSummary& summary, const QLocale& locale = QLocale());

private:
    Notifier& notifier_;
};

}  // namespace brimtone
