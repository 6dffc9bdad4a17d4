/*
 * Works out whether a widget is a text field and acts on the field it resolves to: the line edit
 * itself, the line inside an editable combo box or a spin box, or else a rich or plain text box.
 * textFieldState, editTextField and watchSelection all try these kinds in the same order, so a
 * widget counts as a text field in each of them or in none.
 */
#include "Brimtone/Commands/TextFields.hpp"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace brimtone {

namespace {
// The const_cast lets a const widget yield a writable line edit. A combo box that is not editable
// yields null and so counts as no text field. A spin box's line is looked for only among its
// direct children.
QLineEdit* lineOf(const QWidget* widget) {
    if (auto* line = qobject_cast<QLineEdit*>(const_cast<QWidget*>(widget))) return line;
    if (auto* combo = qobject_cast<const QComboBox*>(widget)) return combo->isEditable() ? combo->lineEdit() : nullptr;
    if (auto* spin = qobject_cast<const QAbstractSpinBox*>(widget))
        return spin->findChild<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly);
    return nullptr;
}

// Returns true for any non-null box even when a read-only box makes it do nothing. The caller
// relies on this to stop at the first kind that matches. Unlike the line path, cut here does not
// check for a selection first.
template <typename Box>
bool editBox(Box* box, CommandId id) {
    if (!box) return false;
    const bool editable = !box->isReadOnly();
    if (id == CommandId::cut && editable) box->cut();
    if (id == CommandId::copy) box->copy();
    if (id == CommandId::paste && editable) box->paste();
    return true;
}
}  // namespace

TextFieldState textFieldState(const QWidget* widget) {
    // Any echo mode other than Normal, including password and no-echo, reports no selection.
    if (const QLineEdit* line = lineOf(widget))
        // A password field gives nothing out, as its own keys do not.
        return {true, line->hasSelectedText() && line->echoMode() == QLineEdit::Normal, !line->isReadOnly()};
    if (auto* text = qobject_cast<const QTextEdit*>(widget))
        return {true, text->textCursor().hasSelection(), !text->isReadOnly()};
    if (auto* plain = qobject_cast<const QPlainTextEdit*>(widget))
        return {true, plain->textCursor().hasSelection(), !plain->isReadOnly()};
    return {};
}

bool editTextField(QWidget* widget, CommandId id) {
    if (QLineEdit* line = lineOf(widget)) {
        // A password's cut would delete what it cannot copy.
        const TextFieldState state = textFieldState(widget);
        // Cut needs a selection the field may give out, and the field must be editable.
        if (id == CommandId::cut && state.selected && state.editable) line->cut();
        if (id == CommandId::copy) line->copy();
        if (id == CommandId::paste && state.editable) line->paste();
        return true;
    }
    // The two box kinds are tried in turn; a null cast returns false, so the second is reached
    // only when the widget is not a QTextEdit.
    return editBox(qobject_cast<QTextEdit*>(widget), id) || editBox(qobject_cast<QPlainTextEdit*>(widget), id);
}

// The returned connection lets the caller drop the watch when the focus moves. The default
// connection is invalid and marks no text field.
QMetaObject::Connection watchSelection(QWidget* widget, QObject* context, std::function<void()> changed) {
    if (QLineEdit* line = lineOf(widget)) return QObject::connect(line, &QLineEdit::selectionChanged, context, changed);
    if (auto* text = qobject_cast<QTextEdit*>(widget))
        return QObject::connect(text, &QTextEdit::selectionChanged, context, changed);
    if (auto* plain = qobject_cast<QPlainTextEdit*>(widget))
        return QObject::connect(plain, &QPlainTextEdit::selectionChanged, context, changed);
    return {};
}

}  // namespace brimtone
