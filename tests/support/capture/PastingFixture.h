#pragma once

// The desktop a paste meets, on fakes and virtual time: fake keys, workspace and alerts, a
// scratch root outside any sandbox, and no key press remembered from an earlier test.

#include "capture/pasting/PasteHelper.h"
#include "capture/pasting/Sandbox.h"
#include "platform/desktop/fake/FakeAlerts.h"
#include "platform/desktop/fake/FakeKeyEvents.h"
#include "platform/desktop/fake/FakeWorkspace.h"
#include "tests/capture/CaptureTestSupport.h"
#include "tests/support/ScratchFolder.h"

#include <cstdint>
#include <memory>
#include <string>

class PastingFixture : public CaptureTest {
protected:
    static constexpr const char* editorID = "org.gnome.TextEditor";

    void SetUp() override {
        CaptureTest::SetUp();
        platform::KeyEvents::setShared(keys);
        platform::Workspace::setShared(workspace);
        platform::Alerts::setShared(alerts);
        setSandboxRootFolder(plainRoot.path());
        forgetLastKeyPress();
    }
    void TearDown() override {
        setSandboxRootFolder("/");
        platform::Alerts::setShared(nullptr);
        platform::Workspace::setShared(nullptr);
        platform::KeyEvents::setShared(nullptr);
        CaptureTest::TearDown();
    }

    // The one running application, in front.
    void inFront(const std::string& bundleID) {
        workspace->setRunningApplications({{bundleID, bundleID, {}, 0}});
        workspace->bringToFront(0);
    }
    std::size_t keyDowns(std::uint16_t key) const {
        std::size_t count = 0;
        for (const auto& event : keys->events())
            if (event.keyDown && event.keyCode == key) ++count;
        return count;
    }

    std::shared_ptr<platform::FakeKeyEvents> keys = std::make_shared<platform::FakeKeyEvents>();
    std::shared_ptr<platform::FakeWorkspace> workspace =
        std::make_shared<platform::FakeWorkspace>();
    std::shared_ptr<platform::FakeAlerts> alerts = std::make_shared<platform::FakeAlerts>();
    ScratchFolder plainRoot;
};
