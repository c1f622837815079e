#pragma once

#include "capture/clipboard/Clipping.h"
#include "capture/clipboard/DataList.h"
#include "platform/desktop/Pasteboard.h"

#include <boost/signals2/signal.hpp>
#include <memory>
#include <set>
#include <typeindex>

namespace OV {

// The general pasteboard as namespace OV sees it: it signals each new change, reads the
// contents into a clipping and writes texts and clipping items.
class Clipboard {
public:
    virtual ~Clipboard() = default;

    // Fired once for each new change of the pasteboard.
    boost::signals2::signal<void(Clipboard&)> changed;

    // Adds, for each item, typeid(OV::Text) for a text item, else typeid(OV::ClippingItem).
    virtual void availableDataTypes(std::set<std::type_index>& types) = 0;
    // The contents as a clipping; null for an empty pasteboard.
    virtual std::unique_ptr<Clipping> readContents() = 0;
    // Writes texts and clipping items as the new contents; false when the list holds
    // another kind or the pasteboard refused.
    virtual bool write(const DataList& list) = 0;
    virtual platform::Pasteboard& pasteboard() = 0;
};

} // namespace OV
