// Not used by the program yet: a display-list chooser, with the display-list controller.
#pragma once

#include "app/controls/PopUpButtonController.h"
#include "capture/display_lists/PODisplayList.h"

#include <QIcon>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class PODisplayListController;
class PasteboardContentsListController;

// A pop-up button controller whose buttons choose a display list. Closed, a button shows the
// list chosen first (or `titleWhenNoneChosen`); opening it fills the menu afresh with the
// top items, the given display lists and the favourites list of each of the user's lists,
// and keeps the chosen one selected. Choosing an item runs `didSelectDisplayList` with its
// list (nullptr for a top item).
//
//     PODLPopUpButtonController chooser(dlController, "No list");
//     chooser.setInitiallySelectedDisplayList([&] { return dlController->allList(); });
//     chooser.setDisplayLists({dlController->allList(), dlController->trashList()});
//     chooser.setDidSelectDisplayList([](const auto& list) { show(list); });
//     chooser.registerPopUpButton(button);
class PODLPopUpButtonController final : public PopUpButtonController {
public:
    using DisplayList = std::shared_ptr<PODisplayList>;
    // A command at the top of the menu; it has no list.
    struct MenuItem {
        QString title;
        QIcon icon;
    };

    PODLPopUpButtonController(std::shared_ptr<PODisplayListController> dlController,
                              QString titleWhenNoneChosen);

    void setInitiallySelectedDisplayList(std::function<DisplayList()> block) {
        initiallySelectedDisplayList_ = std::move(block);
    }
    void setTopMenuItems(std::vector<MenuItem> items) { topMenuItems_ = std::move(items); }
    void setDisplayLists(std::vector<DisplayList> lists) { displayLists_ = std::move(lists); }
    // Not owned; outlives the controller.
    void setListController(PasteboardContentsListController* controller) {
        listController_ = controller;
    }
    void setDidSelectDisplayList(std::function<void(const DisplayList&)> block) {
        didSelectDisplayList_ = std::move(block);
    }
    const QString& titleWhenNoneChosen() const { return titleWhenNoneChosen_; }

    // The list of the button's item at `index`; nullptr for a top item or none.
    static DisplayList displayListOfItem(const PopUpButton& button, int index);

    void initPopUpButton(PopUpButton& button);
    void willOpenButtonMenu(PopUpButton& button);
    void addDisplayList(const DisplayList& list, PopUpButton& button);

private:
    std::shared_ptr<PODisplayListController> dlController_;
    QString titleWhenNoneChosen_;
    std::function<DisplayList()> initiallySelectedDisplayList_;
    std::vector<MenuItem> topMenuItems_;
    std::vector<DisplayList> displayLists_;
    PasteboardContentsListController* listController_ = nullptr;
    std::function<void(const DisplayList&)> didSelectDisplayList_;
};
