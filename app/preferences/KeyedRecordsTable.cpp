/*
 * Edits a dictionary setting as a Qt table. Column 0 holds each entry's key, and every further
 * column shows one field of the entry, found by that column's path. setControlValue rebuilds the
 * rows and remembers each row's entry in shownEntries_, which must stay index-aligned with the
 * table's rows. controlValue lays the cells over those remembered entries, so fields without a
 * column survive an edit. The showing_ flag is raised while the code fills cells itself, so
 * itemChanged reaches userChanged only for the user's edits; keys cells carry a shortcut field
 * whose shared delegate hands each finished or cleared recording to keysRecorded.
 */
#include "app/preferences/KeyedRecordsTable.h"

#include "app/preferences/EditorButtons.h"
#include "app/shortcuts_ui/KeyboardShortcutView.h"
#include "foundation/widgets/ControlValueBinder.h"
#include "platform/desktop/KeyCodes.h"
#include "shortcuts/KeyboardEvents.h"
#include "shortcuts/KeyboardShortcut.h"
#include "shortcuts/KeyboardShortcutViewDelegate.h"
#include "shortcuts/ShortcutRecording.h"

#include <QHeaderView>
#include <QVBoxLayout>
#include <cmath>
#include <set>

namespace {

using platform::Value;

// Follows the path one key at a time through nested dictionaries. An empty path answers the entry
// itself, and a step into a non-dictionary or a missing key answers null. For {"KeyCodes":
// {"Paste": [..]}} and the path KeyCodes → Paste it answers the list; for {"KeyCodes": 5} it
// answers null.
const Value* valueAtPath(const Value& entry, const std::vector<std::string>& path) {
    const Value* value = &entry;
    for (const std::string& key : path) {
        if (!value->isDictionary()) return nullptr;
        const auto& dictionary = value->asDictionary();
        const auto found = dictionary.find(key);
        if (found == dictionary.end()) return nullptr;
        value = &found->second;
    }
    return value;
}

// `entry` with the value at the path replaced; a null value removes the field.
Value withValueAtPath(const Value& entry, const std::vector<std::string>& path, std::size_t from,
                      const Value& value) {
    // Past the last key the new value takes the place of whatever was there, so a column with an
    // empty path replaces the whole entry.
    if (from == path.size()) return value;
    // A non-dictionary entry (a bare number, or the null entry of a new row) counts as empty, so
    // writing a path into it drops the old value.
    Value::Dictionary dictionary =
        entry.isDictionary() ? entry.asDictionary() : Value::Dictionary{};
    const auto found = dictionary.find(path[from]);
    const Value inner =
        withValueAtPath(found == dictionary.end() ? Value() : found->second, path, from + 1, value);
    // Empty dictionaries are pruned as well as nulls: removing the only key of {"KeyCodes":
    // {"Paste": [..]}} removes "KeyCodes" too, instead of leaving {"KeyCodes": {}}.
    if (inner.isNull() || (inner.isDictionary() && inner.asDictionary().empty()))
        dictionary.erase(path[from]);
    else
        dictionary[path[from]] = inner;
    return dictionary;
}

// Anything that is not a number shows as an empty cell, which cellValue reads back as null.
QString numberText(const Value& value) {
    if (value.isInteger()) return QString::number(value.asInteger());
    if (value.isDouble()) return QString::number(value.asDouble());
    return {};
}

// The key codes of a stored list; codes outside 0...65535 are left out.
std::vector<std::uint16_t> keyCodesOf(const Value& value) {
    // A non-array value, or a list with no valid integers, gives no codes, which showKeys shows as
    // an empty cell.
    std::vector<std::uint16_t> codes;
    if (value.isArray())
        for (const Value& code : value.asArray())
            if (code.isInteger() && code.asInteger() >= 0 && code.asInteger() <= 0xFFFF)
                codes.push_back(static_cast<std::uint16_t>(code.asInteger()));
    return codes;
}

// A recording as the keys to press: the modifiers' keys, then the key.
Value keyCodesOfRecording(const ShortcutRecording& recording) {
    // With no main key, null tells the delegate that the cell keeps its keys.
    if (recording.keyCode() == ShortcutRecording::noKeyCode) return {};
    Value::Array codes;
    namespace keycode = platform::keycode;
    // The modifiers are listed in this fixed order whatever order they were pressed in, so one
    // shortcut always gives the same list and compares equal to itself. With the primary and shift
    // flags set, the list is [primary, shift, key].
    for (std::uint16_t modifier : {keycode::primary, keycode::alt, keycode::shift, keycode::super})
        if (recording.modifierFlags() & eventFlagOfModifierKeyCode(modifier))
            codes.emplace_back(std::int64_t(modifier));
    codes.emplace_back(static_cast<std::int64_t>(recording.keyCode()));
    return codes;
}

} // namespace

