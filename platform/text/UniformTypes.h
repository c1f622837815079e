#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The uniform type identifiers the program knows ("public.png", "public.utf8-plain-text"):
// which type conforms to which, their file-name extensions, MIME types and readable names,
// and the names under which each travels on the X11 clipboard. One table in
// UniformTypes.cpp declares all of it; a type missing there is added there and nowhere else.
//
//     platform::typeConformsTo("public.png", platform::kUTTypeImage);        // true
//     platform::preferredTypeForFilenameExtension("JPG");                   // "public.jpeg"
//     platform::clipboardTargetsForType("public.utf8-plain-text");
//         // {"text/plain;charset=utf-8", "UTF8_STRING"}
//
// A type that is not declared conforms only to itself and has no extension, MIME type or
// name: "dyn." identifiers and other programs' private types are like that. Everything
// here is immutable and safe from any thread.

inline constexpr std::string_view kUTTypeItem = "public.item";
inline constexpr std::string_view kUTTypeContent = "public.content";
inline constexpr std::string_view kUTTypeCompositeContent = "public.composite-content";
inline constexpr std::string_view kUTTypeData = "public.data";
inline constexpr std::string_view kUTTypeDirectory = "public.directory";
inline constexpr std::string_view kUTTypeFolder = "public.folder";
inline constexpr std::string_view kUTTypePackage = "com.apple.package";
inline constexpr std::string_view kUTTypeURL = "public.url";
inline constexpr std::string_view kUTTypeFileURL = "public.file-url";

inline constexpr std::string_view kUTTypeText = "public.text";
inline constexpr std::string_view kUTTypePlainText = "public.plain-text";
inline constexpr std::string_view kUTTypeUTF8PlainText = "public.utf8-plain-text";
inline constexpr std::string_view kUTTypeUTF16ExternalPlainText =
    "public.utf16-external-plain-text";
inline constexpr std::string_view kUTTypeUTF16PlainText = "public.utf16-plain-text";
inline constexpr std::string_view kUTTypeDelimitedText = "public.delimited-values-text";
inline constexpr std::string_view kUTTypeCommaSeparatedText = "public.comma-separated-values-text";
inline constexpr std::string_view kUTTypeTabSeparatedText = "public.tab-separated-values-text";
inline constexpr std::string_view kUTTypeUTF8TabSeparatedText =
    "public.utf8-tab-separated-values-text";
inline constexpr std::string_view kUTTypeRTF = "public.rtf";
inline constexpr std::string_view kUTTypeRTFD = "com.apple.rtfd";
inline constexpr std::string_view kUTTypeFlatRTFD = "com.apple.flat-rtfd";
inline constexpr std::string_view kUTTypeHTML = "public.html";
inline constexpr std::string_view kUTTypeXML = "public.xml";
inline constexpr std::string_view kUTTypeSourceCode = "public.source-code";
inline constexpr std::string_view kUTTypeAssemblyLanguageSource = "public.assembly-source";
inline constexpr std::string_view kUTTypeCSource = "public.c-source";
inline constexpr std::string_view kUTTypeObjectiveCSource = "public.objective-c-source";
inline constexpr std::string_view kUTTypeSwiftSource = "public.swift-source";
inline constexpr std::string_view kUTTypeCPlusPlusSource = "public.c-plus-plus-source";
inline constexpr std::string_view kUTTypeObjectiveCPlusPlusSource =
    "public.objective-c-plus-plus-source";
inline constexpr std::string_view kUTTypeCHeader = "public.c-header";
inline constexpr std::string_view kUTTypeCPlusPlusHeader = "public.c-plus-plus-header";
inline constexpr std::string_view kUTTypeJavaSource = "com.sun.java-source";
inline constexpr std::string_view kUTTypeScript = "public.script";
inline constexpr std::string_view kUTTypeAppleScript = "com.apple.applescript.text";
inline constexpr std::string_view kUTTypeOSAScript = "com.apple.applescript.script";
inline constexpr std::string_view kUTTypeJavaScript = "com.netscape.javascript-source";
inline constexpr std::string_view kUTTypeShellScript = "public.shell-script";
inline constexpr std::string_view kUTTypePerlScript = "public.perl-script";
inline constexpr std::string_view kUTTypePythonScript = "public.python-script";
inline constexpr std::string_view kUTTypeRubyScript = "public.ruby-script";
inline constexpr std::string_view kUTTypePHPScript = "public.php-script";
inline constexpr std::string_view kUTTypeJSON = "public.json";
inline constexpr std::string_view kUTTypePropertyList = "com.apple.property-list";
inline constexpr std::string_view kUTTypeXMLPropertyList = "com.apple.xml-property-list";
inline constexpr std::string_view kUTTypeM3UPlaylist = "public.m3u-playlist";
inline constexpr std::string_view kUTTypeVCard = "public.vcard";

