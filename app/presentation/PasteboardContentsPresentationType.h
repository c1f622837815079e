#pragma once

#include "model/PresentationType.h"
#include "platform/store/Predicate.h"

#include <concepts>
#include <cstdint>

// How a queue row and a display cache show a clipping. The rule from the kinds mask is the
// model's (model/PresentationType.h); here are the two things the interface adds: the type
// of a display cache, and for each type a fetch predicate on PasteboardContents that
// selects exactly the clippings presentationTypeOfKinds() gives that type (without kinds:
// other), so display lists can filter by type in the store:
//
//     auto images = context.fetch<PasteboardContents>(
//         FetchRequest::forEntity("PasteboardContents")
//             .where(pasteboardContentsPredicate(PresentationType::image)));

// Text when the cache has neither kinds nor data, else the type of its kinds.
PresentationType pasteboardContentsPresentationType(std::uint64_t kinds, std::uint64_t dataLength);

// The same; contents of no kind the rows know that still read as text (HTML alone, as a
// browser or `xclip -t text/html` may offer it) are text, and so are an image's contents
// whose cache holds text rather than the picture (a document's text with its pictures in
// it: the loader reads the text only then).
template <class Cache>
requires requires(const Cache& cache) {
    { cache.kinds() } -> std::convertible_to<std::uint64_t>;
    { cache.dataLength() } -> std::convertible_to<std::uint64_t>;
    {bool(cache.text())};
}
PresentationType pasteboardContentsPresentationTypeOfCache(const Cache& cache) {
    const PresentationType type =
        pasteboardContentsPresentationType(cache.kinds(), cache.dataLength());
    return (type == PresentationType::otherTypes || type == PresentationType::image) && cache.text()
               ? PresentationType::text
               : type;
}

// The predicate of a type, built once per type. A value that is none of the seven types
// stops the program: it is a programming error.
const platform::store::Predicate& pasteboardContentsPredicate(PresentationType type);
