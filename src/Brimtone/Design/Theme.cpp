/*
 * Brand role colours come from four fixed opaque constants, and key, tempo and level all return
 * the accent. Theme builds the text colours, the dark palette and the fonts from those constants
 * and from the application font. apply installs the Fusion style and darkPalette on the
 * application, so widgets that read QPalette see the same colours these functions return.
 * withOpacity scales the alpha a colour already has rather than replacing it, so opacities stack.
 */
#include "Brimtone/Design/Theme.hpp"

#include <QApplication>
#include <QStyleFactory>

namespace brimtone {

namespace {
// The project's blue, and the dark look's green, orange and red: bright
// enough to read on the dark surfaces at the small sizes badges use.
constexpr QRgb accentRGB = 0xFF2F8CFF;
constexpr QRgb goodRGB = 0xFF32D25A;
constexpr QRgb cautionRGB = 0xFFFF9F0A;
constexpr QRgb alertRGB = 0xFFFF453A;
}  // namespace

namespace Brand {
QColor accent() { return QColor::fromRgba(accentRGB); }
QColor key() { return accent(); }
QColor tempo() { return accent(); }
QColor level() { return accent(); }
QColor good() { return QColor::fromRgba(goodRGB); }
QColor caution() { return QColor::fromRgba(cautionRGB); }
QColor alert() { return QColor::fromRgba(alertRGB); }
std::array<QColor, 2> wave() { return {Theme::withOpacity(accent(), 0.85), accent()}; }
}  // namespace Brand

namespace Theme {

// Multiplies the current alpha: secondary() has alpha 0x99 (0.6), so withOpacity(secondary(), 0.5)
// gives 0.3, and primary(0.5) gives 0.5.
QColor withOpacity(QColor color, double opacity) {
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

QColor primary(double opacity) { return withOpacity(QColor(0xF2, 0xF2, 0xF4), opacity); }
// Same RGB as primary, but with a fixed alpha and no opacity argument.
QColor secondary() { return QColor(0xF2, 0xF2, 0xF4, 0x99); }
QColor white(double opacity) { return withOpacity(Qt::white, opacity); }

QPalette darkPalette() {
    const QColor window(0x1F, 0x1F, 0x22);
    const QColor base(0x17, 0x17, 0x19);
    const QColor alternate(0x22, 0x22, 0x25);
    const QColor button(0x2C, 0x2C, 0x30);
    const QColor text = primary();
    const QColor dim(0x80, 0x80, 0x86);

    // A two-argument setColor fills every colour group, so the later Disabled overrides change
    // only the Disabled group.
    QPalette p;
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, alternate);
    p.setColor(QPalette::ToolTipBase, QColor(0x2C, 0x2C, 0x30));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, dim);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Brand::alert());
    p.setColor(QPalette::Light, QColor(0x3A, 0x3A, 0x3F));
    p.setColor(QPalette::Midlight, QColor(0x32, 0x32, 0x36));
    p.setColor(QPalette::Mid, QColor(0x28, 0x28, 0x2B));
    p.setColor(QPalette::Dark, QColor(0x10, 0x10, 0x12));
    p.setColor(QPalette::Shadow, Qt::black);
    p.setColor(QPalette::Highlight, Brand::accent());
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, Brand::accent());
    p.setColor(QPalette::LinkVisited, Brand::accent());
    // Disabled text in all three text roles uses the placeholder's dim grey.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, dim);
    p.setColor(QPalette::Disabled, QPalette::Highlight, QColor(0x44, 0x44, 0x48));
    return p;
}

void apply(QApplication& application) {
    application.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    application.setPalette(darkPalette());
}

QFont font(double pointSize, QFont::Weight weight) {
    // Starts from the application font, so the family and other attributes follow it and only size
    // and weight change.
    QFont f = QApplication::font();
    f.setPointSizeF(pointSize);
    f.setWeight(weight);
    return f;
}

QFont captionFont() {
    QFont f = font(8.5, QFont::DemiBold);
    // Adds 1.0 of absolute spacing after every letter on top of the 8.5 pt demibold face.
    f.setLetterSpacing(QFont::AbsoluteSpacing, 1.0);
    return f;
}

}  // namespace Theme

}  // namespace brimtone