// Hears every keys field of the table: a finished recording, or the clear button.
class KeyedRecordsTable::KeysRecording final : public KeyboardShortcutViewDelegate {
public:
    explicit KeysRecording(KeyedRecordsTable* table) : table_(table) {}

    // Every outcome answers true. A recording with no key is passed on as nullopt, which
    // keysRecorded treats as no change.
    bool shortcutRecordingDidEnd(const ShortcutRecording& recording,
                                 ShortcutInputView& view) override {
        if (KeyboardShortcutView* field = fieldOf(view)) {
            // Ended without a key (Escape, or modifiers alone): the cell keeps its keys.
            const Value keys = keyCodesOfRecording(recording);
            table_->keysRecorded(field, keys.isNull() ? std::nullopt : std::optional(keys));
        }
        return true;
    }
    void shortcutRecordingCleared(const ShortcutRecording&, ShortcutInputView& view) override {
        // The clear button passes a null value rather than nullopt, so the cell loses its keys and
        // the field is removed from the entry.
        if (KeyboardShortcutView* field = fieldOf(view)) table_->keysRecorded(field, Value());
    }

private:
    // Scans every descendant widget of the table for the field that owns this input view. It
    // answers null once that field's row is gone.
    KeyboardShortcutView* fieldOf(const ShortcutInputView& view) const {
        // (The field has no meta-object of its own: findChildren can't tell it from others.)
        for (auto* widget : table_->table_->findChildren<QWidget*>())
            if (auto* field = dynamic_cast<KeyboardShortcutView*>(widget);
                field && field->inputView().get() == &view)
                return field;
        return nullptr;
    }

    KeyedRecordsTable* table_; // owns this
};

// Column 0 is the key column, so the table has one column more than columns_. The shared delegate
// exists before any keys cell is made.
KeyedRecordsTable::KeyedRecordsTable(const std::string& keyTitle, std::vector<Column> columns,
                                     QWidget* parent)
    : QWidget(parent), columns_(std::move(columns)),
      table_(new QTableWidget(0, static_cast<int>(columns_.size()) + 1, this)),
      keysRecording_(std::make_shared<KeysRecording>(this)) {
    QStringList titles{QString::fromStdString(keyTitle)};
    for (const Column& column : columns_)
        titles << QString::fromStdString(column.title);
    table_->setHorizontalHeaderLabels(titles);
    table_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column <= static_cast<int>(columns_.size()); ++column)
        table_->horizontalHeader()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    // The minimum width grows with the columns: four columns give 160 + 400 = 560 pixels.
    table_->setMinimumWidth(160 + 100 * static_cast<int>(columns_.size()));
    table_->verticalHeader()->hide();
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(table_);
    layout->addLayout(addRemoveButtons(
        this, [this] { addRow(); }, [this] { removeSelectedRows(); }));
    // itemChanged also fires for items the code sets itself, so it reaches userChanged only while
    // showing_ is false.
    connect(table_, &QTableWidget::itemChanged, this, [this] {
        if (!showing_) userChanged();
    });
}

KeyedRecordsTable::~KeyedRecordsTable() = default;

