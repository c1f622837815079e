#pragma once

#include <string>
#include <string_view>

// Shows the blank keys of a text as visible symbols and back: tab as "⇥", newline as "↩"
// and space as "⎵". A text field that accepts typed tabs and returns runs its text through
// the forward direction after each edit, so the user sees what was typed; the reverse
// direction gives the stored text back.
//
//     KeysToSymbolsTransformer::transform("a\tb", true)  // "a⇥b"
//     KeysToSymbolsTransformer::transform("a⇥b", false)  // "a\tb"
//
// A symbol that the text held before the forward direction turns into its key on the way
// back; the symbols are rare enough in typed keys for that not to matter.
class KeysToSymbolsTransformer {
public:
    static constexpr bool allowsReverseTransformation() { return true; }

    // Every key replaced by its symbol (forward) or every symbol by its key.
    static std::string transform(std::string_view text, bool forward);

    std::string transformedValue(std::string_view text) const { return transform(text, true); }
    std::string reverseTransformedValue(std::string_view text) const {
        return transform(text, false);
    }
};
