#pragma once

// A store file of plain text clippings, one a minute, as the launch and recording benches
// start from.

#include "model/PasteboardContents.h"
#include "model/PasteboardContentsItemsWrapper.h"
#include "model/PasteboardModel.h"
#include "platform/store/Context.h"
#include "platform/store/Store.h"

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
        auto wrapper = context->insert<PasteboardContentsItemsWrapper>(
            PasteboardContentsItemsWrapper::entityName);
        wrapper->setString("clipping " + std::to_string(i));
        clipping->setItemsWrapper(wrapper);
    }
    if (!context->save(&error)) throw std::runtime_error(error.logText());
}

} // namespace bench
