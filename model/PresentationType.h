#pragma once

#include <cstdint>

// How the interface shows a clipping, decided by its kinds mask (Kinds.h) alone: the rule
// that the queue rows, the naming of clippings and the clipping actions share. The numbers
// are those the display lists store.
enum class PresentationType : std::uint8_t {
    text = 1,
    image = 2,
    file = 3,
    link = 4,
    pdf = 5,
    video = 6,
    otherTypes = 255
};

// The first rule that matches, over the low 32 bits of the mask: text and image and
// Microsoft data together are text; an image that is no icon is an image; a file URL is a
// file; an image or movie is video when a movie, else image; without text or link, a PDF
// is PDF, a quasi image or drawing an image, anything else other; then link, else text.
PresentationType presentationTypeOfKinds(std::uint64_t kinds);

// Text or link.
bool isTextOrLinkKinds(std::uint64_t kinds);
