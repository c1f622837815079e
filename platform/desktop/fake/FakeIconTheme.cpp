/*
 * Serves test-supplied icon bytes from a map of name to size to bytes, picking the stored size
 * closest to the one asked. A mutex guards the map and the count of iconData calls.
 */
#include "platform/desktop/fake/FakeIconTheme.h"

#include <cstdlib>

namespace platform {

void FakeIconTheme::addIcon(const std::string& name, int size, Data bytes) {
    std::lock_guard lock(mutex_);
    icons_[name][size] = std::move(bytes);
}

std::optional<Data> FakeIconTheme::iconData(const std::string& name, int size) {
    std::lock_guard lock(mutex_);
    // Counted even when the name is unknown.
    ++questions_;
    const auto found = icons_.find(name);
    if (found == icons_.end() || found->second.empty()) return std::nullopt;
    const Data* nearest = nullptr;
    int distance = 0;
    for (const auto& [made, bytes] : found->second)
        if (!nearest || std::abs(made - size) < distance) {
            nearest = &bytes;
            distance = std::abs(made - size);
        }
    return *nearest;
}

int FakeIconTheme::questionCount() const {
    std::lock_guard lock(mutex_);
    return questions_;
}

} // namespace platform
