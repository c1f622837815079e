// Not used by the program yet: display lists in the interface, with the display-list controller.
#pragma once

#include "capture/display_lists/PODisplayList.h"

// The display list of one user list of clippings: its live entries. Its ID is the list's
// localID; its title and icon are the list's name and icon, and setting them renames the
// list (or changes its icon) and saves.
class POFavoritesDisplayList : public PODisplayList {
public:
    static std::shared_ptr<POFavoritesDisplayList>
    create(std::shared_ptr<PasteboardContentsList> list);

    std::shared_ptr<PasteboardContentsList> list() override { return list_; }
    std::optional<platform::store::Predicate> fullListFetchPredicate() override {
        return predicate_;
    }
    std::string displayListID() override { return list_->localID(); }
    platform::Image icon() override { return list_->icon(); }
    void setIcon(const platform::Image& icon) override;
    std::string title() override { return list_->name(); }
    void setTitle(const std::string& title) override;

private:
    explicit POFavoritesDisplayList(std::shared_ptr<PasteboardContentsList> list);
    void saveList();

    std::shared_ptr<PasteboardContentsList> list_;
    platform::store::Predicate predicate_;
};
