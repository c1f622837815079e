// Not used by the program yet: dragging or sharing clippings out as item providers.
#pragma once

#include "platform/base/Data.h"
#include "platform/desktop/ItemProvider.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

class PasteboardContents;
class PasteboardContentsTransformer;

// One clipping offered to other programs as an item provider (a drag out of the queue): its
// types and data as the paste-time transformer makes them.
//
//     auto writing = POProviderWriting::initWithContents(clipping);
//     writing->setTransformer([recorder] { return recorder->effectiveContentsTransformer(); });
//     auto provider = platform::itemProviderWithObject(writing);   // on the context's queue
//
// The types come from typesAndData when it is set; otherwise from the clipping's first
// transformed pasteboard item (one provider stands for one item), which becomes
// typesAndData. A provider answers one load only: after the first answer it lets go of the
// clipping and its data, and every later load answers nothing.
//
// Offering the types reads the clipping, so it runs on the clipping's context's queue;
// loads may come from any thread.
class POProviderWriting final : public platform::ItemProviderWriting {
public:
    // Data, or text that is offered as its UTF-8 bytes.
    using Value = std::variant<platform::Data, std::string>;
    using TypesAndData = std::vector<std::pair<std::string, Value>>;
    using TransformerBlock = std::function<std::shared_ptr<PasteboardContentsTransformer>()>;

    static std::shared_ptr<POProviderWriting>
    initWithContents(std::shared_ptr<PasteboardContents> contents);

    std::shared_ptr<PasteboardContents> contents() const;
    void setContents(std::shared_ptr<PasteboardContents> contents);
    std::optional<TypesAndData> typesAndData() const;
    void setTypesAndData(std::optional<TypesAndData> typesAndData);
    // The transformer to write the clipping with; none (or a block answering none) writes
    // its items as stored.
    void setTransformer(TransformerBlock transformer);

    std::vector<std::string> writableTypeIdentifiersForItemProvider() override;
    void loadDataWithTypeIdentifier(const std::string& type,
                                    platform::ItemProvider::DataCompletion completion) override;

private:
    explicit POProviderWriting(std::shared_ptr<PasteboardContents> contents)
        : contents_(std::move(contents)) {}

    mutable std::mutex mutex_;
    std::shared_ptr<PasteboardContents> contents_;
    std::optional<TypesAndData> typesAndData_;
    TransformerBlock transformer_;
};
