#pragma once

// A clipping store in a scratch folder, with its PODiskCache attached, a manual main loop
// (main-queue work runs when the test says) and recording alerts.

#include "model/ContextExtras.h"
#include "model/PODiskCache.h"
#include "model/PasteboardContents.h"
#include "model/PasteboardContentsItem.h"
#include "model/PasteboardContentsItemsWrapper.h"
#include "model/PasteboardContentsList.h"
#include "model/PasteboardModel.h"
#include "platform/base/ErrorInfo.h"
#include "platform/base/ManualRunLoop.h"
#include "platform/base/RunLoop.h"
#include "platform/desktop/fake/FakeAlerts.h"
#include "platform/store/Context.h"
#include "platform/store/Store.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/model/Clippings.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>

class ModelTest : public testing::Test {
protected:
    void SetUp() override {
        platform::RunLoop::setMain(loop);
        platform::Alerts::setShared(alerts);
    }
    void TearDown() override {
        platform::Alerts::setShared(nullptr);
        platform::RunLoop::setMain(nullptr);
    }

    struct OpenStore {
        std::shared_ptr<platform::store::Store> store;
        std::shared_ptr<PODiskCache> cache;
        std::shared_ptr<platform::store::Context> context;
    };

    // A store file "<name>.storedata" in the scratch folder with the cache "<name>-Asset".
    OpenStore openStore(const std::string& name = "Pasteboard") {
        platform::ErrorInfo error;
        OpenStore opened;
        opened.store = platform::store::Store::openSQLite(pasteboardModel(),
                                                          folder / (name + ".storedata"), &error);
        EXPECT_TRUE(opened.store) << error.logText();
        std::filesystem::create_directories(folder / (name + "-Asset"));
        opened.cache =
            PODiskCache::create(platform::URL::fileURL(folder / (name + "-Asset"), true), "local");
        setDiskCache(*opened.store, opened.cache);
        opened.context = platform::store::Context::create(
            opened.store, platform::store::ConcurrencyType::mainQueue);
        return opened;
    }

    static bool exists(const std::string& path) {
        std::error_code ignored;
        return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
    }

    std::shared_ptr<platform::ManualRunLoop> loop = std::make_shared<platform::ManualRunLoop>();
    std::shared_ptr<platform::FakeAlerts> alerts = std::make_shared<platform::FakeAlerts>();
    ScratchFolder folder;
};

// An entry of a type with the text's bytes, as a pasteboard gives it.
inline PasteboardContentsItemTypeAndData entryOf(const std::string& type,
                                                 const std::string& bytes) {
    return PasteboardContentsItemTypeAndData::pasteboardEntry(type,
                                                              platform::Data::fromString(bytes));
}
inline PasteboardContentsItemTypeAndData textEntry(const std::string& text) {
    return entryOf("public.utf8-plain-text", text);
}

// A ModelTest with one store open from the start.
class OpenStoreTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        opened = openStore();
    }
    platform::store::Context& context() { return *opened.context; }

    OpenStore opened;
};
