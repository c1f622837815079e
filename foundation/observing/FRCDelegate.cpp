/*
 * Turns FetchedResultsController delegate callbacks into default-center notifications. Each
 * controller callback forwards to the matching post function, which packs its arguments into user
 * info under fixed keys and posts with this delegate as sender. The controller goes in by address,
 * so observers read it as a FetchedResultsController*. Row indexes become single-section paths,
 * and absent rows are left out of the user info rather than stored as empty values.
 */
#include "foundation/observing/FRCDelegate.h"

#include "platform/base/NotificationCenter.h"

namespace {

// Maps a row to IndexPath::entry(row, 0), and a missing row to nullopt, so postDidChangeObject
// leaves that key out.
std::optional<IndexPath> pathOf(std::optional<std::size_t> row) {
    if (!row) return std::nullopt;
    return IndexPath::entry(*row, 0);
}

} // namespace

void FRCDelegate::controllerWillChangeContent(Controller& controller) {
    postWillChangeContent(&controller);
}

void FRCDelegate::controllerDidChangeObject(
    Controller& controller, const std::shared_ptr<platform::store::ManagedObject>& object,
    std::optional<std::size_t> index, Controller::ChangeType type,
    std::optional<std::size_t> newIndex) {
    // The change type is passed as its numeric value, which observers read back as a std::size_t
    // under "type".
    postDidChangeObject(&controller, object, pathOf(index), std::size_t(type), pathOf(newIndex));
}

void FRCDelegate::controllerDidChangeContent(Controller& controller) {
    postDidChangeContent(&controller);
}

void FRCDelegate::postWillChangeContent(std::any controller) const {
    platform::NotificationCenter::defaultCenter().post(FRCWillChangeContent, this,
                                                       {{"controller", std::move(controller)}});
}

void FRCDelegate::postDidChangeObject(std::any controller, std::any object,
                                      const std::optional<IndexPath>& indexPath, std::size_t type,
                                      const std::optional<IndexPath>& newIndexPath) const {
    platform::UserInfo info{
        {"controller", std::move(controller)}, {"anObject", std::move(object)}, {"type", type}};
    // Keys are set only when a path exists, so FRCObserver's readPath reports nullopt for an
    // absent one.
    if (indexPath) info["indexPath"] = *indexPath;
    if (newIndexPath) info["newIndexPath"] = *newIndexPath;
    platform::NotificationCenter::defaultCenter().post(FRCDidChangeObject, this, info);
}

void FRCDelegate::postDidChangeSection(std::any controller, std::any sectionInfo,
                                       std::size_t sectionIndex, std::size_t type) const {
    platform::NotificationCenter::defaultCenter().post(FRCDidChangeSection, this,
                                                       {{"controller", std::move(controller)},
                                                        {"sectionInfo", std::move(sectionInfo)},
                                                        {"sectionIndex", sectionIndex},
                                                        {"type", type}});
}

void FRCDelegate::postDidChangeContent(std::any controller) const {
    platform::NotificationCenter::defaultCenter().post(FRCDidChangeContent, this,
                                                       {{"controller", std::move(controller)}});
}
