#pragma once

#include "foundation/widgets/ValueControl.h"

#include <QListWidget>
#include <QWidget>

// An editable list of texts (application identifiers, content types) whose value is an
// array of strings, for binding to a list setting. The user adds a row with "+", edits a
// row in place, and removes the selected rows with "−"; empty rows are no part of the value.
// Main thread only.
class TextListEditor : public QWidget, public ValueControl {
public:
    explicit TextListEditor(QWidget* parent = nullptr);

    QListWidget* list() const { return list_; }
    // Adds an empty row and starts editing it.
    void addRow();
    void removeSelectedRows();

    platform::Value controlValue() const override;
    void setControlValue(const platform::Value& value) override;

private:
    QListWidget* list_;
    bool showing_ = false;
};
