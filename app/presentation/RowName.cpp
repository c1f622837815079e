/*
 * Builds a short name for a clipping to use in messages. It reads the clipping into a fresh local
 * cache, picks a presentation type from the kinds and data length, and quotes the start of the
 * text through quotedBeginning for text and links. Other types get a fixed phrase or the file
 * names, and the size in bytes is the fallback.
 */
#include "app/presentation/RowName.h"

#include "app/presentation/PasteboardContentsCache.h"
#include "app/presentation/PasteboardContentsPresentationType.h"
#include "foundation/text/StringExtras.h"
#include "model/PasteboardContents.h"

#include <cstdint>
#include <string>

namespace {

constexpr std::size_t maxQuotedLength = 40;

// The first line, cut to maxQuotedLength characters ("…" where cut), in quotes.
std::string quotedBeginning(const TextObject& text) {
    // U+FFFC takes three bytes in UTF-8, which is why each match erases 3.
    std::string whole = plainStringOfObject(text);
    // Pictures in a rich text are no words.
    for (auto at = whole.find("\uFFFC"); at != std::string::npos; at = whole.find("\uFFFC"))
        whole.erase(at, 3);
    // The limit is the whole length, so any difference from `whole` comes only from the flag,
    // which the quoted name treats as keeping the first line.
    const std::string line = OV::visiblePrefixOfMaxLength(whole, whole.size(), true);
    std::string shown = OV::visiblePrefixOfMaxLength(line, maxQuotedLength, true);
    // Measured before trailing blanks are trimmed, so trimming alone never adds the "…"; a
    // 50-character line is cut to 40 and gets "…”".
    const bool cut = shown.size() < line.size();
    while (!shown.empty() && (shown.back() == ' ' || shown.back() == '\t'))
        shown.pop_back();
    return "“" + shown + (cut ? "…”" : "”");
}

} // namespace

std::string rowNameOfContents(PasteboardContents& clipping) {
    PasteboardContentsCache cache;
    // The data length must be read first, because the presentation type below depends on it.
    cache.readDataLengthInContents(clipping);
    const std::uint64_t kinds = cache.kindsOfContents(clipping);
    const std::string size = std::to_string(cache.dataLength()) + " bytes";
    switch (pasteboardContentsPresentationType(kinds, cache.dataLength())) {
    case PresentationType::text:
    case PresentationType::otherTypes:
        // HTML alone reads as text, as on its row.
        if (const auto text = cache.readTextInContents(clipping, 400))
            return quotedBeginning(*text);
        return size;
    case PresentationType::link:
        if (const auto link = cache.readLinkInContents(clipping, 400))
            return quotedBeginning(*link);
        return size;
    case PresentationType::image:
        return "a picture";
    case PresentationType::file:
        // Both URLs are read into the cache before fileURL() is asked; without a URL the row is
        // just "a file".
        cache.readFileURLInPO(clipping);
        cache.readResolvedFileURLInPO(clipping);
        return cache.fileURL() ? cache.fileOrFolderNames() : "a file";
    case PresentationType::pdf:
        return "a PDF";
    case PresentationType::video:
        return "a video";
    }
    // Reached only for a type value outside the cases above.
    return size;
}
