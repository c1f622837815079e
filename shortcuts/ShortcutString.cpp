#include "shortcuts/ShortcutString.h"

#include "platform/text/CharacterSet.h"
#include "platform/text/Utf16.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <system_error>

namespace {

// Reads the text from left to right the way the stored form was always read: each token may
// follow blanks and line breaks, which are skipped.
class Scanner {
public:
    explicit Scanner(std::string_view text) : text_(text) {}

    bool scanLiteral(std::string_view literal) {
        skipBlanks();
        if (text_.substr(offset_, literal.size()) != literal) return false;
        offset_ += literal.size();
        return true;
    }

    // An optional sign and at least one decimal digit. A number past the range of int64
    // reads as the nearest limit, with all of its digits consumed.
    bool scanInteger(std::int64_t& value) {
        skipBlanks();
        std::size_t at = offset_;
        const bool negative = at < text_.size() && text_[at] == '-';
        if (at < text_.size() && text_[at] == '+') ++at; // from_chars takes only the minus
        const std::size_t digits = negative ? at + 1 : at;
        if (digits >= text_.size() || text_[digits] < '0' || text_[digits] > '9') return false;
        const char* end = text_.data() + text_.size();
        const auto [stop, error] = std::from_chars(text_.data() + at, end, value);
        if (error == std::errc::result_out_of_range)
            value = negative ? std::numeric_limits<std::int64_t>::min()
                             : std::numeric_limits<std::int64_t>::max();
        offset_ = stop - text_.data();
        return true;
    }

private:
    void skipBlanks() {
        static const platform::CharacterSet blanks =
            platform::CharacterSet::whitespaceAndNewlines();
        while (offset_ < text_.size()) {
            const platform::Utf8CodePoint next = platform::decodeUtf8(text_, offset_);
            if (!blanks.contains(next.value)) return;
            offset_ += next.length;
        }
    }

    std::string_view text_;
    std::size_t offset_ = 0;
};

} // namespace

std::string makeShortcutString(std::uint16_t keyCode, std::uint32_t modifiers) {
    return "KCM:(" + std::to_string(keyCode) + "," + std::to_string(modifiers) + ")";
}

bool parseShortcutString(std::string_view text, std::uint16_t& keyCode, std::uint32_t& modifiers) {
    Scanner scanner(text);
    std::int64_t scannedKeyCode = 0;
    std::int64_t scannedModifiers = 0;
    if (!scanner.scanLiteral("KCM:(") || !scanner.scanInteger(scannedKeyCode) ||
        !scanner.scanLiteral(",") || !scanner.scanInteger(scannedModifiers) ||
        !scanner.scanLiteral(")"))
        return false;
    keyCode = static_cast<std::uint16_t>(scannedKeyCode);
    modifiers = static_cast<std::uint32_t>(scannedModifiers);
    return true;
}

std::optional<KeyCodeAndModifiers> keyCodeAndModifiersFromShortcutString(std::string_view text) {
    KeyCodeAndModifiers value;
    if (!parseShortcutString(text, value.keyCode, value.modifiers)) return std::nullopt;
    return value;
}
