/*
 * Builds a drag's data in two passes. First, each clipping is written through the transformer onto
 * a pasteboard of its own, and the items read back are collected in clipping order. Then every
 * item's types are sorted into joined text, a list of file URLs, and one data entry per other
 * type.
 */
#include "app/QueueDragContents.h"

#include "capture/BatchPasteTransformController.h"
#include "capture/PasteboardContentsWriting.h"
#include "platform/desktop/Pasteboard.h"
#include "platform/text/UniformTypes.h"

#include <QList>
#include <QUrl>
#include <set>
#include <string>

namespace {

// The items of one clipping written through the transformer, as a pasteboard holds them.
std::vector<platform::PasteboardItem> itemsOf(const std::shared_ptr<PasteboardContents>& clipping,
                                              PasteboardContentsTransformer* transformer) {
    auto pasteboard = platform::Pasteboard::withUniqueName();
    // A clipping that can't be written adds no items; the others still go in.
    if (!writeContentsObjects(*pasteboard, {clipping}, transformer, std::nullopt)) return {};
    return pasteboard->pasteboardItems();
}

} // namespace

std::unique_ptr<QMimeData>
mimeDataForClippings(const PasteboardContents::Clippings& clippings,
                     const std::shared_ptr<PasteboardContentsTransformer>& transformer) {
    std::vector<platform::PasteboardItem> items;
    for (std::size_t i = 0; i < clippings.size(); ++i) {
        std::vector<platform::PasteboardItem> written;
        if (clippings.size() >= 2 && transformer) {
            const bool last = i + 1 == clippings.size();
            // A new batch controller for each clipping, told whether this one is last, wraps the
            // base transformer. Sending keystrokes is forbidden because this is a drag, not a
            // paste.
            BatchPasteTransformController batch;
            batch.setBaseTransformer(transformer);
            batch.setForbidsSendingKeystrokes(true);
            batch.transformBeforePastingItem(last);
            written = itemsOf(clippings[i], batch.substituteTransformer().get());
            batch.transformAfterPastingItem(last);
        } else {
            written = itemsOf(clippings[i], transformer.get());
        }
        items.insert(items.end(), written.begin(), written.end());
    }

    auto mime = std::make_unique<QMimeData>();
    QString text;
    bool hasText = false;
    QList<QUrl> urls;
    std::set<std::string> offered;
    for (const auto& item : items) {
        for (const std::string& type : item.types()) {
            const platform::Data data = *item.dataForType(type);
            const QByteArray bytes(reinterpret_cast<const char*>(data.bytes()),
                                   qsizetype(data.size()));
            // Texts are appended with nothing added between them: clippings "a" and "b" give "ab"
            // unless the batch transformer wrote a separator.
            if (type == platform::kUTTypeUTF8PlainText) {
                text += QString::fromUtf8(bytes);
                hasText = true;
            } else if (type == platform::kUTTypeFileURL) {
                urls.append(QUrl(QString::fromUtf8(bytes)));
            } else if (offered.insert(type).second) {
                const auto mimeType = platform::preferredMIMETypeForType(type);
                mime->setData(QString::fromStdString(mimeType.value_or(type)), bytes);
            }
        }
    }
    if (!urls.isEmpty()) mime->setUrls(urls);
    if (hasText) mime->setText(text);
    return mime;
}
