/*
 * Fakes global hot keys. Each registration lives in entries_ under an ID that grows by one,
 * holding its masked combination, its press and release blocks, and whether its key is down. press
 * and release look up the combination and run the matching block at once; isDown turns a repeated
 * press or an unmatched release into a no-op. heldElsewhere_ lists combinations another program
 * owns, which registerHotKey refuses. suspended_ hides every registration from press and release
 * without removing any.
 */
#include "platform/desktop/fake/FakeHotKeys.h"

#include "platform/base/ErrorInfo.h"
#include "platform/desktop/KeyCodes.h"

namespace platform {

FakeHotKeys::Combination FakeHotKeys::combination(std::uint16_t keyCode, std::uint32_t modifiers) {
    // Bits outside significantModifiers are dropped, so two calls that differ only in those bits
    // collide on registration and match on press.
    return {keyCode, modifiers & HotKeys::significantModifiers};
}

void FakeHotKeys::holdElsewhere(std::uint16_t keyCode, std::uint32_t modifiers) {
    heldElsewhere_.insert(combination(keyCode, modifiers));
}

void FakeHotKeys::releaseElsewhere(std::uint16_t keyCode, std::uint32_t modifiers) {
    heldElsewhere_.erase(combination(keyCode, modifiers));
}

FakeHotKeys::Entry* FakeHotKeys::find(std::uint16_t keyCode, std::uint32_t modifiers) {
    // A linear scan; at most one entry can match, because registerHotKey rejects a combination
    // already present.
    for (auto& [id, entry] : entries_)
        if (entry.combination == combination(keyCode, modifiers)) return &entry;
    return nullptr;
}

const FakeHotKeys::Entry* FakeHotKeys::find(std::uint16_t keyCode, std::uint32_t modifiers) const {
    // Reuses the non-const lookup and only hands the entry back as const.
    return const_cast<FakeHotKeys*>(this)->find(keyCode, modifiers);
}

bool FakeHotKeys::press(std::uint16_t keyCode, std::uint32_t modifiers) {
    // While suspended, every registration looks absent: the press reports false and no block runs.
    Entry* entry = suspended_ ? nullptr : find(keyCode, modifiers);
    if (!entry) return false;
    // Already down means the key is repeating, which is reported as handled without running
    // onPress again.
    if (entry->isDown) return true;
    entry->isDown = true;
    // A copy: the block may unregister its own hot key.
    if (auto onPress = entry->onPress) onPress();
    return true;
}

bool FakeHotKeys::release(std::uint16_t keyCode, std::uint32_t modifiers) {
    Entry* entry = suspended_ ? nullptr : find(keyCode, modifiers);
    if (!entry) return false;
    // A release without a matching press is handled but runs nothing.
    if (!entry->isDown) return true;
    entry->isDown = false;
    // Copied for the same reason as onPress: the block may unregister its own entry.
    if (auto onRelease = entry->onRelease) onRelease();
    return true;
}

std::vector<FakeHotKeys::Registration> FakeHotKeys::registrations() const {
    std::vector<Registration> all;
    // entries_ is ordered by ID and IDs only grow, so the oldest registration comes first.
    for (const auto& [id, entry] : entries_)
        all.push_back({id, entry.combination.first, entry.combination.second});
    return all;
}

bool FakeHotKeys::isRegistered(std::uint16_t keyCode, std::uint32_t modifiers) const {
    return find(keyCode, modifiers) != nullptr;
}

std::optional<HotKeys::ID> FakeHotKeys::registerHotKey(std::uint16_t keyCode,
                                                       std::uint32_t modifiers,
                                                       std::function<void()> onPress,
                                                       std::function<void()> onRelease,
                                                       ErrorInfo* error) {
    // Checked before duplicates, so a combination that is both held elsewhere and registered
    // reports takenByAnotherClient.
    if (heldElsewhere_.contains(combination(keyCode, modifiers))) {
        ErrorInfo::set(error, errorDomain, takenByAnotherClient,
                       "Another program uses this shortcut");
        return std::nullopt;
    }
    if (find(keyCode, modifiers)) {
        ErrorInfo::set(error, errorDomain, alreadyRegistered, "The shortcut is already in use");
        return std::nullopt;
    }
    // Only successful registrations advance the counter; rejected attempts use no ID.
    const ID id = nextID_++;
    entries_[id] = {combination(keyCode, modifiers), std::move(onPress), std::move(onRelease)};
    return id;
}

void FakeHotKeys::unregisterHotKey(ID id) {
    // Unknown IDs are ignored.
    entries_.erase(id);
}

} // namespace platform
