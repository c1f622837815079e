/*
 * Offers one clipping to other programs as an item provider: the types are worked out once, on the
 * first request, from the clipping's first transformed pasteboard item, and kept in typesAndData_.
 * A load looks up the asked type in that cache and then drops both the clipping and the cache, so
 * it answers only after the types were asked for, and only once. One mutex guards the clipping,
 * the cache and the transformer block.
 */
#include "capture/providers/POProviderWriting.h"

#include "capture/pasting/PasteboardContentsTransformer.h"
#include "model/PasteboardContents.h"
#include "platform/base/ErrorInfo.h"

std::shared_ptr<POProviderWriting>
POProviderWriting::initWithContents(std::shared_ptr<PasteboardContents> contents) {
    return std::shared_ptr<POProviderWriting>(new POProviderWriting(std::move(contents)));
}

std::shared_ptr<PasteboardContents> POProviderWriting::contents() const {
    std::lock_guard lock(mutex_);
    return contents_;
}

void POProviderWriting::setContents(std::shared_ptr<PasteboardContents> contents) {
    std::lock_guard lock(mutex_);
    contents_ = std::move(contents);
}

std::optional<POProviderWriting::TypesAndData> POProviderWriting::typesAndData() const {
    std::lock_guard lock(mutex_);
    return typesAndData_;
}

void POProviderWriting::setTypesAndData(std::optional<TypesAndData> typesAndData) {
    std::lock_guard lock(mutex_);
    typesAndData_ = std::move(typesAndData);
}

void POProviderWriting::setTransformer(TransformerBlock transformer) {
    std::lock_guard lock(mutex_);
    transformer_ = std::move(transformer);
}

std::vector<std::string> POProviderWriting::writableTypeIdentifiersForItemProvider() {
    std::unique_lock lock(mutex_);
    if (!typesAndData_ && contents_) {
        auto contents = contents_;
        auto transformerBlock = transformer_;
        // The clipping and the block are copied first and the lock is let go, so the transformer
        // and the clipping's items run without mutex_ held.
        lock.unlock();
        const auto transformer = transformerBlock ? transformerBlock() : nullptr;
        PasteboardContents::Transformer transform;
        if (transformer)
            transform = [transformer](PasteboardContents& clipping) {
                return transformer->pasteboardItemsTransformedFromContents(clipping);
            };
        std::vector<platform::PasteboardItem> items;
        contents->preserveAnyFaultsOfItemsDuring(
            [&] { items = contents->pasteboardItemsByTransformer(transform); });
        TypesAndData entries;
        // Only the first item's types are offered; no items leaves entries empty, which is cached,
        // so later calls offer no types rather than retrying.
        if (!items.empty())
            for (const auto& type : items.front().types())
                entries.emplace_back(type, *items.front().dataForType(type));
        lock.lock();
        // Another thread may have filled typesAndData_ while the lock was off; its value wins and
        // this one is dropped.
        if (!typesAndData_) typesAndData_ = std::move(entries);
    }
    std::vector<std::string> types;
    if (typesAndData_)
        for (const auto& [type, value] : *typesAndData_)
            types.push_back(type);
    return types;
}

void POProviderWriting::loadDataWithTypeIdentifier(
    const std::string& type, platform::ItemProvider::DataCompletion completion) {
    std::optional<platform::Data> data;
    {
        std::lock_guard lock(mutex_);
        if (typesAndData_)
            for (const auto& [offered, value] : *typesAndData_)
                if (offered == type) {
                    // The first entry with the asked type answers, so a duplicate type later in
                    // the list is never served; text becomes Data only here.
                    data = std::holds_alternative<platform::Data>(value)
                               ? std::get<platform::Data>(value)
                               : platform::Data::fromString(std::get<std::string>(value));
                    break;
                }
        // Reset whether or not the type was found, so any later load answers nothing and a types
        // request, finding no clipping, offers none.
        contents_.reset();
        typesAndData_.reset();
    }
    completion(std::move(data), std::nullopt);
}
