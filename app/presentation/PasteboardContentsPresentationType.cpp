#include "app/presentation/PasteboardContentsPresentationType.h"

#include "model/Kinds.h"

#include <cassert>
#include <cstdlib>

using platform::store::key;
using platform::store::Predicate;

PresentationType pasteboardContentsPresentationType(std::uint64_t kinds, std::uint64_t dataLength) {
    if (kinds == 0 && dataLength == 0) return PresentationType::text;
    return presentationTypeOfKinds(kinds);
}

namespace {

// The wrapper's kinds masked with `mask` equal `value`.
Predicate kindsMasked(std::uint64_t mask, std::uint64_t value) {
    return key("itemsWrapper.kinds").bitAnd(mask) == value;
}

// The bits of the first rules: text with image and Microsoft data (67), and image without
// icon (6 masked to 2), which every type but text and image must rule out.
const std::uint64_t textImageMicrosoft = Kinds::text | Kinds::image | Kinds::microsoftDataObject;
const std::uint64_t imageIcon = Kinds::image | Kinds::icon;

Predicate makePredicate(PresentationType type) {
    const Predicate notRule1 = !kindsMasked(textImageMicrosoft, textImageMicrosoft);
    const Predicate notRule2 = !kindsMasked(imageIcon, Kinds::image);
    switch (type) {
    case PresentationType::text:
        // Rule 1, or rule 6 with text and none of image, file, link, movie (2099).
        return kindsMasked(textImageMicrosoft, textImageMicrosoft) ||
               (notRule2 && kindsMasked(Kinds::text | Kinds::image | Kinds::link | Kinds::fileURL |
                                            Kinds::movie,
                                        Kinds::text));
    case PresentationType::image:
        // Rule 2; rule 4 without file or movie (2082); rule 5 with quasi image (3131) or
        // drawing (7227) and neither text, image, link, file, PDF nor movie.
        return notRule1 &&
               (kindsMasked(imageIcon, Kinds::image) ||
                kindsMasked(Kinds::image | Kinds::fileURL | Kinds::movie, Kinds::image) ||
                kindsMasked(3131, Kinds::quasiImage) || kindsMasked(7227, Kinds::drawing));
    case PresentationType::file:
        return notRule1 && notRule2 && kindsMasked(Kinds::fileURL, Kinds::fileURL);
    case PresentationType::link:
        // Link, and none of image, file, movie (2098).
        return notRule1 && notRule2 && kindsMasked(2098, Kinds::link);
    case PresentationType::pdf:
        // PDF, and none of text, image, link, file, movie (3123).
        return notRule1 && notRule2 && kindsMasked(3123, Kinds::pdf);
    case PresentationType::video:
        return notRule1 && notRule2 && kindsMasked(Kinds::fileURL | Kinds::movie, Kinds::movie);
    case PresentationType::otherTypes:
        // None of text, image, link, file, PDF, movie, quasi image, drawing (7227).
        return notRule1 && notRule2 && kindsMasked(7227, 0);
    }
    assert(type == PresentationType::otherTypes && "Unrecognized content type");
    std::abort();
}

} // namespace

const Predicate& pasteboardContentsPredicate(PresentationType type) {
    static const Predicate text = makePredicate(PresentationType::text);
    static const Predicate image = makePredicate(PresentationType::image);
    static const Predicate file = makePredicate(PresentationType::file);
    static const Predicate link = makePredicate(PresentationType::link);
    static const Predicate pdf = makePredicate(PresentationType::pdf);
    static const Predicate video = makePredicate(PresentationType::video);
    static const Predicate other = makePredicate(PresentationType::otherTypes);
    switch (type) {
    case PresentationType::text:
        return text;
    case PresentationType::image:
        return image;
    case PresentationType::file:
        return file;
    case PresentationType::link:
        return link;
    case PresentationType::pdf:
        return pdf;
    case PresentationType::video:
        return video;
    case PresentationType::otherTypes:
        return other;
    }
    assert(type == PresentationType::otherTypes && "Unrecognized content type");
    std::abort();
}