inline constexpr std::string_view kUTTypeImage = "public.image";
inline constexpr std::string_view kUTTypeJPEG = "public.jpeg";
inline constexpr std::string_view kUTTypeJPEG2000 = "public.jpeg-2000";
inline constexpr std::string_view kUTTypeTIFF = "public.tiff";
inline constexpr std::string_view kUTTypePICT = "com.apple.pict";
inline constexpr std::string_view kUTTypeGIF = "com.compuserve.gif";
inline constexpr std::string_view kUTTypePNG = "public.png";
inline constexpr std::string_view kUTTypeQuickTimeImage = "com.apple.quicktime-image";
inline constexpr std::string_view kUTTypeAppleICNS = "com.apple.icns";
inline constexpr std::string_view kUTTypeBMP = "com.microsoft.bmp";
inline constexpr std::string_view kUTTypeICO = "com.microsoft.ico";
inline constexpr std::string_view kUTTypeRawImage = "public.camera-raw-image";
inline constexpr std::string_view kUTTypeScalableVectorGraphics = "public.svg-image";
inline constexpr std::string_view kUTTypeWebP = "org.webmproject.webp";

inline constexpr std::string_view kUTTypeAudiovisualContent = "public.audiovisual-content";
inline constexpr std::string_view kUTTypeMovie = "public.movie";
inline constexpr std::string_view kUTTypeVideo = "public.video";
inline constexpr std::string_view kUTTypeQuickTimeMovie = "com.apple.quicktime-movie";
inline constexpr std::string_view kUTTypeMPEG = "public.mpeg";
inline constexpr std::string_view kUTTypeMPEG2Video = "public.mpeg-2-video";
inline constexpr std::string_view kUTTypeMPEG2TransportStream = "public.mpeg-2-transport-stream";
inline constexpr std::string_view kUTTypeMPEG4 = "public.mpeg-4";
inline constexpr std::string_view kUTTypeAppleM4V = "com.apple.m4v-video";
inline constexpr std::string_view kUTTypeAppleProtectedMPEG4Video =
    "com.apple.protected-mpeg-4-video";
inline constexpr std::string_view kUTTypeAVIMovie = "public.avi";

inline constexpr std::string_view kUTTypePDF = "com.adobe.pdf";
inline constexpr std::string_view kUTTypeWebArchive = "com.apple.webarchive";
// Marks clipboard contents that password managers put there and want kept out of histories.
inline constexpr std::string_view kUTTypeConcealed = "org.nspasteboard.ConcealedType";

// Whether `type` is `parent` or descends from it through the declared parents.
bool typeConformsTo(std::string_view type, std::string_view parent);

// The extension files of the type are usually named with ("png"), without a dot.
std::optional<std::string> preferredFilenameExtensionForType(std::string_view type);
// The declared type files with this extension hold; the extension is compared without regard
// to ASCII case and comes without a dot. Nullopt for an extension nothing declares.
std::optional<std::string> preferredTypeForFilenameExtension(std::string_view extension);

std::optional<std::string> preferredMIMETypeForType(std::string_view type);
// MIME types are compared without regard to ASCII case or blanks
// ("text/plain; charset=UTF-8" is "text/plain;charset=utf-8").
std::optional<std::string> preferredTypeForMIMEType(std::string_view mimeType);

// The readable name of the type ("PNG image").
std::optional<std::string> typeDescription(std::string_view type);

// The type of what is at `path`, as a desktop's file manager reports it: "public.folder" for
// a folder, else the declared type of the file's extension, else "public.data". Symbolic
// links are followed. Nullopt when nothing is there or it can't be examined.
std::optional<std::string> typeOfFile(const std::string& path);

// The X11 clipboard targets that carry data of the type, the one to offer first first: the
// type's MIME types and the older X11 names for them ("UTF8_STRING"). A type without a MIME
// twin travels under its own identifier as the target name.
std::vector<std::string> clipboardTargetsForType(std::string_view type);
// The type whose data a target carries; the target itself when no declared type has it.
std::string typeForClipboardTarget(std::string_view target);
// Marker types carry a fixed text on X11 instead of data of their own: the concealed type
// is written as the target "x-kde-passwordManagerHint" holding "secret". (A reader takes the
// target alone for it, whatever it holds: a password manager may answer it late or never.)
// Empty for every other type.
std::string_view clipboardMarkerText(std::string_view type);

} // namespace platform
