/*
 * Keeps a pasteboard's contents in this process as lazy items, each type paired with a provider
 * that runs on every read, and tracks whether this program or a played other application owns
 * them. This program writes with clearContents(), which takes ownership and starts a new write,
 * then writeObjects(); the other application replaces everything at once. Both sides read through
 * pasteboardItems() and types(), which apply the concealed rule and the read limits.
 */
#include "platform/desktop/InMemoryPasteboard.h"

#include "platform/text/UniformTypes.h"

#include <algorithm>
#include <unistd.h>

namespace platform {
namespace {

// The items as lazy ones whose providers hand out copies of the data they hold.
std::vector<InMemoryPasteboard::LazyItem> lazyItemsOf(const std::vector<PasteboardItem>& items) {
    std::vector<InMemoryPasteboard::LazyItem> lazyItems;
    for (const auto& item : items) {
        InMemoryPasteboard::LazyItem& lazy = lazyItems.emplace_back();
        // Each provider captures its own copy of the item's data for that type, and every read
        // hands out a further copy.
        for (const auto& type : item.types())
            lazy.emplace_back(type, [data = *item.dataForType(type)] { return data; });
    }
    return lazyItems;
}

} // namespace

InMemoryPasteboard::InMemoryPasteboard(std::string name) : name_(std::move(name)) {}

bool InMemoryPasteboard::othersConcealed() const {
    // This program's own contents are never hidden from it; only another application's concealed
    // contents shrink to the marker.
    if (ownedByUs_) return false;
    return std::any_of(items_.begin(), items_.end(), [](const LazyItem& item) {
        return std::any_of(item.begin(), item.end(),
                           [](const auto& entry) { return entry.first == kUTTypeConcealed; });
    });
}

std::vector<std::string> InMemoryPasteboard::types(ErrorInfo*) {
    if (othersConcealed()) return {std::string(kUTTypeConcealed)};
    std::vector<std::string> types;
    // Lists each type once, in the order first seen: items with text and html, then text alone,
    // give text, html.
    for (const auto& item : items_)
        for (const auto& [type, provider] : item)
            if (std::find(types.begin(), types.end(), type) == types.end()) types.push_back(type);
    return types;
}

std::vector<PasteboardItem> InMemoryPasteboard::pasteboardItems(ErrorInfo* error) {
    std::vector<PasteboardItem> items;
    if (othersConcealed()) {
        // One empty item carrying only the concealed type, so no provider runs and no data is
        // read.
        items.emplace_back().setDataForType(Data(), std::string(kUTTypeConcealed));
        return items;
    }
    // The size limit is on the sum over all items read so far: with a limit of 100, items of 60
    // and 50 bytes stop at the second, which is dropped whole with any types already added to it,
    // and the first comes back with tooLarge.
    std::uint64_t total = 0;
    for (const auto& lazy : items_) {
        // Items past the count limit are left out without an error.
        if (items.size() == readItemLimit()) break;
        PasteboardItem& item = items.emplace_back();
        for (const auto& [type, provider] : lazy) {
            Data data = provider();
            total += data.size();
            if (total > readSizeLimit()) {
                ErrorInfo::set(error, errorDomain, tooLarge,
                               "The pasteboard holds more than " + std::to_string(readSizeLimit()) +
                                   " bytes");
                items.pop_back();
                return items;
            }
            item.setDataForType(std::move(data), type);
        }
    }
    return items;
}

std::int64_t InMemoryPasteboard::clearContents() {
    // A refused clear keeps the contents and the change count but gives up ownership, so the
    // writeObjects() that follows fails with notOwner.
    if (refusesWrites_) {
        ownedByUs_ = false;
        return changeCount_;
    }
    items_.clear();
    ownedByUs_ = true;
    requestsByOthers_ = 0;
    questionsOfOthers_ = 0;
    // A new write number makes a primary selection offered from the earlier contents stop counting
    // as this program's current one.
    ++writes_;
    return ++changeCount_;
}

bool InMemoryPasteboard::writeObjects(const std::vector<PasteboardItem>& items, ErrorInfo* error) {
    if (!ownedByUs_ || refusesWrites_) {
        ErrorInfo::set(error, errorDomain, notOwner,
                       "Can't write to the pasteboard '" + name_ + "': it wasn't cleared first");
        return false;
    }
    // Writes after one clear append, so two writeObjects() calls leave the items of both.
    for (auto& lazy : lazyItemsOf(items))
        items_.push_back(std::move(lazy));
    return true;
}

std::optional<std::int64_t> InMemoryPasteboard::ownerProcessIdentifier() {
    if (ownedByUs_) return std::int64_t(getpid());
    return otherOwner_;
}

std::optional<std::int64_t> InMemoryPasteboard::ownerIdentifier() {
    // This program's own contents have one owner, as its window on a desktop would be.
    if (ownedByUs_) return 0;
    return otherOwnerIdentifier_;
}

std::optional<std::uint64_t> InMemoryPasteboard::ownContentsRequestCount() {
    if (!ownedByUs_) return std::nullopt;
    return requestsByOthers_;
}

bool InMemoryPasteboard::offerAsPrimarySelectionToo() {
    if (!ownedByUs_ || refusesWrites_) return false;
    // The selection is a snapshot read now, through the limits and providers; later writes don't
    // reach it until it is offered again.
    primary_ = pasteboardItems();
    primaryWrite_ = writes_;
    return true;
}

std::vector<PasteboardItem> InMemoryPasteboard::readPrimarySelectionAsAnotherApplication() {
    // Counts only while the selection still holds this program's current write: a later
    // clearContents() changes writes_, and another application's selection sets primaryWrite_ to
    // 0.
    if (primaryWrite_ != 0 && primaryWrite_ == writes_ && ownedByUs_ && !primary_.empty()) {
        ++questionsOfOthers_;
        ++requestsByOthers_;
    }
    return primary_;
}

void InMemoryPasteboard::selectAsAnotherApplication(const std::vector<PasteboardItem>& items) {
    primary_ = items;
    primaryWrite_ = 0;
}

std::optional<std::uint64_t> InMemoryPasteboard::ownContentsQuestionCount() {
    if (!ownedByUs_) return std::nullopt;
    return questionsOfOthers_;
}

std::vector<PasteboardItem> InMemoryPasteboard::readAsAnotherApplication(ErrorInfo* error) {
    if (ownedByUs_) {
        // Any read is a question; it is a request of data only when there are items to hand out.
        ++questionsOfOthers_;
        if (!items_.empty()) ++requestsByOthers_;
    }
    return pasteboardItems(error);
}

std::vector<std::string> InMemoryPasteboard::typesAsAnotherApplication(ErrorInfo* error) {
    if (ownedByUs_) ++questionsOfOthers_;
    return types(error);
}

void InMemoryPasteboard::writeAsAnotherApplication(std::vector<LazyItem> items,
                                                   std::optional<std::int64_t> processIdentifier,
                                                   std::optional<std::int64_t> ownerIdentifier) {
    items_ = std::move(items);
    ownedByUs_ = false;
    otherOwner_ = processIdentifier;
    otherOwnerIdentifier_ = ownerIdentifier;
    ++changeCount_;
    announceChange();
}

void InMemoryPasteboard::writeAsAnotherApplication(const std::vector<PasteboardItem>& items,
                                                   std::optional<std::int64_t> processIdentifier,
                                                   std::optional<std::int64_t> ownerIdentifier) {
    writeAsAnotherApplication(lazyItemsOf(items), processIdentifier, ownerIdentifier);
}

} // namespace platform
