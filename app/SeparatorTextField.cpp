/*
 * Constructs the line edit and attaches a ControlCharsTextFieldDelegate made with it.
 */
#include "app/SeparatorTextField.h"

#include "app/ControlCharsTextFieldDelegate.h"

SeparatorTextField::SeparatorTextField(QWidget* parent) : QLineEdit(parent) {
    new ControlCharsTextFieldDelegate(this);
}
