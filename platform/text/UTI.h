#pragma once

#include "platform/base/URL.h"

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The questions the clipping model asks of type identifiers: is a pasteboard type an image,
// a text, a movie; what extension does a saved file of the type get; what type has a file;
// and what text hides in a "dyn." identifier, for dumps and displays of pasteboard types.
// The answers come from the declared types of UniformTypes.h.
//
//     if (platform::isImageUTI(type)) ...
//     platform::decodedDynamicUTI("dyn.ah62d4rv4gk8zavcgea");   // "?0=6:2=PDF "

bool isImageUTI(std::string_view type); // conforms to kUTTypeImage
bool isTextUTI(std::string_view type);  // conforms to kUTTypeText
bool isMovieUTI(std::string_view type); // conforms to kUTTypeMovie

std::optional<std::string> preferredFileExtensionOfUTI(std::string_view type);
// The preferred type of files with the extension, whatever it conforms to.
std::optional<std::string> UTIOfFileExtension(std::string_view extension);
// The type of the file a file URL points to (typeOfFile); nullopt when there is no such
// file, and for URLs of other schemes, whose paths name no local file.
std::optional<std::string> UTIOfFileAtURL(const URL& url);
// UTIOfFileAtURL, else the type of the path's extension.
std::optional<std::string> UTIOfFileURL(const URL& url);

// The text a dynamic type identifier carries: "dyn.a" followed by five-bit symbols that
// spell UTF-8 bytes. Nullopt for any other identifier; a symbol outside the alphabet or
// bits left over at the end are logged before giving nullopt.
std::optional<std::string> decodedDynamicUTI(std::string_view type);

// A debugging aid that nothing calls: checks fixed lists of image, text and movie types
// against isImageUTI, isTextUTI and isMovieUTI, logging each answer, and stops the process
// with an assertion where a function disagrees with typeConformsTo.
void verifyConformance();

} // namespace platform
