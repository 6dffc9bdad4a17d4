/*
 * Implements the grouped settings form. SettingsForm stacks SettingsSections in a vertical layout
 * in front of a trailing stretch. Each section is an optional header label, a PanelFrame of rows
 * and an optional wrapped footer. The addRow overloads all end in the single-widget one, which
 * puts a divider before every row but the first. The SettingsText helpers give labels and
 * checkboxes the shared fonts and colours.
 */
#include "Brimtone/Views/Settings/SettingsForm.hpp"

#include "Brimtone/Design/Controls.hpp"
#include "Brimtone/Design/Surfaces.hpp"
#include "Brimtone/Design/Theme.hpp"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace brimtone {

namespace {
// Gap between sections, horizontal inset of rows, headers and footers, and minimum row height, all
// in pixels.
constexpr int sectionSpacing = 18;
constexpr int rowPadding = 12;
constexpr int rowHeight = 34;
}  // namespace

namespace SettingsText {

QFont body() { return Theme::font(12); }
QFont footnote() { return Theme::font(10.5); }
QColor tertiary() { return Theme::primary(0.3); }

QCheckBox* checkbox(const QString& title) {
    auto* box = new QCheckBox(escapeMnemonics(title));
    box->setFont(body());
    return box;
}

// Changes only WindowText, the role a QLabel draws its text in, on a copy of the label's palette,
// so every other role keeps its colour.
void setColor(QLabel* label, const QColor& color) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* made = new QLabel(text, parent);
    made->setTextFormat(Qt::PlainText);
    made->setFont(font);
    setColor(made, color);
    return made;
}

}  // namespace SettingsText

SettingsSection::SettingsSection(const QString& header, const QString& footer, QWidget* parent)
    : QWidget(parent), panel_(new PanelFrame) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    // An empty header or footer adds no label, so a section without them is the panel alone.
    if (!header.isEmpty()) {
        auto* title = SettingsText::label(header, Theme::font(11.5, QFont::DemiBold), Theme::secondary(), this);
        title->setContentsMargins(rowPadding, 0, rowPadding, 0);
        layout->addWidget(title);
    }
    layout->addWidget(panel_);
    if (!footer.isEmpty()) {
        auto* text = SettingsText::label(footer, SettingsText::footnote(), Theme::secondary(), this);
        text->setWordWrap(true);
        text->setContentsMargins(rowPadding, 0, rowPadding, 0);
        layout->addWidget(text);
    }
}

void SettingsSection::addDivider() {
    // rows_ counts the rows added so far; the first row gets no divider and each later one gets a
    // hairline above it, so n rows get n - 1 dividers.
    if (rows_++ == 0) return;
    auto* line = new QFrame;
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, Theme::primary(0.08));
    line->setPalette(palette);
    // The line sits inside a padded widget, so it is inset from the panel's edges by rowPadding on
    // each side.
    auto* inset = new QWidget;
    auto* insetLayout = new QHBoxLayout(inset);
    insetLayout->setContentsMargins(rowPadding, 0, rowPadding, 0);
    insetLayout->addWidget(line);
    panel_->contentLayout()->addWidget(inset);
}

void SettingsSection::addRow(const QString& title, QWidget* trailing) {
    addRow(SettingsText::label(title, SettingsText::body(), Theme::primary()), trailing);
}

void SettingsSection::addRow(QWidget* leading, QWidget* trailing) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(rowPadding, 4, rowPadding, 4);
    layout->setSpacing(12);
    // Without a trailing widget, the leading one takes stretch 1 and spans the row. Otherwise a
    // stretch between the two pushes the trailing widget to the far edge.
    if (!trailing) {
        layout->addWidget(leading, 1, Qt::AlignVCenter);
    } else {
        layout->addWidget(leading, 0, Qt::AlignVCenter);
        layout->addStretch(1);
        layout->addWidget(trailing, 0, Qt::AlignVCenter);
    }
    row->setMinimumHeight(rowHeight);
    addRow(row);
}

void SettingsSection::addRow(QWidget* whole) {
    addDivider();
    // A larger minimum the caller has already set is kept; a smaller one is raised to rowHeight.
    whole->setMinimumHeight(std::max(whole->minimumHeight(), rowHeight));
    panel_->contentLayout()->addWidget(whole);
}

SettingsForm::SettingsForm(QWidget* parent) : QWidget(parent), layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(20, 20, 20, 20);
    layout_->setSpacing(sectionSpacing);
    // The stretch stays last: addSection inserts sections in front of it, so they stack from the
    // top and spare height gathers below them.
    layout_->addStretch(1);
}

SettingsForm* SettingsForm::filling(QWidget* page) {
    // Gives the page a margin-free layout that holds only the form, so the page is expected to
    // have no layout yet.
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* form = new SettingsForm;
    layout->addWidget(form);
    return form;
}

SettingsSection* SettingsForm::addSection(const QString& header, const QString& footer) {
    auto* section = new SettingsSection(header, footer, this);
    // count() - 1 is the stretch's index, so each new section goes just above it and after the
    // earlier sections.
    layout_->insertWidget(layout_->count() - 1, section);
    return section;
}

}  // namespace brimtone
