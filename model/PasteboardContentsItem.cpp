#include "model/PasteboardContentsItem.h"

#include "model/PasteboardContentsItemsWrapper.h"
#include "model/StoredValues.h"
#include "platform/base/NotificationCenter.h"

TADs PasteboardContentsItem::typesAndData() {
    auto entries = transformable<TADs>("typesAndData");
    return entries ? *entries : TADs();
}

bool PasteboardContentsItem::setTypesAndData(TADs entries) {
    return setTransformable("typesAndData", std::make_shared<const TADs>(std::move(entries)));
}

std::optional<platform::Data> PasteboardContentsItem::bookmarkForFileURL() {
    platform::Value bookmark = value("bookmarkForFileURL");
    if (!bookmark.isData()) return std::nullopt;
    return bookmark.asData();
}

void PasteboardContentsItem::setBookmarkForFileURL(const std::optional<platform::Data>& bookmark) {
    setOptional(*this, "bookmarkForFileURL", bookmark);
}

std::shared_ptr<PasteboardContentsItemsWrapper> PasteboardContentsItem::wrapper() {
    return objectAs<PasteboardContentsItemsWrapper>("wrapper");
}

void PasteboardContentsItem::prepareForDeletion() {
    auto self = std::static_pointer_cast<PasteboardContentsItem>(shared_from_this());
    platform::NotificationCenter::defaultCenter().post(willBeDeletedNotification, this,
                                                       {{"object", self}});
}
