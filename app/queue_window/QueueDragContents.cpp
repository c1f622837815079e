/*
 * Builds the drag data for clippings leaving the queue. Each clipping is written into a pasteboard
 * of its own and that pasteboard's items are gathered in order. Their entries are then regrouped
 * into item providers, which become Qt mime data.
 */
#include "app/queue_window/QueueDragContents.h"

#include "capture/pasting/BatchPasteTransformController.h"
#include "capture/pasting/PasteboardContentsWriting.h"
#include "platform/desktop/ItemProvider.h"
#include "platform/desktop/Pasteboard.h"
#include "platform/desktop/qt/MimeDataItemProviders.h"
#include "platform/text/UniformTypes.h"

#include <set>
#include <string>
#include <utility>

namespace {

// The items of one clipping written through the transformer, as a pasteboard holds them.
std::vector<platform::PasteboardItem> itemsOf(const std::shared_ptr<PasteboardContents>& clipping,
                                              PasteboardContentsTransformer* transformer) {
    // A fresh pasteboard per clipping holds only that clipping's items; a failed write yields no
    // items, so that clipping adds nothing to the drag.
    auto pasteboard = platform::Pasteboard::withUniqueName();
    if (!writeContentsObjects(*pasteboard, {clipping}, transformer, std::nullopt)) return {};
    return pasteboard->pasteboardItems();
}

bool isURLType(const std::string& type) {
    return type == platform::kUTTypeFileURL || type == platform::kUTTypeURL;
}

// A provider answering each of the types with its bytes, as often as asked.
std::shared_ptr<platform::ItemProvider>
providerOf(const std::vector<std::pair<std::string, platform::Data>>& entries) {
    auto provider = platform::ItemProvider::create();
    for (const auto& entry : entries)
        provider->registerDataRepresentation(
            entry.first, [data = entry.second](auto answer) { answer(data, std::nullopt); });
    return provider;
}

} // namespace

std::unique_ptr<QMimeData>
mimeDataForClippings(const PasteboardContents::Clippings& clippings,
                     const std::shared_ptr<PasteboardContentsTransformer>& transformer) {
    std::vector<platform::PasteboardItem> items;
    for (std::size_t i = 0; i < clippings.size(); ++i) {
        std::vector<platform::PasteboardItem> written;
        // Each clipping gets its own controller, told whether it is the last. The write goes
        // through the controller's substitute transformer, between transformBeforePastingItem and
        // transformAfterPastingItem, with sending keystrokes forbidden.
        if (clippings.size() >= 2 && transformer) {
            const bool last = i + 1 == clippings.size();
            BatchPasteTransformController batch;
            batch.setBaseTransformer(transformer);
            batch.setForbidsSendingKeystrokes(true);
            batch.transformBeforePastingItem(last);
            written = itemsOf(clippings[i], batch.substituteTransformer().get());
            batch.transformAfterPastingItem(last);
        } else {
            // A single clipping, or no transformer, is written through the transformer as given.
            written = itemsOf(clippings[i], transformer.get());
        }
        items.insert(items.end(), written.begin(), written.end());
    }

    // A drop takes one item's formats and the URLs of all: the first provider carries the
    // joined texts and the first offer of every other type, each URL a provider of its own.
    std::string text;
    bool hasText = false;
    std::vector<std::pair<std::string, platform::Data>> lead, urls;
    std::set<std::string> offered;
    for (const auto& item : items)
        for (const std::string& type : item.types()) {
            const platform::Data data = *item.dataForType(type);
            // Plain texts are concatenated with nothing in between: "ab" and "cd" give "abcd".
            if (type == platform::kUTTypeUTF8PlainText) {
                text.append(data.view());
                hasText = true;
            } else if (isURLType(type)) {
                // URL entries are kept in order, duplicates included, and never enter the set of
                // offered types.
                urls.emplace_back(type, data);
            } else if (offered.insert(type).second) {
                lead.emplace_back(type, data);
            }
        }
    if (hasText)
        lead.insert(lead.begin(), {std::string(platform::kUTTypeUTF8PlainText),
                                   platform::Data::fromString(text)});
    lead.emplace_back(localDragAndDropType, platform::Data());

    std::vector<std::shared_ptr<platform::ItemProvider>> providers;
    auto url = urls.begin();
    // For example, URLs u1, u2 and u3 give the providers [texts, other types, local type, u1],
    // [u2] and [u3]; with no URLs there is the one provider.
    if (url != urls.end()) lead.push_back(*url++);
    providers.push_back(providerOf(lead));
    for (; url != urls.end(); ++url)
        providers.push_back(providerOf({*url}));
    return platform::mimeDataFromItemProviders(std::move(providers));
}
