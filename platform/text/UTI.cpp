/*
 * Answers the clipping model's type questions mostly by passing them to the declared-type
 * functions of UniformTypes.h. The image, text and movie tests are conformance checks, and the
 * extension lookups pass straight through. A file URL's type comes from the file on disk first and
 * from its extension second. decodedDynamicUTI alone works on its own: it unpacks five bits per
 * symbol into a byte string that must be valid UTF-8. verifyConformance and its helpers in the
 * anonymous namespace only log and assert.
 */
#include "platform/text/UTI.h"

#include "platform/base/ASCII.h"
#include "platform/base/SystemLog.h"
#include "platform/text/UniformTypes.h"
#include "platform/text/Utf16.h"

#include <cassert>
#include <cstdint>
#include <unicode/ustring.h>
#include <vector>

namespace platform {
namespace {

// The decoder skips exactly this many characters of the identifier before reading symbols.
constexpr std::string_view dynamicPrefix = "dyn.a";

// The 32 symbols of dynamic identifiers; a symbol's value is its position. Letters that
// read like digits (i, j, l, o) are left out.
constexpr std::string_view dynamicAlphabet = "abcdefghkmnpqrstuvwxyz0123456789";
// Thirty-two symbols are what make each one worth exactly five bits in the decoder.
static_assert(dynamicAlphabet.size() == 32);

// With no buffer, u_strFromUTF8 only measures, so the status alone tells whether the bytes
// convert; a malformed sequence leaves a failure status other than buffer overflow and gives
// false.
bool isWellFormedUtf8(std::string_view bytes) {
    UErrorCode status = U_ZERO_ERROR;
    std::int32_t length = 0;
    u_strFromUTF8(nullptr, 0, &length, bytes.data(), static_cast<std::int32_t>(bytes.size()),
                  &status);
    // Measuring a text that is not empty reports that the (absent) buffer is too small.
    return U_SUCCESS(status) || status == U_BUFFER_OVERFLOW_ERROR;
}

// Logs the expected answer first, then compares it with typeConformsTo; "SHOULD" in the error line
// means typeConformsTo said yes where `answer` said no. Returns true only when both agree.
bool conformsOrLogs(std::string_view type, std::string_view parent, bool answer) {
    systemLogFormat("UTI test: %.*s is %.*s? %d", int(type.size()), type.data(), int(parent.size()),
                    parent.data(), answer ? 1 : 0);
    const bool platformAnswer = typeConformsTo(type, parent);
    if (answer != platformAnswer)
        systemLogFormat("UTI CONFORMANCE ERROR: %.*s %s conform to %.*s", int(type.size()),
                        type.data(), platformAnswer ? "SHOULD" : "should NOT", int(parent.size()),
                        parent.data());
    return answer == platformAnswer;
}

// The assertion acts only in builds without NDEBUG; elsewhere a disagreement shows up in the log
// and nothing more.
void verifySet(const std::vector<std::string_view>& types, std::string_view parent,
               bool (*function)(std::string_view)) {
    systemLogFormat("-------- Test UTI conformance to %.*s --------", int(parent.size()),
                    parent.data());
    for (std::string_view type : types) {
        // Every type is checked and logged, even after an earlier one disagreed, unless the
        // assertion has already stopped the process.
        [[maybe_unused]] const bool agrees = conformsOrLogs(type, parent, function(type));
        assert(agrees && "UTI conformance error");
    }
}

} // namespace

// An undeclared identifier conforms only to itself, so a "dyn." type or another program's private
// type gives false in all three tests.
bool isImageUTI(std::string_view type) {
    return typeConformsTo(type, kUTTypeImage);
}

bool isTextUTI(std::string_view type) {
    return typeConformsTo(type, kUTTypeText);
}

bool isMovieUTI(std::string_view type) {
    return typeConformsTo(type, kUTTypeMovie);
}

std::optional<std::string> preferredFileExtensionOfUTI(std::string_view type) {
    return preferredFilenameExtensionForType(type);
}

std::optional<std::string> UTIOfFileExtension(std::string_view extension) {
    return preferredTypeForFilenameExtension(extension);
}

// Both an empty path and a scheme other than file give nullopt before the disk is touched;
// typeOfFile then also gives nullopt when nothing exists at the path.
std::optional<std::string> UTIOfFileAtURL(const URL& url) {
    const std::string path = url.path();
    if (path.empty() || !url.isFileURL()) return std::nullopt;
    return typeOfFile(path);
}

std::optional<std::string> UTIOfFileURL(const URL& url) {
    // The fallback to the extension still answers for a path with nothing on disk and for URLs of
    // other schemes; an extension nothing declares gives nullopt.
    if (auto type = UTIOfFileAtURL(url)) return type;
    const std::string extension = url.pathExtension();
    if (extension.empty()) return std::nullopt;
    return UTIOfFileExtension(extension);
}

std::optional<std::string> decodedDynamicUTI(std::string_view type) {
    // Fewer than six characters leave no symbol after the five-character prefix.
    if (type.size() < 6 || !containsIgnoringAsciiCase(type, dynamicPrefix)) return std::nullopt;
    std::string bytes;
    std::uint32_t accumulator = 0;
    // The count of bits in `accumulator` not yet emitted as a byte; after each step it stays below
    // 8.
    long bits = 0;
    for (std::size_t i = dynamicPrefix.size(); i < type.size(); ++i) {
        // The lookup is exact, so an upper-case letter counts as outside the alphabet and ends
        // decoding.
        const auto value = dynamicAlphabet.find(type[i]);
        if (value == std::string_view::npos) {
            // The log prints `length` bytes starting at i, as decodeUtf8 measures them there,
            // rather than a single byte.
            const std::size_t length = decodeUtf8(type, i).length;
            systemLogFormat("unrecognized encoded character: %.*s", int(length), type.data() + i);
            return std::nullopt;
        }
        // Trace for "b" then "c": accumulator 1 with 5 bits, then (1 << 5) | 2 = 34 with 10 bits.
        accumulator = (accumulator << 5) | static_cast<std::uint32_t>(value);
        bits += 5;
        if (bits >= 8) {
            bits -= 8;
            // Emits the top eight of the pending bits; in the trace bits drops to 2 and 34 >> 2
            // gives the byte 8.
            bytes.push_back(static_cast<char>(accumulator >> bits));
            // Keeps only the bits not yet emitted: 34 & 3 leaves 2, so the accumulator never grows
            // past 13 bits.
            accumulator &= (1u << bits) - 1;
        }
    }
    // Leftover bits that are all zero are padding and pass; in the trace above the leftover value
    // 2 is not zero, so "bc" gives nullopt.
    if (accumulator != 0) {
        systemLogFormat("%ld leftover bits: %ld", bits, static_cast<long>(accumulator));
        return std::nullopt;
    }
    // The decoded bytes are returned as text, so anything that is not valid UTF-8 is refused.
    if (!isWellFormedUtf8(bytes)) return std::nullopt;
    return bytes;
}

void verifyConformance() {
    // The lists are built once, on the first call. Each list starts with its root type, which
    // passes because a type conforms to itself.
    static const std::vector<std::string_view> images = {kUTTypeImage,
                                                         kUTTypeJPEG,
                                                         kUTTypeJPEG2000,
                                                         kUTTypeTIFF,
                                                         kUTTypePICT,
                                                         kUTTypeGIF,
                                                         kUTTypePNG,
                                                         kUTTypeQuickTimeImage,
                                                         kUTTypeAppleICNS,
                                                         kUTTypeBMP,
                                                         kUTTypeICO,
                                                         kUTTypeRawImage,
                                                         kUTTypeScalableVectorGraphics};
    static const std::vector<std::string_view> texts = {kUTTypeText,
                                                        kUTTypePlainText,
                                                        kUTTypeUTF8PlainText,
                                                        kUTTypeUTF16ExternalPlainText,
                                                        kUTTypeUTF16PlainText,
                                                        kUTTypeDelimitedText,
                                                        kUTTypeCommaSeparatedText,
                                                        kUTTypeTabSeparatedText,
                                                        kUTTypeUTF8TabSeparatedText,
                                                        kUTTypeRTF,
                                                        kUTTypeHTML,
                                                        kUTTypeXML,
                                                        kUTTypeSourceCode,
                                                        kUTTypeAssemblyLanguageSource,
                                                        kUTTypeCSource,
                                                        kUTTypeObjectiveCSource,
                                                        kUTTypeSwiftSource,
                                                        kUTTypeCPlusPlusSource,
                                                        kUTTypeObjectiveCPlusPlusSource,
                                                        kUTTypeCHeader,
                                                        kUTTypeCPlusPlusHeader,
                                                        kUTTypeJavaSource,
                                                        kUTTypeScript,
                                                        kUTTypeAppleScript,
                                                        kUTTypeOSAScript,
                                                        kUTTypeJavaScript,
                                                        kUTTypeShellScript,
                                                        kUTTypePerlScript,
                                                        kUTTypePythonScript,
                                                        kUTTypeRubyScript,
                                                        kUTTypePHPScript,
                                                        kUTTypeJSON,
                                                        kUTTypeXMLPropertyList,
                                                        kUTTypeM3UPlaylist,
                                                        kUTTypeVCard};
    static const std::vector<std::string_view> movies = {
        kUTTypeMovie,          kUTTypeVideo,
        kUTTypeQuickTimeMovie, kUTTypeMPEG,
        kUTTypeMPEG2Video,     kUTTypeMPEG2TransportStream,
        kUTTypeMPEG4,          kUTTypeAppleProtectedMPEG4Video,
        kUTTypeAVIMovie};
    // Images, texts and movies are checked in that order, each set under its own log header.
    verifySet(images, kUTTypeImage, isImageUTI);
    verifySet(texts, kUTTypeText, isTextUTI);
    verifySet(movies, kUTTypeMovie, isMovieUTI);
}

} // namespace platform
