/*
 * Replaces each blank key by its symbol, or each symbol by its key, one table entry at a time over
 * the whole text.
 */
#include "foundation/text/KeysToSymbolsTransformer.h"

namespace {

struct KeySymbol {
    std::string_view key;
    std::string_view symbol;
};

constexpr KeySymbol keySymbols[] = {
    {"\t", "\u21E5"},
    {"\n", "\u21A9"},
    {" ", "\u23B5"},
};

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    // The next search starts after the inserted text, so a replacement is never scanned again.
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

} // namespace

std::string KeysToSymbolsTransformer::transform(std::string_view text, bool forward) {
    std::string out(text);
    for (const auto& [key, symbol] : keySymbols) {
        if (forward)
            replaceAll(out, key, symbol);
        else
            replaceAll(out, symbol, key);
    }
    return out;
}
