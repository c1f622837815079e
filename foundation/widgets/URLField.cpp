/*
 * A frameless read-only line edit that owns its clickable-address enabler.
 */
#include "foundation/widgets/URLField.h"

URLField::URLField(QWidget* parent)
    : QLineEdit(parent), URLFieldEnabler_(std::make_unique<URLFieldEnabler>(this)) {
    setReadOnly(true);
    setFrame(false);
}
