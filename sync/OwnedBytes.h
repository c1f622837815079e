#pragma once

// Bytes copied into a buffer of their own: the data of a change read from the change log,
// which must outlive the statement row it came from.
//
//     auto data = std::make_shared<OV::Sync::OwnedBytes>(row.blob(9));

#include "foundation/Bytes.h"

#include <cstdint>
#include <span>
#include <vector>

namespace OV::Sync {

class OwnedBytes : public Bytes {
public:
    explicit OwnedBytes(std::span<const std::uint8_t> bytes) : bytes_(bytes.begin(), bytes.end()) {}

    const std::uint8_t* bytes() const override { return bytes_.empty() ? nullptr : bytes_.data(); }
    std::size_t length() const override { return bytes_.size(); }

private:
    std::vector<std::uint8_t> bytes_;
};

} // namespace OV::Sync
