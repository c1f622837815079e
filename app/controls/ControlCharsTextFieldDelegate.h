#pragma once

#include <QLineEdit>
#include <QObject>
#include <QPointer>

// Lets a one-line field hold typed tabs and line breaks, shown as symbols
// (KeysToSymbolsTransformer.h): Return types "↩" instead of ending editing, and Ctrl+Tab
// types "⇥", while Tab and Shift+Tab still move the focus, so the keyboard can leave the
// field. Any text that comes in with such characters (a paste) shows them as symbols too.
// The field's owner turns the text back with the reverse transformation.
//
//     new ControlCharsTextFieldDelegate(separatorField);   // a child of the field
class ControlCharsTextFieldDelegate : public QObject {
public:
    explicit ControlCharsTextFieldDelegate(QLineEdit* field);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showKeysAsSymbols();

    QPointer<QLineEdit> field_;
};
