#pragma once

#include <QLineEdit>

// The one-line field of the separator put between clippings pasted together: Return types
// "↩" and Ctrl+Tab "⇥" (ControlCharsTextFieldDelegate.h; KeysToSymbolsTransformer.h turns
// them back into the keys), and Tab moves on to the next control. Main thread only.
class SeparatorTextField : public QLineEdit {
public:
    explicit SeparatorTextField(QWidget* parent = nullptr);
};
