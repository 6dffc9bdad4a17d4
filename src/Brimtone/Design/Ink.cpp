#include "Brimtone/Design/Ink.hpp"

#include "Brimtone/Design/Theme.hpp"

#include <QFontDatabase>

#include <algorithm>
#include <cmath>

static void initFontResources() { Q_INIT_RESOURCE(Fonts); }

namespace brimtone {

namespace Typeface {

QString family() {
    static const QString name = [] {
        initFontResources();
        QString found;
        for (const char* file : {":/fonts/DejaVuSans.ttf", ":/fonts/DejaVuSans-Bold.ttf"}) {
            const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(file));
            if (id >= 0 && found.isEmpty()) found = QFontDatabase::applicationFontFamilies(id).value(0);
        }
        return found.isEmpty() ? QStringLiteral("DejaVu Sans") : found;
    }();
    return name;
}

QFont font(double pixels, QFont::Weight weight) {
    QFont f(family());
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(pixels))));
    // The face has two weights; a semibold asked for draws bold.
    f.setWeight(weight > QFont::Medium ? QFont::Bold : QFont::Normal);
    f.setHintingPreference(QFont::PreferNoHinting);
    // No ligatures: the face's "fi" glyph would make a PDF's text read back
    // as U+FB01, so a search for "file" in a report would miss it.
    f.setStyleStrategy(QFont::PreferNoShaping);
    return f;
}

}  // namespace Typeface

QColor Ink::primaryAt(double opacity) const { return Theme::withOpacity(primary, opacity); }

Ink Ink::dark() {
    const QColor text = Theme::primary();
    return {text, Theme::withOpacity(text, 0.6), Theme::withOpacity(text, 0.3), QColor(0x26, 0x26, 0x2A)};
}

Ink Ink::light() {
    const QColor text(0x1D, 0x1D, 0x1F);
    return {text, Theme::withOpacity(text, 0.6), Theme::withOpacity(text, 0.3), Qt::white};
}

}  // namespace brimtone
