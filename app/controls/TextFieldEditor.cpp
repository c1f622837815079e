/*
 * Wraps a QTextEdit with an event filter for the editor's lifetime: the constructor saves the
 * read-only flag and palette, and the destructor restores them. beginEditing records the HTML and
 * applies the colours; endEditing, reached through focus loss, Return or a direct call, compares
 * the HTML and reports.
 */
#include "app/controls/TextFieldEditor.h"

#include <QKeyEvent>

TextFieldEditor::TextFieldEditor(QTextEdit* textField, QWidget* returnToView,
                                 std::function<void(bool)> onEndEditing)
    : textField_(textField), returnToView_(returnToView), onEndEditing_(std::move(onEndEditing)) {
    savedReadOnly_ = textField->isReadOnly();
    savedPalette_ = textField->palette();
    textField->setReadOnly(false);
    textField->installEventFilter(this);
}

TextFieldEditor::~TextFieldEditor() {
    if (!textField_) return;
    textField_->removeEventFilter(this);
    textField_->setReadOnly(savedReadOnly_);
    textField_->setPalette(savedPalette_);
}

void TextFieldEditor::beginEditing() {
    if (!textField_) return;
    editing_ = true;
    edited_ = false;
    textAtStart_ = textField_->toHtml();
    // Built from the saved palette, so colours from an earlier session don't carry over.
    QPalette palette = savedPalette_;
    if (linkColor_) palette.setColor(QPalette::Link, *linkColor_);
    if (cursorColor_) palette.setColor(QPalette::Text, *cursorColor_);
    if (selectedBackground_) palette.setColor(QPalette::Highlight, *selectedBackground_);
    if (selectedText_) palette.setColor(QPalette::HighlightedText, *selectedText_);
    textField_->setPalette(palette);
    QTextCursor cursor = textField_->textCursor();
    if (selectsAllInitially_)
        cursor.select(QTextCursor::Document);
    else
        cursor.movePosition(QTextCursor::Start);
    textField_->setTextCursor(cursor);
    textField_->setFocus(Qt::OtherFocusReason);
}

void TextFieldEditor::endEditing() {
    if (!editing_) return;
    editing_ = false;
    if (textField_) {
        // Compared as HTML, so a change of formatting alone also counts as an edit.
        edited_ = textField_->toHtml() != textAtStart_;
        textField_->setPalette(savedPalette_);
    }
    // The block is copied first because it may release this editor, which would destroy
    // onEndEditing_ while it runs.
    if (auto block = onEndEditing_) block(edited_);
}

bool TextFieldEditor::eventFilter(QObject* watched, QEvent* event) {
    if (watched != textField_) return false;
    if (event->type() == QEvent::FocusOut) {
        endEditing();
        // Returns false so the text view still handles its own focus loss.
        return false;
    }
    if (event->type() != QEvent::KeyPress) return false;
    const auto& key = static_cast<QKeyEvent&>(*event);
    switch (key.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (acceptsEnterKey_)
            textField_->insertPlainText("\n");
        else if (returnToView_)
            returnToView_->setFocus(Qt::OtherFocusReason);
        else
            endEditing();
        return true;
    case Qt::Key_Tab:
        textField_->insertPlainText("\t");
        return true;
    case Qt::Key_Escape:
        // Without returnToView, Escape is swallowed and editing goes on.
        if (returnToView_) returnToView_->setFocus(Qt::OtherFocusReason);
        return true;
    default:
        return false;
    }
}
