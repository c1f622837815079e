#pragma once

// Clippings made straight in a store context, as tests of the model and of what stands on
// it start from.

#include "model/PasteboardContents.h"
#include "model/PasteboardContentsItem.h"
#include "model/PasteboardContentsItemsWrapper.h"
#include "platform/store/Context.h"

#include <memory>
#include <string>

// A clipping with one wrapper and one item holding `entries`.
inline std::shared_ptr<PasteboardContents> insertClipping(platform::store::Context& context,
                                                          TADs entries = {}) {
    auto clipping = context.insert<PasteboardContents>(PasteboardContents::entityName);
    clipping->setCreationDate(platform::Date::fromSecondsSince1970(1'700'000'000));
    auto wrapper =
        context.insert<PasteboardContentsItemsWrapper>(PasteboardContentsItemsWrapper::entityName);
    auto item = context.insert<PasteboardContentsItem>(PasteboardContentsItem::entityName);
    item->setTypesAndData(std::move(entries));
    wrapper->insertObject("items", item);
    clipping->setItemsWrapper(wrapper);
    return clipping;
}

// A text clipping as a large queue is made: the text kept in the wrapper, its item empty.
inline std::shared_ptr<PasteboardContents> insertTextClipping(platform::store::Context& context,
                                                              const std::string& text) {
    auto clipping = insertClipping(context);
    clipping->itemsWrapper()->setString(text);
    return clipping;
}