void KeyedRecordsTable::addRow() {
    // Raised while the new row's items are created, so their itemChanged signals count as no
    // change.
    showing_ = true;
    const int row = table_->rowCount();
    table_->insertRow(row);
    // A null entry keeps shownEntries_ aligned with the new row.
    shownEntries_.emplace_back();
    table_->setItem(row, 0, new QTableWidgetItem());
    for (std::size_t column = 0; column < columns_.size(); ++column)
        showCell(row, static_cast<int>(column) + 1, Value());
    showing_ = false;
    // The key cell opens for typing. The row joins the value only once its key is typed, and the
    // itemChanged connection then reports it.
    table_->setCurrentCell(row, 0);
    table_->editItem(table_->item(row, 0));
}

void KeyedRecordsTable::removeSelectedRows() {
    // A set drops duplicate rows and sorts them, so rows are removed from the highest down and no
    // removal shifts a row still to be removed.
    std::set<int> rows;
    for (const QModelIndex& index : table_->selectionModel()->selectedRows())
        rows.insert(index.row());
    // With nothing selected, nothing changes and no change is reported.
    if (rows.empty()) return;
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
        table_->removeRow(*row);
        // The remembered entry goes with its row, which keeps both vectors aligned.
        shownEntries_.erase(shownEntries_.begin() + *row);
    }
    userChanged();
}

// Reads a field column (column ≥ 1, indexing columns_ at column − 1). A missing item or blank text
// reads as null, which removes the field from the entry.
Value KeyedRecordsTable::cellValue(int row, int column) const {
    const QTableWidgetItem* item = table_->item(row, column);
    if (!item) return {};
    const QString text = item->text().trimmed();
    switch (columns_[static_cast<std::size_t>(column) - 1].kind) {
    case Kind::text:
        return text.isEmpty() ? Value() : Value(text.toStdString());
    case Kind::number: {
        bool ok = false;
        const double number = text.toDouble(&ok);
        // Text that is not a finite number, such as "abc" or "inf", reads as null.
        if (!ok || !std::isfinite(number)) return {};
        // A whole number below the bound is stored as an integer: "3" and "3.0" both read as 3,
        // while "2.5" stays 2.5.
        if (number == std::floor(number) && std::fabs(number) < 1e15)
            return static_cast<std::int64_t>(number);
        return number;
    }
    case Kind::boolean:
        // A boolean cell always gives true or false, so unticking stores false rather than
        // removing the field.
        return item->checkState() == Qt::Checked;
    case Kind::keys: {
        Value::Array codes;
        // The codes come from the UserRole data that showKeys sets, not from the item's text,
        // which is only the shortcut's name.
        for (const QVariant& code : item->data(Qt::UserRole).toList())
            codes.emplace_back(std::int64_t(code.toInt()));
        return codes.empty() ? Value() : Value(codes);
    }
    }
    return {};
}

KeyboardShortcutView* KeyedRecordsTable::keysField(int row, int column) const {
    // Null for a cell without a widget, and also for a cell holding another kind of widget.
    return dynamic_cast<KeyboardShortcutView*>(table_->cellWidget(row, column));
}

void KeyedRecordsTable::showKeys(int row, int column, const Value& keyCodes) {
    // Invalid codes are dropped here, so the stored list and the shown name agree.
    const std::vector<std::uint16_t> codes = keyCodesOf(keyCodes);
    QVariantList stored;
    for (std::uint16_t code : codes)
        stored << int(code);
    const std::string name = codes.empty() ? "" : KeyboardShortcut::stringForMixedKeyCodes(codes);
    auto* item = new QTableWidgetItem(QString::fromStdString(name));
    // A fresh read-only item replaces the old one each time, so the user changes keys only through
    // the field.
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    item->setData(Qt::UserRole, stored);
    table_->setItem(row, column, item);

    KeyboardShortcutView* field = keysField(row, column);
    // The field is made once per cell and kept; later calls only update its text.
    if (!field) {
        field = new KeyboardShortcutView;
        field->setPlaceholder("Record keys");
        field->setShowsClearButton(true);
        field->setDelegate(keysRecording_);
        table_->setCellWidget(row, column, field);
    }
    field->setString(name);
}

