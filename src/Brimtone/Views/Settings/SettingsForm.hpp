#pragma once
// The grouped form every settings tab is built of: sections stacked down the
// page, each an optional header, a rounded panel of rows divided by hairlines
// and an optional footer of small secondary text. A row holds its title at the
// leading edge and its control at the trailing edge.

#include <QColor>
#include <QFont>
#include <QWidget>

class QCheckBox;
class QLabel;
class QVBoxLayout;

namespace brimtone {

class PanelFrame;

class SettingsSection : public QWidget {
    Q_OBJECT
public:
    SettingsSection(const QString& header, const QString& footer, QWidget* parent = nullptr);

    // A row: `title` (or the widget `leading`) at the leading edge, `trailing`
    // (may be null) at the trailing edge.
    void addRow(const QString& title, QWidget* trailing);
    void addRow(QWidget* leading, QWidget* trailing);
    // A row that one widget fills.
    void addRow(QWidget* whole);

private:
    void addDivider();

    PanelFrame* panel_;
    int rows_ = 0;
};

class SettingsForm : public QWidget {
    Q_OBJECT
public:
    explicit SettingsForm(QWidget* parent = nullptr);
    // A form filling `page`, a tab's content.
    static SettingsForm* filling(QWidget* page);
    // A new section at the foot of the form.
    SettingsSection* addSection(const QString& header = {}, const QString& footer = {});

private:
    QVBoxLayout* layout_;
};

namespace SettingsText {
QFont body();      // row titles and controls
QFont footnote();  // footers and second lines
QColor tertiary();
QCheckBox* checkbox(const QString& title);
// A plain-text label (outside text is never read as markup).
QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr);
void setColor(QLabel* label, const QColor& color);
}  // namespace SettingsText

}  // namespace brimtone
