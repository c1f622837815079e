/*
 * Turns the line edit's editing-finished signal and its gaining focus into the optional end and
 * begin callbacks.
 */
#include "foundation/widgets/EditableTextField.h"

EditableTextField::EditableTextField(QWidget* parent) : QLineEdit(parent) {
    connect(this, &QLineEdit::editingFinished, this, [this] {
        if (onEndEditing_) onEndEditing_();
    });
}

void EditableTextField::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    if (hasFocus() && onBeginEditing_) onBeginEditing_();
}
