#include "app/SeparatorTextField.h"

#include <QKeyEvent>

SeparatorTextField::SeparatorTextField(QWidget* parent) : QLineEdit(parent) {}

bool SeparatorTextField::event(QEvent* event) {
    // Before QWidget's own handling, which would move the focus on Tab.
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        if (plain && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            insert("\u21a9");
            return true;
        }
        if (plain && key->key() == Qt::Key_Tab) {
            insert("\u21e5");
            return true;
        }
    }
    return QLineEdit::event(event);
}
