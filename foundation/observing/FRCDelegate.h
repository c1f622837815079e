// Not used by the program yet: fetched-results lists of the interface (recent objects, display
// lists).
#pragma once

#include "foundation/observing/FRCObserver.h"
#include "foundation/observing/IndexPath.h"
#include "platform/store/FetchedResultsController.h"

#include <any>
#include <cstddef>
#include <memory>
#include <optional>

// Relays the changes of a fetched list as the four notifications of FRCObserver.h, posted
// on the default center with the delegate as sender, so that any number of observers hear
// one controller. Index paths are (0, row): the lists have one section.
//
//     auto delegate = std::make_shared<FRCDelegate>();
//     controller->setDelegate(delegate.get());
//     auto observer = FRCObserver<platform::store::FetchedResultsController*,
//                                 std::shared_ptr<platform::store::ManagedObject>,
//                                 std::any>::create(delegate.get());
//
// A store controller posts itself as "controller" and its objects as "anObject"
// (FetchedResultsController* and std::shared_ptr<ManagedObject>). Any other list may stand
// as the controller through the post functions, with its own types, as the recents list
// does.
class FRCDelegate : public platform::store::FetchedResultsController::Delegate {
public:
    using Controller = platform::store::FetchedResultsController;

    void controllerWillChangeContent(Controller& controller) override;
    void controllerDidChangeObject(Controller& controller,
                                   const std::shared_ptr<platform::store::ManagedObject>& object,
                                   std::optional<std::size_t> index, Controller::ChangeType type,
                                   std::optional<std::size_t> newIndex) override;
    void controllerDidChangeContent(Controller& controller) override;

    void postWillChangeContent(std::any controller) const;
    // `type`: 1 insert, 2 delete, 3 move, 4 update.
    void postDidChangeObject(std::any controller, std::any object,
                             const std::optional<IndexPath>& indexPath, std::size_t type,
                             const std::optional<IndexPath>& newIndexPath) const;
    void postDidChangeSection(std::any controller, std::any sectionInfo, std::size_t sectionIndex,
                              std::size_t type) const;
    void postDidChangeContent(std::any controller) const;
};
