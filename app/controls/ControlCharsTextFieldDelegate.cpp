/*
 * Filters the field's key presses so that Return and Ctrl+Tab insert their symbols. It also
 * rewrites any text that changes so control characters show as symbols, keeping the cursor where
 * it was relative to the text.
 */
#include "app/controls/ControlCharsTextFieldDelegate.h"

#include "foundation/text/KeysToSymbolsTransformer.h"

#include <QKeyEvent>

ControlCharsTextFieldDelegate::ControlCharsTextFieldDelegate(QLineEdit* field)
    : QObject(field), field_(field) {
    field->installEventFilter(this);
    connect(field, &QLineEdit::textChanged, this, [this] { showKeysAsSymbols(); });
}

// Caught at the event, before the focus chain and the field's own handling see the key.
bool ControlCharsTextFieldDelegate::eventFilter(QObject* watched, QEvent* event) {
    if (watched != field_ || event->type() != QEvent::KeyPress) return false;
    const auto& key = static_cast<QKeyEvent&>(*event);
    // The keypad flag is dropped so that Enter on the keypad counts as Return with no modifier.
    const auto modifiers = key.modifiers() & ~Qt::KeypadModifier;
    const char* typed = nullptr;
    if (key.key() == Qt::Key_Tab && modifiers == Qt::ControlModifier)
        typed = "\t";
    else if ((key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) &&
             modifiers == Qt::NoModifier)
        typed = "\n";
    // Plain Tab, Shift+Tab and modified Returns pass through, so focus movement and the field's
    // own handling still work.
    if (!typed) return false;
    field_->insert(QString::fromStdString(KeysToSymbolsTransformer::transform(typed, true)));
    // Consumed, so the field never sees the Return and editing doesn't end.
    return true;
}

void ControlCharsTextFieldDelegate::showKeysAsSymbols() {
    const QString text = field_->text();
    const QString shown =
        QString::fromStdString(KeysToSymbolsTransformer::transform(text.toStdString(), true));
    // setText below emits textChanged again, and this early return ends that second call.
    if (shown == text) return;
    // The cursor moves by the change in length: with text of 4 units shown as 6, a cursor at 4
    // goes to 6.
    const int cursor = field_->cursorPosition() + int(shown.size() - text.size());
    field_->setText(shown);
    field_->setCursorPosition(cursor);
}
