/*
 * Runs the shared Workspace contract on FakeWorkspace. The harness plays the part of launching
 * applications: it keeps its own list of running ones and hands the whole list to the fake after
 * each new launch. Bringing a window to the front passes its index straight on to the fake.
 */
#include "platform/desktop/fake/FakeWorkspace.h"

#include "tests/platform/desktop/contract/WorkspaceContract.h"

#include <gtest/gtest.h>

namespace {

// The fake knows applications, not windows: a second window of a running application
// adds nothing.
struct WorkspaceHarness {
    std::shared_ptr<platform::FakeWorkspace> made = std::make_shared<platform::FakeWorkspace>();
    std::vector<platform::RunningApplication> running;

    bool available() const { return true; }
    std::string problem() const { return {}; }
    std::shared_ptr<platform::Workspace> workspace() { return made; }
    // A launch equal to one already in the list returns that entry's index and changes nothing, so
    // the index also serves as the window number that bringToFront takes; launching class "a" with
    // pid 7 twice returns 0 both times.
    std::size_t launch(const std::string& windowClass, std::int64_t pid) {
        const platform::RunningApplication application{windowClass, windowClass, {}, pid};
        auto found = std::find(running.begin(), running.end(), application);
        if (found != running.end()) return std::size_t(found - running.begin());
        running.push_back(application);
        made->setRunningApplications(running);
        return running.size() - 1;
    }
    void bringToFront(std::size_t window) { made->bringToFront(window); }
};

} // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Fake, WorkspaceContract, WorkspaceHarness);
