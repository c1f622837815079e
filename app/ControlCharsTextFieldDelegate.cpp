/*
 * Makes a line edit accept tab and return as text. An event filter turns those key presses into
 * their symbols before they can move focus or end editing, and every text change, such as a paste,
 * also gets its control characters replaced by symbols.
 */
#include "app/ControlCharsTextFieldDelegate.h"

#include "foundation/KeysToSymbolsTransformer.h"

#include <QKeyEvent>

ControlCharsTextFieldDelegate::ControlCharsTextFieldDelegate(QLineEdit* field)
    : QObject(field), field_(field) {
    field->installEventFilter(this);
    connect(field, &QLineEdit::textChanged, this, [this] { showKeysAsSymbols(); });
}

// Tab must be caught before the focus chain sees it, so at the event and not the key press.
bool ControlCharsTextFieldDelegate::eventFilter(QObject* watched, QEvent* event) {
    if (watched != field_ || event->type() != QEvent::KeyPress) return false;
    const auto& key = static_cast<QKeyEvent&>(*event);
    const char* typed = nullptr;
    if (key.key() == Qt::Key_Tab)
        typed = "\t";
    else if (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter)
        typed = "\n";
    if (!typed) return false;
    field_->insert(QString::fromStdString(KeysToSymbolsTransformer::transform(typed, true)));
    return true;
}

void ControlCharsTextFieldDelegate::showKeysAsSymbols() {
    const QString text = field_->text();
    const QString shown =
        QString::fromStdString(KeysToSymbolsTransformer::transform(text.toStdString(), true));
    // This also ends the loop that setText below starts by emitting textChanged again.
    if (shown == text) return;
    // The cursor moves by the change in length, so it stays after the same text.
    const int cursor = field_->cursorPosition() + int(shown.size() - text.size());
    field_->setText(shown);
    field_->setCursorPosition(cursor);
}
