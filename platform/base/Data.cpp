/*
 * Keeps bytes behind a shared_ptr that points at the first byte, plus an offset and a size, so
 * copies and subdata share one buffer without copying it. Bytes copied in live in a shared vector;
 * adopt instead ties the pointer to the caller's owner. Empty data holds no buffer, and bytes()
 * then points at a static byte. Base64 encoding and strict decoding use one alphabet and a
 * 256-entry reverse table built at compile time.
 */
#include "platform/base/Data.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace platform {
namespace {

constexpr char base64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The value of each base64 character, -1 for characters outside the alphabet.
constexpr std::array<int8_t, 256> base64Values = [] {
    std::array<int8_t, 256> values{};
    values.fill(-1);
    for (int i = 0; i < 64; ++i)
        values[static_cast<uint8_t>(base64Alphabet[i])] = int8_t(i);
    return values;
}();

} // namespace

Data::Data(const void* bytes, std::size_t size)
    : Data(std::vector<std::uint8_t>(static_cast<const std::uint8_t*>(bytes),
                                     static_cast<const std::uint8_t*>(bytes) + size)) {}

Data::Data(std::vector<std::uint8_t> bytes) : size_(bytes.size()) {
    if (size_ == 0) return;
    auto owner = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    // Aliasing constructor: the pointer is the vector's data while ownership stays with the
    // vector, so the bytes live as long as any Data sharing them.
    buffer_ = std::shared_ptr<const std::uint8_t>(owner, owner->data());
}

Data Data::adopt(const void* bytes, std::size_t size, std::shared_ptr<const void> owner) {
    Data data;
    if (size == 0) return data;
    data.size_ = size;
    data.buffer_ = std::shared_ptr<const std::uint8_t>(std::move(owner),
                                                       static_cast<const std::uint8_t*>(bytes));
    return data;
}

Data Data::fromString(std::string_view text) {
    return Data(text.data(), text.size());
}

const std::uint8_t* Data::bytes() const {
    static const std::uint8_t none = 0;
    return buffer_ ? buffer_.get() + offset_ : &none;
}

std::string_view Data::view() const {
    return {reinterpret_cast<const char*>(bytes()), size_};
}

Data Data::subdata(std::size_t location, std::size_t length) const {
    Data part;
    if (location >= size_) return part;
    // Size 10, location 8 and length 5 give 2 bytes; an empty result keeps no buffer.
    part.size_ = std::min(length, size_ - location);
    if (part.size_ == 0) return part;
    part.buffer_ = buffer_;
    part.offset_ = offset_ + location;
    return part;
}

bool operator==(const Data& a, const Data& b) {
    return a.size_ == b.size_ && std::memcmp(a.bytes(), b.bytes(), a.size_) == 0;
}

std::string Data::base64Encoded() const {
    std::string text;
    // Every three bytes, or a final one or two, make four characters: 5 bytes reserve (7 / 3) * 4
    // = 8.
    text.reserve((size_ + 2) / 3 * 4);
    const std::uint8_t* p = bytes();
    std::size_t i = 0;
    for (; i + 3 <= size_; i += 3) {
        uint32_t group = uint32_t(p[i]) << 16 | uint32_t(p[i + 1]) << 8 | p[i + 2];
        for (int shift = 18; shift >= 0; shift -= 6)
            text += base64Alphabet[(group >> shift) & 63];
    }
    std::size_t rest = size_ - i;
    if (rest > 0) {
        // A one-byte tail gives two characters and "=="; a two-byte tail gives three and "=". The
        // missing bytes are zero in the 24-bit group.
        uint32_t group = uint32_t(p[i]) << 16 | (rest == 2 ? uint32_t(p[i + 1]) << 8 : 0);
        text += base64Alphabet[(group >> 18) & 63];
        text += base64Alphabet[(group >> 12) & 63];
        text += rest == 2 ? base64Alphabet[(group >> 6) & 63] : '=';
        text += '=';
    }
    return text;
}

std::optional<Data> Data::fromBase64(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    // Only the last group may be padded; an '=' anywhere else is outside the alphabet and rejected
    // below.
    if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        std::size_t digits = last ? 4 - padding : 4;
        uint32_t group = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            int value = 0;
            if (k < digits) {
                value = base64Values[static_cast<uint8_t>(text[i + k])];
                if (value < 0) return std::nullopt;
            }
            group = group << 6 | uint32_t(value);
        }
        // Bits below the last full byte must be zero, or two texts would decode alike.
        if (last && padding == 1 && (group & 0xff) != 0) return std::nullopt;
        if (last && padding == 2 && (group & 0xffff) != 0) return std::nullopt;
        bytes.push_back(uint8_t(group >> 16));
        // Padding 1 leaves three digits and two bytes; padding 2 leaves two digits and one byte.
        if (digits > 2) bytes.push_back(uint8_t(group >> 8));
        if (digits > 3) bytes.push_back(uint8_t(group));
    }
    return Data(std::move(bytes));
}

} // namespace platform
