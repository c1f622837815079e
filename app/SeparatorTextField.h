#pragma once

#include <QLineEdit>

// A one-line field that takes Return and Tab as text: they go in as the symbols "↩" and
// "⇥" (KeysToSymbolsTransformer.h turns them back into the keys), instead of ending the
// edit or moving the focus. Main thread only.
class SeparatorTextField : public QLineEdit {
public:
    explicit SeparatorTextField(QWidget* parent = nullptr);

protected:
    bool event(QEvent* event) override;
};
