#pragma once

#include "platform/desktop/PasteboardItem.h"

#include <functional>
#include <memory>
#include <vector>

namespace platform::store {
class Context;
class Store;
} // namespace platform::store
class PasteboardContents;

// Contents on the pasteboard that are not a clipping of the store's main context: another
// program's contents nobody recorded, or a copy of a clipping deleted while it was on the
// pasteboard. The clipping lives in a context of its own on the store and is never saved.
//
//     auto onPasteboard = ClipboardContents::createWithPasteboardItems(items, store);
//     onPasteboard->contents()->itemsWrapper()->readString();
class ClipboardContents {
public:
    static std::shared_ptr<ClipboardContents>
    createWithPasteboardItems(const std::vector<platform::PasteboardItem>& items,
                              const std::shared_ptr<platform::store::Store>& store);
    // A copy of the clipping, made by writing it (untransformed) to a private pasteboard and
    // reading that back.
    static std::shared_ptr<ClipboardContents>
    createWithPasteboardContents(PasteboardContents& clipping,
                                 const std::shared_ptr<platform::store::Store>& store);

    ClipboardContents(
        const std::shared_ptr<platform::store::Store>& store,
        const std::function<std::shared_ptr<PasteboardContents>(platform::store::Context&)>&
            createContents);
    ClipboardContents(const ClipboardContents&) = delete;
    ClipboardContents& operator=(const ClipboardContents&) = delete;

    const std::shared_ptr<PasteboardContents>& contents() const { return contents_; }
    const std::shared_ptr<platform::store::Context>& moc() const { return moc_; }

private:
    std::shared_ptr<platform::store::Context> moc_;
    std::shared_ptr<PasteboardContents> contents_;
};
