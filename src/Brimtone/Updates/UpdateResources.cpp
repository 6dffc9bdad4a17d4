#include "Brimtone/Updates/UpdateResources.hpp"

#include <QFile>

// Resources of a static library are registered by hand, once.
static void initUpdateResources() {
    static const bool done = [] {
        Q_INIT_RESOURCE(Updates);
        return true;
    }();
    (void)done;
}

namespace brimtone::UpdateResources {

std::optional<QByteArray> shippedNotes() {
    initUpdateResources();
    QFile file(QStringLiteral(":/WhatsNew.md"));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll();
}

}  // namespace brimtone::UpdateResources
