#pragma once

// A capture test's world: the main run loop on virtual time, settings in memory and an
// in-memory general pasteboard that the test writes as other applications would.

#include "capture/clipboard/PasteboardClipboard.h"
#include "platform/base/ManualRunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/desktop/InMemoryPasteboard.h"

#include <gtest/gtest.h>

class CaptureTest : public testing::Test {
protected:
    void SetUp() override {
        platform::RunLoop::setMain(loop);
        platform::UserDefaults::setStandard(defaults);
    }
    void TearDown() override {
        platform::UserDefaults::setStandard(nullptr);
        platform::RunLoop::setMain(nullptr);
    }

    // Another application copies a text.
    void otherApplicationCopies(const std::string& text) {
        platform::PasteboardItem item;
        item.setDataForType(platform::Data::fromString(text), "public.utf8-plain-text");
        pasteboard->writeAsAnotherApplication(std::vector{item});
    }

    std::shared_ptr<platform::ManualRunLoop> loop = std::make_shared<platform::ManualRunLoop>();
    std::shared_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
    std::shared_ptr<platform::InMemoryPasteboard> pasteboard =
        std::make_shared<platform::InMemoryPasteboard>();
};

// The clipboard with the reading parts left out: what a test of polling and writing needs.
class PollingClipboard final : public OV::PasteboardClipboard {
public:
    using PasteboardClipboard::PasteboardClipboard;
    void availableDataTypes(std::set<std::type_index>&) override {}
    std::unique_ptr<OV::Clipping> readContents() override { return nullptr; }
    bool write(const OV::DataList& list) override { return writeList(list); }
};
