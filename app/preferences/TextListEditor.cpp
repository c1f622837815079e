/*
 * An editable list with add and remove buttons whose value is the trimmed, non-empty row texts as
 * an array of strings. Removals and user edits report userChanged; rows filled by setControlValue
 * do not, because showing_ is set while they are added.
 */
#include "app/preferences/TextListEditor.h"

#include "app/preferences/EditorButtons.h"

#include <QVBoxLayout>

TextListEditor::TextListEditor(QWidget* parent) : QWidget(parent), list_(new QListWidget(this)) {
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(list_);
    layout->addLayout(addRemoveButtons(
        this, [this] { addRow(); }, [this] { removeSelectedRows(); }));
    connect(list_, &QListWidget::itemChanged, this, [this] {
        // itemChanged also fires while setControlValue fills the list, so showing_ keeps that from
        // counting as a user edit.
        if (!showing_) userChanged();
    });
}

void TextListEditor::addRow() {
    auto* item = new QListWidgetItem(list_);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    list_->setCurrentItem(item);
    list_->editItem(item);
}

void TextListEditor::removeSelectedRows() {
    const QList<QListWidgetItem*> selected = list_->selectedItems();
    // An empty selection changes nothing, so nothing is reported.
    if (selected.isEmpty()) return;
    for (QListWidgetItem* item : selected)
        delete item;
    userChanged();
}

platform::Value TextListEditor::controlValue() const {
    platform::Value::Array texts;
    for (int row = 0; row < list_->count(); ++row) {
        const QString text = list_->item(row)->text().trimmed();
        // A row of "  a " gives "a"; a blank row gives nothing.
        if (!text.isEmpty()) texts.emplace_back(text.toStdString());
    }
    return texts;
}

void TextListEditor::setControlValue(const platform::Value& value) {
    showing_ = true;
    list_->clear();
    // A value that is not an array leaves the list empty, and elements that are not strings are
    // skipped.
    if (value.isArray())
        for (const platform::Value& text : value.asArray())
            if (text.isString()) {
                auto* item = new QListWidgetItem(QString::fromStdString(text.asString()), list_);
                item->setFlags(item->flags() | Qt::ItemIsEditable);
            }
    showing_ = false;
}
