#pragma once
// Cut, Copy and Paste from the Edit menu on the text field that has the
// keys: a line (also the one of a spin box or an editable combo box) or a
// text box. They do what the field's own keys and context menu do.

#include "Brimtone/Commands/CommandTable.hpp"

#include <QMetaObject>

#include <functional>

class QObject;
class QWidget;

namespace brimtone {

struct TextFieldState {
    bool focused = false;   // the widget is a text field
    bool selected = false;  // it holds selected text it may give out
    bool editable = false;
};

TextFieldState textFieldState(const QWidget* widget);

// Cuts, copies or pastes in `widget` as far as the field allows; false,
// with nothing done, when it is no text field.
bool editTextField(QWidget* widget, CommandId id);

// Calls `changed` whenever the selection in the text field `widget` changes,
// while `context` lives; an empty connection when it is no text field.
QMetaObject::Connection watchSelection(QWidget* widget, QObject* context, std::function<void()> changed);

}  // namespace brimtone
