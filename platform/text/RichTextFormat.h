#pragma once

#include "platform/base/Data.h"
#include "platform/text/AttributedString.h"
#include "platform/text/TextReadLimits.h"

#include <optional>

namespace platform {

struct ErrorInfo;

// Reading and writing RTF, the rich-text form that text/rtf on the clipboard and .rtf
// files carry.
//
// The reader takes what the desktop text systems write: the form of the Cocoa text system
// (\cocoartf, \expandedcolortbl, "\" line breaks, HYPERLINK fields, \NeXTGraphic
// attachments of RTFD packages) and that of LibreOffice, word processors and browsers
// (\stylesheet, \info, \*\generator, \uc fallbacks, code pages by \ansicpg and font
// charsets, \pict pictures, tables). What it keeps is what AttributedString models:
// fonts (family, size, bold, italic, fixed pitch), colours, underline and strikethrough,
// links, paragraph alignment, indents and spacing, table cells (each cell's text ends
// with a line break and carries a table-cell text block), and PNG or JPEG pictures as
// attachments named "image.png" / "image.jpg". Everything else is skipped.
//
// Hidden text (\v) is left out, \caps text is read in capitals, the Unicode form of
// \upr is read instead of its ANSI form, the \nonesttables fallback is skipped, and the
// picture of a floating shape (its "pib" property) is read as an attachment.
//
// Untrusted input is safe: the reader keeps no recursion, takes time linear in the input
// and memory bounded by TextReadLimits, and answers nullopt with an ErrorInfo in
// TextFormatError's domain only for data that is not RTF. Groups nested deeper than the
// reader keeps states for still give their text (in the formatting of the deepest kept
// group), and data cut short inside a group gives what was read, with a log line.
//
// The writer produces RTF that the reader turns back into an equal attributed string
// (font sizes to the half point, colours to 8 bits per component with alpha dropped, a
// default paragraph style read back as none, fonts of well-known fixed-pitch families
// gaining the monospace trait, "\n" after the last table cell when the text ends there),
// and that other programs read: code page 1252 with \u escapes for other characters, one
// group per run. Text blocks that are no table cells have no RTF form and are left out.
//
//     if (auto text = platform::readRTF(clipboardData, &error)) ...
//     platform::Data rtf = platform::writeRTF(*text);
std::optional<AttributedString> readRTF(const Data& data, ErrorInfo* error = nullptr,
                                        const TextReadLimits& limits = {});

// How writeRTF puts attachments into the document.
enum class RTFAttachments {
    // PNG and JPEG pictures as \pict data; other files as references by name only.
    embedded,
    // Every attachment as a \NeXTGraphic reference by file name, for an RTFD package that
    // keeps the files beside the document.
    fileReferences,
};

Data writeRTF(const AttributedString& text, RTFAttachments attachments = RTFAttachments::embedded);

} // namespace platform
