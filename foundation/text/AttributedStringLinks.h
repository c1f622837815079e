// Not used by the program yet: the clipping preview, which shows links in rich text.
#pragma once

#include "platform/base/Color.h"
#include "platform/text/AttributedString.h"

namespace OV {

// Links in attributed text: making written addresses clickable, showing links as plain
// coloured text (and back), and the link look of button titles. The in-place changes go
// through changeAttribute() (AttributedStringDisplay.h), so restoreOriginalAttribute() of
// the link and colour attributes undoes them.
//
//     OV::addLinkAttributesToUnattributedLinks(text);  // "see www.example.com" gets a link
//     OV::replaceLinksWithColor(text, gray);            // links read as gray text

// Every address detectLinks() finds (LinkDetection.h) gets a link attribute with its URL,
// unless some of its characters already carry a link.
void addLinkAttributesToUnattributedLinks(platform::AttributedString& text);

// Every linked character gets `color` for each colour attribute (foreground, strikethrough,
// stroke, underline) and loses its link.
void replaceLinksWithColor(platform::AttributedString& text, const platform::Color& color);

// Within links, an underline colour that is present becomes `color`; links without one and
// the links themselves stay.
void changeLinkUnderlinesToColor(platform::AttributedString& text, const platform::Color& color);

// A copy in the link look: foreground colour (0, 0.5, 1); with `underline` also a single
// underline in that colour.
platform::AttributedString hyperlinkStyleWithUnderline(const platform::AttributedString& text,
                                                       bool underline);

} // namespace OV