void KeyedRecordsTable::keysRecorded(KeyboardShortcutView* field,
                                     const std::optional<Value>& keyCodes) {
    // Finds the cell of this field. A field that is no longer in the table is ignored.
    for (int row = 0; row < table_->rowCount(); ++row)
        for (int column = 1; column < table_->columnCount(); ++column)
            if (keysField(row, column) == field) {
                const Value before = cellValue(row, column);
                // nullopt keeps the cell's current value. The cell is still redrawn, so the field
                // shows the kept keys again.
                const Value after = keyCodes.value_or(before);
                // showKeys replaces the item, and the itemChanged that follows must not count as
                // an edit. userChanged is reported once, and only for a real change.
                showing_ = true;
                showKeys(row, column, after);
                showing_ = false;
                if (after != before) userChanged();
                return;
            }
}

void KeyedRecordsTable::showCell(int row, int column, const Value& value) {
    // Keys cells are drawn by showKeys, which keeps the field widget in place.
    if (columns_[static_cast<std::size_t>(column) - 1].kind == Kind::keys)
        return showKeys(row, column, value);
    // Each call makes a new item that replaces the cell's old one.
    auto* item = new QTableWidgetItem();
    switch (columns_[static_cast<std::size_t>(column) - 1].kind) {
    case Kind::text:
        // Only a string fills a text cell; any other stored value shows as empty.
        if (value.isString()) item->setText(QString::fromStdString(value.asString()));
        break;
    case Kind::number:
        item->setText(numberText(value));
        break;
    case Kind::boolean:
        item->setFlags((item->flags() | Qt::ItemIsUserCheckable) & ~Qt::ItemIsEditable);
        // Ticked when the value reads as a nonzero number; a missing or non-numeric value shows
        // unticked.
        item->setCheckState(ControlValueBinder::numberOf(value).value_or(0) != 0 ? Qt::Checked
                                                                                 : Qt::Unchecked);
        break;
    case Kind::keys:
        break;
    }
    table_->setItem(row, column, item);
}

Value KeyedRecordsTable::controlValue() const {
    // Each row's value starts from its remembered entry and takes each column's cell at that
    // column's path. For example, {"AppName": "X", "Other": 1} with the name cell edited to "Y"
    // becomes {"AppName": "Y", "Other": 1}.
    Value::Dictionary entries;
    for (int row = 0; row < table_->rowCount(); ++row) {
        const QTableWidgetItem* keyItem = table_->item(row, 0);
        const QString key = keyItem ? keyItem->text().trimmed() : QString();
        // Rows with a blank key, such as a just-added row, are left out.
        if (key.isEmpty()) continue;
        Value entry = shownEntries_[static_cast<std::size_t>(row)];
        for (std::size_t column = 0; column < columns_.size(); ++column)
            entry = withValueAtPath(entry, columns_[column].path, 0,
                                    cellValue(row, static_cast<int>(column) + 1));
        // A row whose key repeats an earlier row's key overwrites that row's entry. An entry left
        // null by an empty-path column is dropped, while one left as an empty dictionary stays.
        if (!entry.isNull()) entries[key.toStdString()] = entry;
    }
    return entries;
}

void KeyedRecordsTable::setControlValue(const Value& value) {
    // The value the table shows already (its own change coming back from the setting):
    // the rows, and a keys field that just reported, stay.
    if (value == controlValue()) return;
    // Raised so that the items created below do not report changes.
    showing_ = true;
    // Clearing the rows destroys their items and cell widgets, keys fields included; showKeys
    // makes new fields.
    table_->setRowCount(0);
    shownEntries_.clear();
    if (value.isDictionary()) {
        // One row per entry, in the dictionary's own order. A non-dictionary value leaves the
        // table empty.
        for (const auto& [key, entry] : value.asDictionary()) {
            const int row = table_->rowCount();
            table_->insertRow(row);
            shownEntries_.push_back(entry);
            table_->setItem(row, 0, new QTableWidgetItem(QString::fromStdString(key)));
            for (std::size_t column = 0; column < columns_.size(); ++column) {
                const Value* field = valueAtPath(entry, columns_[column].path);
                // A field missing from the entry shows as its column's empty cell.
                showCell(row, static_cast<int>(column) + 1, field ? *field : Value());
            }
        }
    }
    showing_ = false;
}
