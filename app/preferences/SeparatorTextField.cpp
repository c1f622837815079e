#include "app/preferences/SeparatorTextField.h"

#include "app/preferences/ControlCharsTextFieldDelegate.h"

SeparatorTextField::SeparatorTextField(QWidget* parent) : QLineEdit(parent) {
    new ControlCharsTextFieldDelegate(this);
}
