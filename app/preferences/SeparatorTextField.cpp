/*
 * A line edit handed to a ControlCharsTextFieldDelegate when constructed.
 */
#include "app/preferences/SeparatorTextField.h"

#include "app/controls/ControlCharsTextFieldDelegate.h"

SeparatorTextField::SeparatorTextField(QWidget* parent) : QLineEdit(parent) {
    new ControlCharsTextFieldDelegate(this);
}
