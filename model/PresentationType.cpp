/*
 * Maps a kinds mask to a presentation type by testing rules in a fixed order, so an earlier rule
 * wins: text with image and Microsoft data is text before any image rule runs.
 */
#include "model/PresentationType.h"

#include "model/Kinds.h"

PresentationType presentationTypeOfKinds(std::uint64_t mask) {
    // Bits above 31 are dropped before any test.
    const std::uint32_t kinds = static_cast<std::uint32_t>(mask);
    auto has = [kinds](std::uint64_t bits) { return (kinds & bits) != 0; };
    if (has(Kinds::text) && has(Kinds::image) && has(Kinds::microsoftDataObject))
        return PresentationType::text;
    if (has(Kinds::image) && !has(Kinds::icon)) return PresentationType::image;
    if (has(Kinds::fileURL)) return PresentationType::file;
    // Any image reaching here is an icon, since other images returned above; a movie wins over it.
    if (has(Kinds::image) || has(Kinds::movie))
        return has(Kinds::movie) ? PresentationType::video : PresentationType::image;
    if (!has(Kinds::text) && !has(Kinds::link)) {
        if (has(Kinds::pdf)) return PresentationType::pdf;
        if (has(Kinds::quasiImage) || has(Kinds::drawing)) return PresentationType::image;
        return PresentationType::otherTypes;
    }
    return has(Kinds::link) ? PresentationType::link : PresentationType::text;
}

bool isTextOrLinkKinds(std::uint64_t kinds) {
    auto type = presentationTypeOfKinds(kinds);
    return type == PresentationType::text || type == PresentationType::link;
}
