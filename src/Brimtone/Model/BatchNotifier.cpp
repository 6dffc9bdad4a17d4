#include "Brimtone/Model/BatchNotifier.hpp"

#include "Brimtone/Platform/Notifier.hpp"

namespace brimtone {

void BatchNotifier::batchQueued(int size) {
    // The notifier asks at most once; an answer the user gave stays.
    if (size >= largeBatch) notifier_.requestPermission();
}

QString BatchNotifier::title(const BatchSummary& summary, const QLocale& locale) {
    QString title = locale.toString(summary.files) + QStringLiteral(" files analysed");
    if (summary.needALook == 1) title += QStringLiteral(" · 1 needs a look");
    else if (summary.needALook > 1)
        title += QStringLiteral(" · ") + locale.toString(summary.needALook) + QStringLiteral(" need a look");
    return title;
}

}  // namespace brimtone
