/*
 * Lists the store's applications that have no trash date, each with a checkbox for its blacklisted
 * flag. applications_ runs parallel to the list's rows, index for index, and every path that adds
 * or removes a row changes both. Ticking a box writes the flag and saves the store. Store changes
 * arrive through follow, and reloadData rebuilds the list when the program shows the editor.
 * showing_ is raised while code edits rows, so the itemChanged signals those edits fire are not
 * written back.
 */
#include "app/preferences/AppBlacklistEditor.h"

#include "app/preferences/EditorButtons.h"
#include "platform/store/FetchRequest.h"

#include <QInputDialog>
#include <QShowEvent>
#include <QVBoxLayout>
#include <algorithm>

using platform::store::FetchRequest;
using platform::store::key;

AppBlacklistEditor::AppBlacklistEditor(std::shared_ptr<platform::store::Context> context,
                                       QWidget* parent)
    : QWidget(parent), context_(std::move(context)), list_(new QListWidget(this)) {
    setObjectName("applicationBlacklist");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(list_);
    // The remove button does nothing and is hidden just below.
    QHBoxLayout* buttons = addRemoveButtons(
        this, [this] { askForApplication(); }, [] {});
    // Applications stay in the store with their clippings: "−" has nothing to do here.
    buttons->itemAt(1)->widget()->hide();
    layout->addLayout(buttons);
    // showing_ filters out the signals fired by setText and setCheckState calls made from code.
    connect(list_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        if (!showing_) setBlacklisted(*item);
    }); // The observer goes with this editor (the token is a member), on the main thread.
    changes_ = context_->addObjectsDidChangeObserver(
        [this](const platform::store::ObjectChanges& changes) { follow(changes); });
}

void AppBlacklistEditor::follow(const platform::store::ObjectChanges& changes) {
    showing_ = true;
    // Rows are found by pointer identity in a linear scan; -1 means the object is not listed.
    const auto rowOf = [this](const std::shared_ptr<platform::store::ManagedObject>& object) {
        const auto found = std::find_if(applications_.begin(), applications_.end(),
                                        [&](const auto& listed) { return listed == object; });
        return found == applications_.end() ? -1 : int(found - applications_.begin());
    };
    const auto removeRow = [this](int row) {
        // takeItem only detaches the item, so it is deleted here. Erasing the same index keeps
        // applications_ aligned with the rows.
        delete list_->takeItem(row);
        applications_.erase(applications_.begin() + row);
    };
    // Deleted objects of any type arrive here; only listed ones have a row.
    for (const auto& object : changes.deleted)
        if (const int row = rowOf(object); row >= 0) removeRow(row);
    for (const auto& object : changes.updated) {
        auto application = std::dynamic_pointer_cast<PasteboardContentsApp>(object);
        if (!application) continue;
        const int row = rowOf(object);
        // An update that moved a listed application to the trash removes its row.
        if (row >= 0 && application->trashDate()) {
            removeRow(row);
        } else if (row >= 0) {
            QListWidgetItem* item = list_->item(row);
            item->setText(titleOf(*application));
            item->setCheckState(application->blacklisted() ? Qt::Checked : Qt::Unchecked);
        } else if (!application->trashDate()) {
            // Appended at the end, not at its name's place; reloadData restores the order.
            appendRow(application); // back from the trash
        }
    }
    for (const auto& object : changes.inserted) {
        auto application = std::dynamic_pointer_cast<PasteboardContentsApp>(object);
        // The rowOf check keeps an application from being listed twice, whichever of this code and
        // addApplication lists it first.
        if (application && !application->trashDate() && rowOf(object) < 0) appendRow(application);
    }
    showing_ = false;
}

QString AppBlacklistEditor::titleOf(PasteboardContentsApp& application) {
    const std::optional<std::string> bundleID = application.bundleID();
    QString title = QString::fromStdString(application.name());
    // For example, the name Text Editor with identifier org.gnome.TextEditor gives "Text Editor
    // (org.gnome.TextEditor)". An application whose name is its identifier shows the name alone.
    if (bundleID && *bundleID != application.name())
        title += QString(" (%1)").arg(QString::fromStdString(*bundleID));
    return title;
}

void AppBlacklistEditor::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Shown by the program (its tab chosen, the window opened), not a window restored by
    // the window manager: the user may be working in the list.
    if (!event->spontaneous()) reloadData();
}

void AppBlacklistEditor::reloadData() {
    showing_ = true;
    list_->clear();
    applications_.clear();
    for (const auto& application : context_->fetch<PasteboardContentsApp>(
             FetchRequest::forEntity(PasteboardContentsApp::entityName)
                 .where(key("trashDate").isNil())
                 .sortedBy("name")))
        appendRow(application);
    showing_ = false;
}

void AppBlacklistEditor::appendRow(const std::shared_ptr<PasteboardContentsApp>& application) {
    auto* item = new QListWidgetItem(titleOf(*application), list_);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(application->blacklisted() ? Qt::Checked : Qt::Unchecked);
    applications_.push_back(application);
}

void AppBlacklistEditor::setBlacklisted(QListWidgetItem& item) {
    const int row = list_->row(&item);
    // An item that is not in the list, or that lies past the vector's end, changes nothing.
    if (row < 0 || static_cast<std::size_t>(row) >= applications_.size()) return;
    applications_[static_cast<std::size_t>(row)]->setBlacklisted(item.checkState() == Qt::Checked);
    // The store is saved at each tick; a failure is reported with this message.
    saveOrError(*context_, "Can't save the application blacklist");
}

void AppBlacklistEditor::addApplication(const std::string& identifier) {
    // Empty input adds nothing, including input that askForApplication trimmed down to nothing.
    if (identifier.empty()) return;
    // An application the store knows by that identifier, whatever its name.
    auto application = PasteboardContentsApp::applicationWithBundleID(identifier, *context_);
    if (!application)
        application =
            PasteboardContentsApp::findOrCreateWithName(identifier, identifier, *context_);
    // Neither found nor created: nothing is changed or saved.
    if (!application) return;
    application->setBlacklisted(true);
    saveOrError(*context_, "Can't save the application blacklist");
    // The rows stay where they are: a new application goes last, a listed one is ticked.
    showing_ = true;
    auto listed = std::find(applications_.begin(), applications_.end(), application);
    if (listed == applications_.end()) {
        appendRow(application);
        listed = applications_.end() - 1;
    }
    QListWidgetItem* row = list_->item(static_cast<int>(listed - applications_.begin()));
    row->setCheckState(Qt::Checked);
    showing_ = false;
    // Scrolled to after the flag is lowered, so a new last row comes into view.
    list_->scrollToItem(row);
}

void AppBlacklistEditor::askForApplication() {
    bool ok = false;
    const QString identifier = QInputDialog::getText(
        this, "Blacklist an Application",
        "The application's identifier (its desktop entry, such as org.gnome.TextEditor, or "
        "its window class):",
        QLineEdit::Normal, {}, &ok);
    // Cancel leaves ok false and adds nothing; blanks around the text are trimmed.
    if (ok) addApplication(identifier.trimmed().toStdString());
}
