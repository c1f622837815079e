#pragma once

#include "model/ContextExtras.h"
#include "model/PasteboardContentsApp.h"
#include "platform/base/ObserverToken.h"
#include "platform/store/Context.h"

#include <QListWidget>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

// The application blacklist: the applications clippings came from, each with a box that,
// ticked, keeps the recorder from recording what is copied in it (the stored applications'
// `blacklisted` flag, saved at once). "+" adds an application that copied nothing yet, by
// its identifier (desktop-entry id or window class, as the desktop names it), ticked.
//
//     auto* blacklist = new AppBlacklistEditor(db->mainMOC(), group);
//
// The list is read anew, sorted by name, each time the program shows the editor (its tab
// chosen, the window opened); meanwhile it follows the store (an application that copies
// for the first time joins at the end, a flag changed elsewhere shows, a removed
// application leaves) and rows never move under the user's pointer: a tick changes only
// its row, and an added application joins at the end.
// Main thread only, with the main context of the clipping store.
class AppBlacklistEditor : public QWidget {
public:
    AppBlacklistEditor(std::shared_ptr<platform::store::Context> context,
                       QWidget* parent = nullptr);

    QListWidget* list() const { return list_; }

    // Shows the stored applications anew, by name.
    void reloadData();
    // Blacklists the application of the identifier, made when the store has none.
    void addApplication(const std::string& identifier);
    // Asks for an identifier, then adds it.
    void askForApplication();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void setBlacklisted(QListWidgetItem& item);
    void appendRow(const std::shared_ptr<PasteboardContentsApp>& application);
    // Brings the rows up to the store's changes, keeping their order.
    void follow(const platform::store::ObjectChanges& changes);
    static QString titleOf(PasteboardContentsApp& application);

    std::shared_ptr<platform::store::Context> context_;
    QListWidget* list_;
    // The application of each row.
    std::vector<std::shared_ptr<PasteboardContentsApp>> applications_;
    bool showing_ = false;
    platform::ObserverToken changes_;
};
