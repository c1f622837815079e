#pragma once

#include "foundation/data/Bytes.h"

#include <memory>
#include <vector>

namespace OV {

// An owning list of values of mixed kinds (texts, byte strings, clipping items), in the
// order they were added.
class DataList : public std::vector<std::unique_ptr<Data>> {
public:
    DataList() = default;
    DataList(DataList&&) = default;
    DataList& operator=(DataList&&) = default;
    virtual ~DataList() = default;
};

} // namespace OV
