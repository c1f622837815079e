/*
 * Extends CaptureTest with a SQLite clipping store file in a scratch folder, a disk cache under
 * that folder's Asset directory, a main-queue context over the store, and a recorder built on a
 * desktop clipboard over the in-memory pasteboard. SetUp builds these in that order, each from the
 * one before. TearDown drops the recorder and clipboard before the base clears the run loop and
 * settings.
 */
#pragma once

// A capture test with a clipping store: the store file and its disk cache in a scratch
// folder, the main context, and a recorder on the in-memory clipboard.

#include "capture/clipboard/PasteboardClipboard.h"
#include "capture/recording/PasteboardRecorder.h"
#include "model/ContextExtras.h"
#include "model/PODiskCache.h"
#include "model/PasteboardContents.h"
#include "model/PasteboardContentsItemsWrapper.h"
#include "model/PasteboardModel.h"
#include "platform/store/Context.h"
#include "platform/store/Store.h"
#include "tests/capture/CaptureTestSupport.h"
#include "tests/support/ScratchFolder.h"

#include <filesystem>

class ClippingStoreTest : public CaptureTest {
protected:
    void SetUp() override {
        CaptureTest::SetUp();
        store =
            platform::store::Store::openSQLite(pasteboardModel(), folder / "Pasteboard.storedata");
        // A failure here returns from SetUp with the context, clipboard and recorder still null,
        // and gtest then skips the test body.
        ASSERT_TRUE(store);
        std::filesystem::create_directories(folder / "Asset");
        setDiskCache(*store,
                     PODiskCache::create(platform::URL::fileURL(folder / "Asset", true), "local"));
        context =
            platform::store::Context::create(store, platform::store::ConcurrencyType::mainQueue);
        clipboard = std::make_unique<OV::DesktopClipboard>(pasteboard, 0.33);
        recorder = PasteboardRecorder::create(*clipboard, context);
    }
    void TearDown() override {
        // The recorder goes first because it was made from a reference to the clipboard.
        recorder.reset();
        clipboard.reset();
        CaptureTest::TearDown();
    }

    std::shared_ptr<PasteboardContents> clippingWithText(const std::string& text) {
        platform::PasteboardItem item;
        item.setDataForType(platform::Data::fromString(text), "public.utf8-plain-text");
        auto clipping = PasteboardContents::createWithItems({item}, *context);
        // A failed save is only recorded as a failure: the clipping is still returned.
        EXPECT_TRUE(context->save());
        return clipping;
    }
    static std::string textOf(PasteboardContents& clipping) {
        const auto wrapper = clipping.itemsWrapper();
        // Returns empty both when there is no items wrapper and when it reads no string.
        return wrapper ? wrapper->readString().value_or("") : "";
    }
    // The UTF-8 text now on the pasteboard.
    std::string pasteboardText() {
        const auto items = pasteboard->pasteboardItems();
        // Only the first item is read; empty when there are no items or that item has no UTF-8
        // text.
        if (items.empty()) return "";
        const auto data = items.front().dataForType("public.utf8-plain-text");
        return data ? std::string(data->view()) : "";
    }

    ScratchFolder folder;
    std::shared_ptr<platform::store::Store> store;
    std::shared_ptr<platform::store::Context> context;
    std::unique_ptr<OV::DesktopClipboard> clipboard;
    std::shared_ptr<PasteboardRecorder> recorder;
};
