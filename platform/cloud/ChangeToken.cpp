/*
 * Turns a change token into 28 bytes and back: the magic, then the zone, incarnation and sequence,
 * each written lowest byte first by put() and read by get(). fromData() refuses any other size or
 * prefix.
 */
#include "platform/cloud/ChangeToken.h"

#include <cstring>
#include <string_view>
#include <vector>

namespace platform::cloud {

namespace {

// "TVCT", then the zone, its incarnation and the sequence number, 8 bytes each, little end
// first.
constexpr std::string_view magic = "TVCT";
constexpr std::size_t tokenSize = 4 + 3 * 8;

void put(std::vector<std::uint8_t>& out, std::int64_t value) {
    auto bits = static_cast<std::uint64_t>(value);
    for (int i = 0; i < 8; ++i, bits >>= 8)
        out.push_back(static_cast<std::uint8_t>(bits & 0xff));
}

// Walks from in[7] down so that in[0] ends as the lowest byte: bytes 01 00 00 00 00 00 00 00 give
// 1.
std::int64_t get(const std::uint8_t* in) {
    std::uint64_t bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = (bits << 8) | in[i];
    return static_cast<std::int64_t>(bits);
}

} // namespace

std::optional<ChangeToken> ChangeToken::fromData(const Data& data) {
    if (data.size() != tokenSize || data.view().substr(0, magic.size()) != magic)
        return std::nullopt;
    const std::uint8_t* p = data.bytes() + magic.size();
    return ChangeToken(get(p), get(p + 8), get(p + 16));
}

Data ChangeToken::data() const {
    std::vector<std::uint8_t> out(magic.begin(), magic.end());
    put(out, zoneID_);
    put(out, incarnation_);
    put(out, sequence_);
    return Data(std::move(out));
}

} // namespace platform::cloud
