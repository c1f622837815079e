/*
 * Builds clippings that live in a main-queue context of their own on the store, either from
 * pasteboard items or by copying an existing clipping through a private pasteboard.
 */
#include "capture/recording/ClipboardContents.h"

#include "capture/clipboard/PasteboardTypeLists.h"
#include "capture/pasting/PasteboardContentsWriting.h"
#include "model/PasteboardContents.h"
#include "platform/desktop/Pasteboard.h"
#include "platform/store/Context.h"

// moc_ is declared before contents_, so the context already exists when createContents receives
// it.
ClipboardContents::ClipboardContents(
    const std::shared_ptr<platform::store::Store>& store,
    const std::function<std::shared_ptr<PasteboardContents>(platform::store::Context&)>&
        createContents)
    : moc_(platform::store::Context::create(store, platform::store::ConcurrencyType::mainQueue,
                                            "ClipboardContents")),
      contents_(createContents(*moc_)) {}

std::shared_ptr<ClipboardContents>
ClipboardContents::createWithPasteboardItems(const std::vector<platform::PasteboardItem>& items,
                                             const std::shared_ptr<platform::store::Store>& store) {
    // Capturing items by reference holds because the block runs inside the constructor, before
    // this call returns.
    return std::make_shared<ClipboardContents>(store, [&items](platform::store::Context& context) {
        return PasteboardContents::createWithItems(items, context, OV::isDataTypeToAvoidReading);
    });
}

std::shared_ptr<ClipboardContents> ClipboardContents::createWithPasteboardContents(
    PasteboardContents& clipping, const std::shared_ptr<platform::store::Store>& store) {
    // A uniquely named pasteboard keeps the round trip off the general pasteboard; the items read
    // back go through the same path as any other program's contents.
    const auto pasteboard = platform::Pasteboard::withUniqueName();
    auto self = std::static_pointer_cast<PasteboardContents>(clipping.shared_from_this());
    writeContentsObjects(*pasteboard, {self}, nullptr, std::nullopt);
    const auto items = pasteboard->pasteboardItems();
    return createWithPasteboardItems(items, store);
}
