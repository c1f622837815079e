/*
 * Sets one type's data on a pasteboard item, for the templates that build clipping items.
 */
#include "foundation/ui_support/PasteboardItemExtras.h"

namespace OV {

void setPasteboardItemData(platform::PasteboardItem& item, std::string_view type,
                           const platform::Data& data) {
    item.setDataForType(data, type);
}

} // namespace OV
