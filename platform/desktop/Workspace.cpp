/*
 * Backs Workspace::shared() with a SharedService slot whose default, NoWorkspace, reports no
 * applications and no scheme handler.
 */
#include "platform/desktop/Workspace.h"

#include "platform/base/OpenURL.h"
#include "platform/desktop/SharedService.h"

namespace platform {
namespace {

class NoWorkspace final : public Workspace {
public:
    std::optional<RunningApplication> frontmostApplication() override { return std::nullopt; }
    std::vector<RunningApplication> runningApplications() override { return {}; }
    // Addresses still open without a workspace service: the request goes to openURLWithDesktop and
    // its result is returned.
    bool openURL(const URL& url) override { return openURLWithDesktop(url); }
    std::optional<std::string> applicationForURLScheme(const std::string&) override {
        return std::nullopt;
    }
};

using Shared = SharedService<Workspace, NoWorkspace>;

} // namespace

std::shared_ptr<Workspace> Workspace::shared() {
    return Shared::get();
}

void Workspace::setShared(std::shared_ptr<Workspace> workspace) {
    Shared::set(std::move(workspace));
}

} // namespace platform
