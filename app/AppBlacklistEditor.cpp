/*
 * Lists the recorded applications that are not in the trash, sorted by name, as checkable rows
 * whose state is each application's blacklisted flag. Ticking or clearing a row writes that flag
 * and saves the store. The list is rebuilt from the store every time the widget is shown, and
 * again after an application is added through the add button's dialog. Row numbers index
 * applications_, and showing_ is set while rows are built so that their initial check states are
 * not written back as edits.
 */
#include "app/AppBlacklistEditor.h"

#include "app/EditorButtons.h"

#include <QInputDialog>
#include <QVBoxLayout>

using platform::store::FetchRequest;
using platform::store::key;

AppBlacklistEditor::AppBlacklistEditor(std::shared_ptr<platform::store::Context> context,
                                       QWidget* parent)
    : QWidget(parent), context_(std::move(context)), list_(new QListWidget(this)) {
    setObjectName("applicationBlacklist");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(list_);
    QHBoxLayout* buttons = addRemoveButtons(
        this, [this] { askForApplication(); }, [] {});
    // Applications stay in the store with their clippings: "−" has nothing to do here.
    buttons->itemAt(1)->widget()->hide();
    layout->addLayout(buttons);
    connect(list_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        // Item changes made by reloadData itself, such as setting the initial check state, are
        // ignored here.
        if (!showing_) setBlacklisted(*item);
    });
}

void AppBlacklistEditor::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    reloadData();
}

void AppBlacklistEditor::reloadData() {
    showing_ = true;
    list_->clear();
    applications_ = context_->fetch<PasteboardContentsApp>(
        FetchRequest::forEntity(PasteboardContentsApp::entityName)
            .where(key("trashDate").isNil())
            .sortedBy("name"));
    for (const auto& application : applications_) {
        const std::optional<std::string> bundleID = application->bundleID();
        QString title = QString::fromStdString(application->name());
        // The identifier is appended only when it differs from the name: name Notes with
        // identifier org.example.Notes shows as "Notes (org.example.Notes)".
        if (bundleID && *bundleID != application->name())
            title += QString(" (%1)").arg(QString::fromStdString(*bundleID));
        auto* item = new QListWidgetItem(title, list_);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(application->blacklisted() ? Qt::Checked : Qt::Unchecked);
    }
    showing_ = false;
}

void AppBlacklistEditor::setBlacklisted(QListWidgetItem& item) {
    const int row = list_->row(&item);
    // A row outside applications_ is ignored rather than indexed.
    if (row < 0 || static_cast<std::size_t>(row) >= applications_.size()) return;
    applications_[static_cast<std::size_t>(row)]->setBlacklisted(item.checkState() == Qt::Checked);
    saveOrError(*context_, "Can't save the application blacklist");
}

void AppBlacklistEditor::addApplication(const std::string& identifier) {
    if (identifier.empty()) return;
    auto application =
        PasteboardContentsApp::findOrCreateWithName(identifier, identifier, *context_);
    if (!application) return;
    application->setBlacklisted(true);
    saveOrError(*context_, "Can't save the application blacklist");
    // Rebuilt so that the added or found application shows, ticked.
    reloadData();
}

void AppBlacklistEditor::askForApplication() {
    bool ok = false;
    const QString identifier = QInputDialog::getText(
        this, "Blacklist an Application",
        "The application's identifier (its desktop entry, such as org.gnome.TextEditor, or "
        "its window class):",
        QLineEdit::Normal, {}, &ok);
    // Cancelling leaves ok false. Surrounding spaces are trimmed, and addApplication drops an
    // empty answer.
    if (ok) addApplication(identifier.trimmed().toStdString());
}
