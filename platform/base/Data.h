#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// An immutable run of bytes: clipboard contents, archived values, file contents.
//
// Copies share one buffer, so passing Data by value is as cheap as passing a pointer, and
// `subdata` shares the buffer of the data it was cut from. Nothing can change the bytes once
// a Data holds them, so a Data may be read from any number of threads at once.
//
//     platform::Data png(buffer, length);
//     platform::Data header = png.subdata(0, 8);
//     if (header == platform::Data::fromString("\x89PNG\r\n\x1a\n")) ...
class Data {
public:
    Data() = default;
    Data(const void* bytes, std::size_t size);
    explicit Data(std::vector<std::uint8_t> bytes);

    // The bytes of a text, without a terminating zero.
    static Data fromString(std::string_view text);
    // `size` bytes at `bytes` that `owner` keeps alive, taken as they are without a copy:
    // a buffer another library allocated, a mapping. Nothing may change them afterwards.
    static Data adopt(const void* bytes, std::size_t size, std::shared_ptr<const void> owner);

    // Decodes standard base64 (RFC 4648, with '=' padding); nullopt when the text is not
    // base64. Spaces and line breaks are not accepted.
    static std::optional<Data> fromBase64(std::string_view text);
    std::string base64Encoded() const;

    // Never null, even for empty data, so the result can go to memcpy and friends.
    const std::uint8_t* bytes() const;
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::string_view view() const;

    // The bytes from `location`, at most `length` of them. A range reaching past the end is
    // cut at the end (and one starting past the end gives empty data): the caller gets what
    // is there instead of a read outside the buffer.
    Data subdata(std::size_t location, std::size_t length) const;

    friend bool operator==(const Data& a, const Data& b);

private:
    // The first byte, sharing ownership with whatever holds the bytes.
    std::shared_ptr<const std::uint8_t> buffer_;
    std::size_t offset_ = 0;
    std::size_t size_ = 0;
};

} // namespace platform
