#pragma once

// Writes bytes as a classic hex dump into an output stream: per line `linePrefix`, then a
// cell per byte ("4f "), then two blanks and the printable characters of those bytes.
//
//     OV::HexDump dump(std::cerr);
//     dump.setLinePrefix("    ");
//     dump.dump(bytes, length, 256);
//
// Bytes beyond `maxLength` are left out and shown as one "..." cell. No newline follows the
// last line, so the caller decides how the dump ends. Stream errors stay in the stream's state.

#include "foundation/data/Bytes.h"

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>

namespace OV {

class HexDump {
public:
    // `out` is not owned and must outlive the dump.
    explicit HexDump(std::ostream& out) : out_(&out) {}
    virtual ~HexDump() = default;

    virtual void dump(const std::uint8_t* bytes, std::size_t length, std::size_t maxLength);
    virtual void dump(const Bytes& data, std::size_t maxLength);

    const std::string& linePrefix() const { return linePrefix_; }
    void setLinePrefix(std::string prefix) { linePrefix_ = std::move(prefix); }

    // A line can't hold less than one cell: 0 is taken as 1.
    std::uint32_t bytesPerLine() const { return bytesPerLine_; }
    void setBytesPerLine(std::uint32_t count) { bytesPerLine_ = count == 0 ? 1 : count; }

    bool showChars() const { return showChars_; }
    void setShowChars(bool show) { showChars_ = show; }

private:
    void finishLine(const std::uint8_t* lineBytes, std::size_t byteCells, std::size_t cells);

    std::string linePrefix_;
    std::uint32_t bytesPerLine_ = 16;
    bool showChars_ = true;
    std::ostream* out_;
};

} // namespace OV
