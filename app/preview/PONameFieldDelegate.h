// Not used by the program yet: the clipping preview popover.
#pragma once

#include "model/ContextExtras.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

class PasteboardContents;
class QLineEdit;

// Edits a clipping's name in a line edit: the field shows the name (empty without one, also
// as its tooltip), and when editing ends the new name is saved ("Can't save contents name";
// an empty field removes the name). `onEditedName` learns whether the name changed. A
// clipping deleted meanwhile is left alone.
class PONameFieldDelegate : public QObject {
public:
    using OnEditedName = std::function<void(bool changed)>;

    PONameFieldDelegate(QLineEdit& nameField, std::shared_ptr<PasteboardContents> contents,
                        OnEditedName onEditedName);

    // Saves a changed name; answers whether it changed.
    bool saveNameFieldChangesIfAny();
    void controlTextDidEndEditing();

private:
    QPointer<QLineEdit> nameField_;
    std::shared_ptr<PasteboardContents> contents_;
    OnEditedName onEditedName_;
};
