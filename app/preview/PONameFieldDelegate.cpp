/*
 * Binds a line edit to a clipping's name. The constructor fills the field and its tooltip and
 * hooks editingFinished. controlTextDidEndEditing then runs saveNameFieldChangesIfAny, which
 * compares the text with the name, stores it and saves it, and tells the callback whether anything
 * changed.
 */
#include "app/preview/PONameFieldDelegate.h"

#include "model/ContextExtras.h"
#include "model/PasteboardContents.h"

#include <QLineEdit>

PONameFieldDelegate::PONameFieldDelegate(QLineEdit& nameField,
                                         std::shared_ptr<PasteboardContents> contents,
                                         OnEditedName onEditedName)
    : QObject(&nameField), nameField_(&nameField), contents_(std::move(contents)),
      onEditedName_(std::move(onEditedName)) {
    const QString name = QString::fromStdString(contents_->name().value_or(""));
    nameField.setText(name);
    nameField.setToolTip(name);
    connect(&nameField, &QLineEdit::editingFinished, this,
            &PONameFieldDelegate::controlTextDidEndEditing);
}

bool PONameFieldDelegate::saveNameFieldChangesIfAny() {
    if (!nameField_ || !contents_->isValid()) return false;
    const std::string text = nameField_->text().toStdString();
    std::optional<std::string> name;
    // An empty field becomes no name at all, so a cleared field compares equal to a clipping that
    // never had a name.
    if (!text.empty()) name = text;
    if (name == contents_->name()) return false;
    contents_->setName(name);
    nameField_->setToolTip(nameField_->text());
    // Without a context the new name is only set in memory, yet the call still answers true.
    if (auto* context = contents_->context()) saveOrError(*context, "Can't save contents name");
    return true;
}

void PONameFieldDelegate::controlTextDidEndEditing() {
    if (!contents_->isValid()) return;
    const bool changed = saveNameFieldChangesIfAny();
    if (onEditedName_) onEditedName_(changed);
}
