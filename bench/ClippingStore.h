#pragma once

// A store file of plain text clippings, one a minute, as the launch and recording benches
// start from: each as copying a text makes it, one item holding the text as UTF-8.

#include "model/PasteboardContents.h"
#include "model/PasteboardContentsItemTypeAndData.h"
#include "model/PasteboardContentsItemsWrapper.h"
#include "model/PasteboardModel.h"
#include "platform/base/Date.h"
#include "platform/base/ErrorInfo.h"
#include "platform/store/Context.h"
#include "platform/store/Store.h"
#include "platform/text/UniformTypes.h"

#include <filesystem>
#include <stdexcept>
#include <string>

namespace bench {

inline void writeClippingStore(const std::filesystem::path& file, int clippingCount) {
    std::filesystem::create_directories(file.parent_path());
    platform::ErrorInfo error;
    auto store = platform::store::Store::openSQLite(pasteboardModel(), file.string(), &error);
    if (!store) throw std::runtime_error(error.logText());
    auto context =
        platform::store::Context::create(store, platform::store::ConcurrencyType::confined);
    for (int i = 0; i < clippingCount; ++i) {
        auto clipping = context->insert<PasteboardContents>(PasteboardContents::entityName);
        clipping->setCreationDate(platform::Date::fromSecondsSince1970(1'600'000'000 + i * 60.0));
        // Ranked as the program ranks a store's unranked clippings at its first launch (all
        // of them at once, which a launch bench must not measure).
        clipping->setRankInListWithNegativeCreationDate();
        const std::string text = "clipping " + std::to_string(i);
        clipping->setItemsWrapper(PasteboardContentsItemsWrapper::createWithTypesAndData(
            {PasteboardContentsItemTypeAndData::pasteboardEntry(
                std::string(platform::kUTTypeUTF8PlainText), platform::Data::fromString(text))},
            *context));
    }
    if (!context->save(&error)) throw std::runtime_error(error.logText());
}

} // namespace bench
