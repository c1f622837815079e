#pragma once

#include "capture/clipboard/DataList.h"

#include <memory>
#include <string>

namespace OV {

// A stored clipping as the clipboard hands it out.
class Clipping {
public:
    virtual ~Clipping() = default;
    // One ClippingItem per item, in order; null when the clipping has no items.
    virtual std::unique_ptr<DataList> items() const = 0;
    virtual std::string debugDescription() const = 0;
};

} // namespace OV
