#pragma once

#include "foundation/widgets/ValueControl.h"

class KeyboardShortcutView;
#include <QTableWidget>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// An editable table whose value is a dictionary keyed by the first column (an application
// identifier, usually), for binding to a dictionary setting. Each further column shows one
// field of an entry: the entry itself (a table of numbers by application), or a value at a
// path inside the entry's dictionary ("KeyCodes" → "Paste"). Fields the table doesn't show
// are kept as they were, so editing one field loses nothing else of a record.
//
//     auto* delays = new KeyedRecordsTable("Application", {{"Delay (s)", {}, Kind::number}});
//
// The user adds a row with "+" (it joins the value once its key is typed), edits cells in
// place, and removes the selected rows with "−". A number cell that holds no number removes
// its field. A keys cell is a shortcut field (KeyboardShortcutView.h): a click records the
// keys pressed, which it shows by name ("Ctrl+Shift+V") and stores as the list of key codes
// to press, modifiers first; its clear button, or Delete, removes the field. Main thread only.
class KeyedRecordsTable : public QWidget, public ValueControl {
public:
    enum class Kind { text, number, boolean, keys };
    struct Column {
        std::string title;
        // Into the entry's dictionary; empty for the entry itself.
        std::vector<std::string> path;
        Kind kind = Kind::text;
    };

    KeyedRecordsTable(const std::string& keyTitle, std::vector<Column> columns,
                      QWidget* parent = nullptr);
    ~KeyedRecordsTable() override;

    QTableWidget* table() const { return table_; }
    void addRow();
    void removeSelectedRows();

    platform::Value controlValue() const override;
    void setControlValue(const platform::Value& value) override;

    // The shortcut field of a keys cell; null for other cells.
    KeyboardShortcutView* keysField(int row, int column) const;

private:
    class KeysRecording;

    platform::Value cellValue(int row, int column) const;
    void showCell(int row, int column, const platform::Value& value);
    void showKeys(int row, int column, const platform::Value& keyCodes);
    // After a recording in the field: its keys (nothing: unchanged) become the cell's value.
    void keysRecorded(KeyboardShortcutView* field, const std::optional<platform::Value>& keyCodes);

    std::vector<Column> columns_;
    QTableWidget* table_;
    // Each row's entry as it was shown, under the fields the user edits.
    std::vector<platform::Value> shownEntries_;
    bool showing_ = false;
    // The delegate of every keys field.
    std::shared_ptr<KeysRecording> keysRecording_;
};
