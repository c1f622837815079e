#pragma once

#include "platform/base/Data.h"
#include "platform/base/URL.h"
#include "platform/text/AttributedString.h"

#include <optional>

namespace platform {
struct ErrorInfo;
} // namespace platform

namespace OV {

// Rich text as RTF documents and RTFD packages, for saving clippings as files and for
// putting them on the clipboard.
//
// An RTFD package is a folder ("Notes.rtfd/") holding the text as "TXT.rtf" and each
// attachment as a file beside it, which the RTF names by file name. It exists only as a
// folder here: there is no flat, single-stream RTFD on this desktop, so RTFDData() gives
// RTF with the pictures inside it.
//
//     if (auto error = OV::writeToRTFDAtURL(text, platform::URL::fileURL(path, true)))
//         OV::logMessage("%s", error->logText().c_str());

// The whole text as RTF; PNG and JPEG attachments are embedded as pictures, other
// attachments are named only.
platform::Data RTFData(const platform::AttributedString& text);

// The whole text as one stream of rich text with its attachments: the same as RTFData().
platform::Data RTFDData(const platform::AttributedString& text);

// Writes the text as an RTFD package at the file URL, replacing whatever is there in one
// step: the package is made in a temporary folder beside it and then swapped in, so a
// failure leaves the old package (or nothing) in place. Attachments get file names of
// their own within the package: a name's folder part is dropped and a name used twice
// gets a number ("image 2.png"), so no name reaches outside the package or hides another.
// Answers nullopt on success, else what failed (domain platform::posixErrorDomain, the errno as the
// code).
std::optional<platform::ErrorInfo> writeToRTFDAtURL(const platform::AttributedString& text,
                                                    const platform::URL& url);

} // namespace OV
