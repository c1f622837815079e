/*
 * Encodes an entry array as the magic, a 4-byte count, and then for each entry a 4-byte type
 * length, the type bytes, a 1-byte data flag and, when the flag is 1, an 8-byte data length and
 * the data. All numbers are little-endian. Decoding reads through Reader, and it answers null when
 * a read fails, a flag is not 0 or 1, or bytes remain.
 */
#include "model/TADsValueTransformer.h"

#include <cstdint>
#include <cstring>
#include <string_view>

using platform::Data;

namespace {

// Both directions begin with these four bytes, and decode refuses any other start.
constexpr std::string_view magic = "TAD1";

// The low byte comes first: 258 in 4 bytes is 02 01 00 00. Bits above `bytes` bytes are dropped.
void appendNumber(std::vector<std::uint8_t>& out, std::uint64_t number, int bytes) {
    for (int index = 0; index < bytes; ++index)
        out.push_back(std::uint8_t(number >> (8 * index)));
}

void appendBytes(std::vector<std::uint8_t>& out, const void* bytes, std::size_t size) {
    auto begin = static_cast<const std::uint8_t*>(bytes);
    out.insert(out.end(), begin, begin + size);
}

// Reads the little-endian numbers and byte runs of an encoded array, refusing to read past
// its end.
class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}

    bool number(std::uint64_t& value, int size) {
        // position_ never passes the size, so the subtraction can't wrap; asking for 4 bytes with
        // 3 left fails and moves nothing.
        if (bytes_.size() - position_ < std::size_t(size)) return false;
        value = 0;
        for (int index = 0; index < size; ++index)
            value |= std::uint64_t(std::uint8_t(bytes_[position_ + std::size_t(index)]))
                     << (8 * index);
        position_ += std::size_t(size);
        return true;
    }
    bool run(std::uint64_t length, std::string_view& out) {
        // The 64-bit length is compared before any narrowing, so a huge stored length fails here.
        if (bytes_.size() - position_ < length) return false;
        out = bytes_.substr(position_, std::size_t(length));
        position_ += std::size_t(length);
        return true;
    }
    // decode uses this to refuse trailing bytes.
    bool atEnd() const { return position_ == bytes_.size(); }

private:
    std::string_view bytes_;
    std::size_t position_ = 0;
};

} // namespace

Data TADsValueTransformer::encode(const std::shared_ptr<const void>& object) const {
    const auto& entries = *static_cast<const TADs*>(object.get());
    std::vector<std::uint8_t> out;
    appendBytes(out, magic.data(), magic.size());
    appendNumber(out, entries.size(), 4);
    for (const auto& entry : entries) {
        std::string rawType = entry.rawType();
        appendNumber(out, rawType.size(), 4);
        appendBytes(out, rawType.data(), rawType.size());
        const auto& data = entry.rawData();
        // The flag keeps nil apart from empty: empty data writes 1 and a zero length. One entry of
        // type "t" with nil data encodes in 14 bytes.
        out.push_back(data ? 1 : 0);
        if (data) {
            appendNumber(out, data->size(), 8);
            appendBytes(out, data->bytes(), data->size());
        }
    }
    return Data(std::move(out));
}

std::shared_ptr<const void> TADsValueTransformer::decode(const Data& data) const {
    Reader reader(data.view());
    std::string_view head;
    std::uint64_t count = 0;
    if (!reader.run(magic.size(), head) || head != magic || !reader.number(count, 4))
        return nullptr;
    // Every entry takes at least 5 bytes: a count past that is damage, not a reason to
    // reserve memory.
    if (count > data.size() / 5) return nullptr;
    auto entries = std::make_shared<TADs>();
    // The reserve is bounded by the count check above.
    entries->reserve(std::size_t(count));
    for (std::uint64_t index = 0; index < count; ++index) {
        std::uint64_t typeLength = 0, hasData = 0, dataLength = 0;
        std::string_view rawType, bytes;
        if (!reader.number(typeLength, 4) || !reader.run(typeLength, rawType) ||
            !reader.number(hasData, 1) || hasData > 1)
            return nullptr;
        std::optional<Data> rawData;
        if (hasData) {
            if (!reader.number(dataLength, 8) || !reader.run(dataLength, bytes)) return nullptr;
            rawData = Data(bytes.data(), bytes.size());
        }
        entries->push_back(typeAndDataFromRawType(rawType, std::move(rawData)));
    }
    if (!reader.atEnd()) return nullptr;
    return entries;
}
