/*
 * Holds test-set running applications, the index of the frontmost one and a
 * scheme-to-desktop-entry map, and logs every URL opened.
 */
#include "platform/desktop/fake/FakeWorkspace.h"

namespace platform {

void FakeWorkspace::setRunningApplications(std::vector<RunningApplication> applications) {
    running_ = std::move(applications);
    // A front index past the new list is dropped; otherwise it is kept even if another application
    // now sits there. For example, front 2 with a new two-entry list is cleared.
    if (front_ && *front_ >= running_.size()) front_.reset();
}

void FakeWorkspace::bringToFront(std::size_t index) {
    front_ = index < running_.size() ? std::optional(index) : std::nullopt;
}

void FakeWorkspace::setApplicationForURLScheme(const std::string& scheme,
                                               std::string desktopEntryID) {
    schemes_[scheme] = std::move(desktopEntryID);
}

std::optional<RunningApplication> FakeWorkspace::frontmostApplication() {
    if (!front_) return std::nullopt;
    // Both setters keep front_ below running_.size(), so the index stays within the list.
    return running_[*front_];
}

bool FakeWorkspace::openURL(const URL& url) {
    // Every URL is recorded and reported as opened.
    openedURLs_.push_back(url);
    return true;
}

std::optional<std::string> FakeWorkspace::applicationForURLScheme(const std::string& scheme) {
    const auto found = schemes_.find(scheme);
    if (found == schemes_.end()) return std::nullopt;
    return found->second;
}

} // namespace platform
