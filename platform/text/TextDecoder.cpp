/*
 * Wraps an ICU converter. forCodePage maps Windows code page numbers to ICU names and falls back
 * to cp1252. decode appends converted UTF-16 to the caller's string and grows it while ICU reports
 * overflow.
 */
#include "platform/text/TextDecoder.h"

#include <unicode/ucnv.h>

namespace platform {

void TextDecoder::Closer::operator()(UConverter* converter) const {
    ucnv_close(converter);
}

std::optional<TextDecoder> TextDecoder::forEncoding(std::string_view name) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(std::string(name).c_str(), &status);
    if (U_FAILURE(status) || !converter) return std::nullopt;
    return TextDecoder(converter);
}

TextDecoder TextDecoder::forCodePage(int codePage) {
    std::optional<TextDecoder> decoder;
    // 10000 and 65001 have ICU names other than "cp" plus the number. Zero or negative numbers go
    // straight to cp1252.
    if (codePage == 10000)
        decoder = forEncoding("macintosh");
    else if (codePage == 65001)
        decoder = forEncoding("UTF-8");
    else if (codePage > 0)
        decoder = forEncoding("cp" + std::to_string(codePage));
    if (!decoder) decoder = forEncoding("cp1252");
    return std::move(*decoder);
}

std::string TextDecoder::name() const {
    UErrorCode status = U_ZERO_ERROR;
    const char* name = ucnv_getName(converter_.get(), &status);
    return U_SUCCESS(status) && name ? name : "";
}

void TextDecoder::decode(std::string_view bytes, std::u16string& out) {
    if (bytes.empty()) return;
    // Resetting drops state left by an earlier call, so each call decodes a complete piece.
    ucnv_reset(converter_.get());
    const char* source = bytes.data();
    const char* sourceEnd = bytes.data() + bytes.size();
    std::size_t written = out.size();
    // First guess: one UTF-16 unit per byte, plus slack.
    out.resize(written + bytes.size() + 8);
    for (;;) {
        UChar* target = out.data() + written;
        UErrorCode status = U_ZERO_ERROR;
        // A flush of true ends the input, so a sequence cut at the end becomes a substitute.
        ucnv_toUnicode(converter_.get(), &target, out.data() + out.size(), &source, sourceEnd,
                       nullptr, true, &status);
        written = static_cast<std::size_t>(target - out.data());
        if (status != U_BUFFER_OVERFLOW_ERROR) break;
        // ICU has advanced source and target; the string grows by twice the unread bytes plus 8,
        // and the loop resumes at written.
        out.resize(out.size() + (sourceEnd - source) * 2 + 8);
    }
    out.resize(written);
}

} // namespace platform
