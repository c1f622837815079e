#pragma once

#include "platform/desktop/Workspace.h"

#include <map>

namespace platform {

// A `Workspace` for tests: the test says which applications run and which is in front
// (by its place in the running list), which scheme opens with what, and reads back the
// addresses the code opened.
//
//     auto workspace = std::make_shared<platform::FakeWorkspace>();
//     workspace->setRunningApplications({editor, terminal});
//     workspace->bringToFront(1);   // the terminal
class FakeWorkspace final : public Workspace {
public:
    void setRunningApplications(std::vector<RunningApplication> applications);
    // The application at `index` of the running ones comes to the front; nothing comes to
    // the front for an index out of range.
    void bringToFront(std::size_t index);
    void setApplicationForURLScheme(const std::string& scheme, std::string desktopEntryID);
    // The addresses openURL() got, in order.
    const std::vector<URL>& openedURLs() const { return openedURLs_; }

    std::optional<RunningApplication> frontmostApplication() override;
    std::vector<RunningApplication> runningApplications() override { return running_; }
    bool openURL(const URL& url) override;
    std::optional<std::string> applicationForURLScheme(const std::string& scheme) override;

private:
    std::vector<RunningApplication> running_;
    std::optional<std::size_t> front_;
    std::map<std::string, std::string> schemes_;
    std::vector<URL> openedURLs_;
};

} // namespace platform
