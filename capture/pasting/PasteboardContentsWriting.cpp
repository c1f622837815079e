/*
 * Writes clippings to the pasteboard, joining two or more of them into one temporary clipping when
 * no file is to be attached. writeContentsObjects clears the pasteboard, picks the clippings to
 * write, turns each into pasteboard items through itemsOf and writes them in order.
 * joinedContentsOfPOs builds the joined clipping's rich text and runs the transformer's text steps
 * on each clipping while doing so, which is why the joined clipping is later written without a
 * transformer. The joined clipping lives in the first clipping's store context and is deleted from
 * it once writing ends.
 */
#include "capture/pasting/PasteboardContentsWriting.h"

#include "capture/clipboard/PasteboardTypeLists.h"
#include "capture/pasting/PasteboardContentsTransformer.h"
#include "model/PasteboardContents.h"
#include "model/PasteboardContentsItem.h"
#include "model/PasteboardContentsItemsWrapper.h"
#include "platform/store/Context.h"
#include "platform/text/AttributedString.h"

using Clippings = std::vector<std::shared_ptr<PasteboardContents>>;

namespace {

// Without a transformer, an empty transform is passed. The never-written types are filtered out in
// both cases.
std::vector<platform::PasteboardItem> itemsOf(PasteboardContents& clipping,
                                              PasteboardContentsTransformer* transformer) {
    PasteboardContents::Transformer transform;
    if (transformer)
        transform = [transformer](PasteboardContents& contents) {
            return transformer->pasteboardItemsTransformedFromContents(contents);
        };
    return clipping.pasteboardItemsByTransformer(transform, OV::shouldAvoidWritingDataType);
}

// Plain text becomes an attributed string of its characters, and rich text is returned as it is,
// so the joined text keeps its attributes.
platform::AttributedString attributed(const TextObject& text) {
    if (const auto* plain = std::get_if<std::string>(&text))
        return platform::AttributedString(*plain);
    return std::get<platform::AttributedString>(text);
}

} // namespace

std::optional<std::int64_t>
writeContentsObjects(platform::Pasteboard& pasteboard, const Clippings& clippings,
                     PasteboardContentsTransformer* transformer,
                     const std::optional<std::string>& signatureDataType,
                     platform::ErrorInfo* error) {
    // Clearing comes first, and the change count it returns is the value reported when every write
    // succeeds.
    const std::int64_t ownChangeCount = pasteboard.clearContents();
    std::shared_ptr<PasteboardContents> joined;
    // Two or more clippings are joined unless a file is to be attached. The joined clipping is
    // written without a transformer, so its file attacher would never run.
    if (clippings.size() >= 2 &&
        !(transformer && (transformer->attachesTextFile() || transformer->attachesImageFile())))
        joined = joinedContentsOfPOs(clippings, transformer);
    const Clippings& toWrite = joined ? Clippings{joined} : clippings;
    // The transformer already ran on each clipping inside the join, so the joined clipping must
    // not be transformed a second time.
    PasteboardContentsTransformer* effective = joined ? nullptr : transformer;

    bool written = true;
    for (const auto& clipping : toWrite) {
        std::vector<platform::PasteboardItem> items;
        clipping->preserveAnyFaultsOfItemsDuring([&] { items = itemsOf(*clipping, effective); });
        // Every item of every clipping gets an empty value under the signature type.
        if (signatureDataType)
            for (auto& item : items)
                item.setDataForType(platform::Data(), *signatureDataType);
        // The first failed write stops the loop, and items written for earlier clippings stay on
        // the pasteboard.
        if (!pasteboard.writeObjects(items, error)) {
            written = false;
            break;
        }
    }
    // The joined clipping is deleted from its context whether or not writing succeeded.
    if (joined && joined->context()) joined->context()->deleteObject(joined);
    if (!written) return std::nullopt;
    return ownChangeCount;
}

std::shared_ptr<PasteboardContents>
joinedContentsOfPOs(const Clippings& clippings, const PasteboardContentsTransformer* transformer) {
    // With nothing to join, or no context to create the joined clipping in, the result is nullptr,
    // and writeContentsObjects then writes the clippings one by one.
    if (clippings.empty() || !clippings.front()->context()) return nullptr;
    platform::AttributedString joined;
    const std::optional<std::string> separator =
        transformer ? transformer->separatorTextToInsert() : std::nullopt;
    for (const auto& clipping : clippings) {
        // The separator goes before every clipping but the first, even one that adds no text or
        // image. With separator "-" and the clippings "a", an empty one and "b", the result is
        // "a--b".
        if (clipping != clippings.front() && separator) joined.append(*separator);
        clipping->preserveAnyFaultsOfItemsDuring([&] {
            const auto wrapper = clipping->itemsWrapper();
            if (!wrapper) return;
            const std::optional<std::string> name =
                transformer && transformer->prependsName() ? clipping->name() : std::nullopt;
            auto text = wrapper->readText();
            // A clipping with no readable text may still hold HTML alone, and the first such
            // item's words stand in for the text.
            if (!text)
                for (const auto& item : wrapper->items())
                    if (auto html = PasteboardContentsTransformer::readTextOfHTMLAlone(*item)) {
                        text = TextObject(std::move(*html));
                        break;
                    }
            if (text) {
                // Each clipping's text is transformed on its own, with its name put first when
                // that switch is on, and with the wrapper's plain string used for stripping
                // formats.
                if (transformer)
                    *text = transformer->transformText(
                        std::move(*text), name, [&wrapper] { return wrapper->readString(); });
                joined.append(attributed(*text));
                return;
            }
            // Without text, the image or else the quasi image is appended as a PNG attachment. A
            // clipping with neither, or whose image fails to encode, adds nothing.
            platform::Image image = wrapper->readImage();
            if (image.isNull()) image = wrapper->readQuasiImage();
            if (image.isNull()) return;
            if (auto png = image.encode(platform::ImageFormat::png))
                joined.append(platform::AttributedString::withAttachment({"image.png", *png}));
        });
    }
    // The joined clipping is created empty in the first clipping's context and then filled from
    // the joined rich text.
    auto contents = PasteboardContents::createWithTypesAndData({}, *clippings.front()->context());
    if (contents) setContentsFromObject(joined, *contents);
    return contents;
}
