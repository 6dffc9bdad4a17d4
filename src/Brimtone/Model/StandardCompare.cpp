#include "Brimtone/Model/StandardCompare.hpp"

namespace brimtone {

QCollator standardCollator() {
    QLocale locale;
    // Qt compares plainly, digits and all, in the C locale; a desktop without
    // a language set still sorts names the way people read them.
    if (locale.language() == QLocale::C) locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

}  // namespace brimtone
