#pragma once

#include "capture/clipboard/Text.h"
#include "platform/text/AttributedString.h"

namespace OV {

class RichText : public Text {
public:
    virtual const platform::AttributedString& attributedString() const = 0;
};

} // namespace OV
