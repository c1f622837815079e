#pragma once

#include "capture/clipboard/Text.h"

#include <string>

namespace OV {

class PlainText : public Text {
public:
    // UTF-8.
    virtual const std::string& string() const = 0;
};

} // namespace OV
