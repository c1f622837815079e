// Not used by the program yet: the clipping preview popover and the shortcut rows of the settings.
#pragma once

#include <QColor>
#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QTextEdit>
#include <functional>
#include <optional>

// Edits a text view in place, for as long as the editor lives: it makes the view editable,
// and when editing ends (the focus leaves) runs `onEndEditing` with whether the text changed.
// Tab types a tab, Return a line break when `acceptsEnterKey` (else it ends editing), and
// Escape hands the focus to `returnToView`.
//
//     editor_ = std::make_unique<TextFieldEditor>(titleView, table, [this](bool edited) {
//         if (edited) rename(titleView->toPlainText());
//         editor_.reset();   // deleted later; see below
//     });
//     editor_->setSelectsAllInitially(true);
//     editor_->beginEditing();
//
// Colours set before beginEditing apply while editing: links, the cursor (drawn in the text
// colour by Qt) and selected text. Releasing the editor gives the view back its palette,
// editability and event handling. Main thread only.
class TextFieldEditor : public QObject {
public:
    TextFieldEditor(QTextEdit* textField, QWidget* returnToView,
                    std::function<void(bool edited)> onEndEditing);
    ~TextFieldEditor() override;

    bool selectsAllInitially() const { return selectsAllInitially_; }
    void setSelectsAllInitially(bool selects) { selectsAllInitially_ = selects; }
    bool acceptsEnterKey() const { return acceptsEnterKey_; }
    void setAcceptsEnterKey(bool accepts) { acceptsEnterKey_ = accepts; }
    bool edited() const { return edited_; }
    void setLinkColor(QColor color) { linkColor_ = color; }
    void setCursorColor(QColor color) { cursorColor_ = color; }
    // Background and text colour of selected text.
    void setSelectedTextColors(QColor background, QColor text) {
        selectedBackground_ = background;
        selectedText_ = text;
    }
    QTextEdit* textField() const { return textField_; }

    // Applies the colours, places the cursor or selects everything, and takes the focus.
    void beginEditing();
    // Gives the colours back and reports; runs at most once per beginEditing.
    void endEditing();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QTextEdit> textField_;
    QPointer<QWidget> returnToView_;
    std::function<void(bool)> onEndEditing_;
    bool selectsAllInitially_ = false;
    bool acceptsEnterKey_ = false;
    bool edited_ = false;
    bool editing_ = false;
    bool savedReadOnly_ = false;
    QPalette savedPalette_;
    std::optional<QColor> linkColor_, cursorColor_, selectedBackground_, selectedText_;
    QString textAtStart_;
};
