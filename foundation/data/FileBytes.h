#pragma once

// The contents of a file as OV::Bytes (the sync transport hands over each downloaded asset
// this way). Nothing is read until the bytes or the length are first asked for.
//
// The first call of bytes() or length() reads the whole file into memory, and both answer
// from that one read from then on, so the length always matches the bytes even when the file
// changes, shrinks or goes away later. (Asking the file system for the size before reading
// would let a file that changes in between report a length its bytes don't have.) The file
// is copied rather than mapped, because a mapped file that shrinks faults on the next read.
//
// A file that can't be read gives null bytes and length 0, and a line in the system log
// ("FileBytes: Can't read bytes of '<path>': <cause>"); the next call tries again.
// Never throws. Not locked: don't use one object from two threads at once.

#include "foundation/data/Bytes.h"
#include "platform/base/Data.h"
#include "platform/base/URL.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace OV {

// Formerly AppleFileBytes.
class FileBytes : public Bytes {
public:
    // `fileURL` must be a file URL.
    explicit FileBytes(platform::URL fileURL);

    const std::uint8_t* bytes() const override;
    std::size_t length() const override;

    const platform::URL& fileURL() const { return fileURL_; }

private:
    const platform::Data* contents() const;

    platform::URL fileURL_;
    mutable std::optional<platform::Data> contents_;
};

} // namespace OV
