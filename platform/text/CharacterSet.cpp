/*
 * Builds immutable code-point sets on ICU's UnicodeSet. The predefined classes are parsed once
 * into function-local statics, and each call returns a copy sharing that one frozen Impl. Sets
 * made from UTF-8 text or by inverting another set get an Impl of their own, which is frozen in
 * its constructor before anyone can read it.
 */
#include "platform/text/CharacterSet.h"

#include "platform/text/Utf16.h"

#include <cassert>
#include <unicode/uniset.h>

namespace platform {

struct CharacterSet::Impl {
    // A frozen set answers contains() quickly and may be read by several threads at once.
    explicit Impl(icu::UnicodeSet unfrozen) : set(std::move(unfrozen)) { set.freeze(); }

    icu::UnicodeSet set;
};

CharacterSet::CharacterSet(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}

// The patterns are constants of this file, so one that fails to parse is a programming error.
CharacterSet CharacterSet::fromPattern(const char16_t* pattern) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeSet set(icu::UnicodeString(pattern), status);
    assert(U_SUCCESS(status));
    return CharacterSet(std::make_shared<const Impl>(std::move(set)));
}

CharacterSet CharacterSet::whitespace() {
    static const CharacterSet set = fromPattern(u"[\\p{Zs}\\u0009]");
    return set;
}

CharacterSet CharacterSet::newlines() {
    static const CharacterSet set = fromPattern(u"[\\u000A-\\u000D\\u0085\\u2028\\u2029]");
    return set;
}

CharacterSet CharacterSet::whitespaceAndNewlines() {
    // \p{Z} includes Zs and the separators U+2028 and U+2029, so adding tab through carriage
    // return and U+0085 makes this exactly the union of the two sets above.
    static const CharacterSet set = fromPattern(u"[\\p{Z}\\u0009-\\u000D\\u0085]");
    return set;
}

CharacterSet CharacterSet::alphanumerics() {
    static const CharacterSet set = fromPattern(u"[\\p{L}\\p{M}\\p{N}]");
    return set;
}

CharacterSet CharacterSet::fromCharacters(std::string_view utf8) {
    icu::UnicodeSet set;
    // Each step adds one decoded code point and moves past its bytes; empty text gives an empty
    // set.
    for (std::size_t i = 0; i < utf8.size();) {
        const auto cp = decodeUtf8(utf8, i);
        set.add(static_cast<UChar32>(cp.value));
        i += cp.length;
    }
    return CharacterSet(std::make_shared<const Impl>(std::move(set)));
}

CharacterSet CharacterSet::inverted() const {
    // A frozen set can't be changed, so the members are copied into a fresh set before it is
    // complemented.
    icu::UnicodeSet set;
    set.addAll(impl_->set);
    set.complement();
    return CharacterSet(std::make_shared<const Impl>(std::move(set)));
}

bool CharacterSet::contains(char32_t codePoint) const {
    return impl_->set.contains(static_cast<UChar32>(codePoint));
}

} // namespace platform
