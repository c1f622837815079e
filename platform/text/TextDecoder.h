#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct UConverter;

namespace platform {

// Turns bytes in a legacy character encoding (Windows code pages, Mac Roman, Shift-JIS,
// the charsets HTML names) into UTF-16, through ICU's converters. The RTF and HTML
// readers use it for text that is not UTF-8.
//
// Bytes that are not valid in the encoding become U+FFFD (or the encoding's own
// substitute); decoding never fails once a decoder exists. A decoder keeps conversion
// state, so give each thread its own.
//
//     auto decoder = TextDecoder::forCodePage(1251);
//     std::u16string text;
//     decoder.decode("\xcf\xf0\xe8", text);   // "При"
class TextDecoder {
public:
    // An encoding by its ICU or IANA name ("windows-1252", "shift_jis", "UTF-8"), or nullopt
    // when ICU knows no such encoding.
    static std::optional<TextDecoder> forEncoding(std::string_view name);

    // A Windows code page number (1252, 932, 10000 for Mac Roman, 65001 for UTF-8); code
    // pages ICU does not have fall back to 1252, the usual default of RTF.
    static TextDecoder forCodePage(int codePage);

    // The encoding's canonical ICU name.
    std::string name() const;

    // Appends the decoded `bytes` to `out`. Each call decodes a complete piece: a
    // multi-byte sequence cut at the end of `bytes` becomes U+FFFD.
    void decode(std::string_view bytes, std::u16string& out);

private:
    struct Closer {
        void operator()(UConverter* converter) const;
    };
    explicit TextDecoder(UConverter* converter) : converter_(converter) {}

    std::unique_ptr<UConverter, Closer> converter_;
};

} // namespace platform
