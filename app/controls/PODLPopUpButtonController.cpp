/*
 * Adapts the pop-up button controller's hooks to display lists. Each item carries its list as item
 * data, so a button's choice can be read back from its current index. Closed, a button holds one
 * item. Opening rebuilds the whole menu and reselects the list chosen before, and closing reports
 * the current item's list.
 */
#include "app/controls/PODLPopUpButtonController.h"

#include "capture/display_lists/PODisplayListController.h"
#include "capture/display_lists/POFavoritesDisplayList.h"
#include "model/PasteboardContentsListController.h"
#include "platform/image/QtImage.h"

#include <QPixmap>
#include <QVariant>

PODLPopUpButtonController::PODLPopUpButtonController(
    std::shared_ptr<PODisplayListController> dlController, QString titleWhenNoneChosen)
    : dlController_(std::move(dlController)), titleWhenNoneChosen_(std::move(titleWhenNoneChosen)) {
    setInitPopUpButton([this](PopUpButton& button) { initPopUpButton(button); });
    setWillOpenButtonMenu([this](PopUpButton& button) { willOpenButtonMenu(button); });
    setDidCloseButtonMenu([this](PopUpButton& button) {
        if (didSelectDisplayList_)
            didSelectDisplayList_(displayListOfItem(button, button.currentIndex()));
    });
}

PODLPopUpButtonController::DisplayList
PODLPopUpButtonController::displayListOfItem(const PopUpButton& button, int index) {
    if (index < 0 || index >= button.count()) return nullptr;
    // A top item's data is an empty QVariant, so value() gives a null pointer.
    return button.itemData(index).value<DisplayList>();
}

void PODLPopUpButtonController::initPopUpButton(PopUpButton& button) {
    button.clear();
    addDisplayList(initiallySelectedDisplayList_ ? initiallySelectedDisplayList_() : nullptr,
                   button);
    // The closed button holds only this one item, at index 0.
    button.setCurrentIndex(0);
}

void PODLPopUpButtonController::willOpenButtonMenu(PopUpButton& button) {
    // Read before clear(), which drops the item data the choice is found from.
    const DisplayList chosen = displayListOfItem(button, button.currentIndex());
    button.clear();
    // Items go in fixed order: top items, the given lists, then a favourites list for each list in
    // the list controller's arranged order. A list without favourites adds nothing.
    for (const MenuItem& item : topMenuItems_)
        button.addItem(item.icon, item.title);
    for (const DisplayList& list : displayLists_)
        addDisplayList(list, button);
    if (listController_ && dlController_)
        for (const auto& list : listController_->arrangedObjects())
            if (auto favorites = dlController_->favoritesList(list))
                addDisplayList(favorites, button);
    for (int index = 0; index < button.count(); ++index)
        if (chosen && displayListOfItem(button, index) == chosen) button.setCurrentIndex(index);
}

void PODLPopUpButtonController::addDisplayList(const DisplayList& list, PopUpButton& button) {
    const std::string title = list ? list->title() : std::string();
    QIcon icon;
    if (list) {
        const QImage image = platform::QtImage::qImage(list->icon());
        if (!image.isNull()) icon = QIcon(QPixmap::fromImage(image));
    }
    // A null list, or a list with an empty title, shows titleWhenNoneChosen. An icon is set only
    // when the list's image converts to a non-null QImage.
    button.addItem(icon, title.empty() ? titleWhenNoneChosen_ : QString::fromStdString(title),
                   QVariant::fromValue(list));
}
