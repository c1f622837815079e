/*
 * Declares every known uniform type in one static table and answers the lookups on it. The table
 * holds parents, extensions, MIME types, X11 clipboard names and marker texts. On first use, a
 * function-local static index turns the table into hash maps keyed by identifier, extension,
 * normalised MIME type and clipboard target. The index holds pointers and string views into the
 * table, which lives as long as the program. Conformance walks the parent lists upward from a
 * type. Building both statics is thread-safe under C++11 rules, and nothing changes them
 * afterwards.
 */
#include "platform/text/UniformTypes.h"

#include "platform/base/ASCII.h"

#include <algorithm>
#include <cassert>
#include <filesystem>
#include <system_error>
#include <unordered_map>

namespace platform {
namespace {

// One row of the table; `parents` name other rows by identifier, and the index asserts that each
// of them is declared.
struct DeclaredType {
    std::string_view identifier;
    std::string_view description;
    std::vector<std::string_view> parents;
    std::vector<std::string_view> extensions; // lower case, the preferred one first
    std::vector<std::string_view> mimeTypes;  // the preferred one first
    // Defaulted so most rows give only the first five fields; only the concealed type sets a name
    // and a marker text.
    std::vector<std::string_view> x11Names = {};
    std::string_view markerText = {};
};

// Every type the program knows, with everything known about it. Each MIME type and X11 name
// belongs to one type only, so that each lookup has one answer; an extension may serve
// several types (files of UTF-8 text are ".txt" files too), and the type declared first is
// the one the extension stands for.
const std::vector<DeclaredType>& declaredTypes() {
    // The order of rows matters for shared extensions: "txt" first appears under plain text, so it
    // stands for public.plain-text rather than the UTF-8 type.
    static const std::vector<DeclaredType> types = {
        {kUTTypeItem, "item", {}, {}, {}},
        {kUTTypeContent, "content", {}, {}, {}},
        {kUTTypeCompositeContent, "composite content", {kUTTypeContent}, {}, {}},
        {kUTTypeData, "data", {kUTTypeItem}, {}, {"application/octet-stream"}},
        {kUTTypeDirectory, "directory", {kUTTypeItem}, {}, {}},
        {kUTTypeFolder, "folder", {kUTTypeDirectory}, {}, {"inode/directory"}},
        {kUTTypePackage, "package", {kUTTypeDirectory}, {}, {}},
        {kUTTypeURL, "URL", {kUTTypeData}, {}, {}},
        {kUTTypeFileURL, "file URL", {kUTTypeURL}, {}, {"text/uri-list"}},

        {kUTTypeText, "text", {kUTTypeData, kUTTypeContent}, {}, {}},
        {kUTTypePlainText, "plain text", {kUTTypeText}, {"txt", "text"}, {"text/plain"}},
        {kUTTypeUTF8PlainText,
         "UTF-8 plain text",
         {kUTTypePlainText},
         {"txt"},
         {"text/plain;charset=utf-8"},
         {"UTF8_STRING"}},
        {kUTTypeUTF16ExternalPlainText,
         "UTF-16 plain text with byte-order mark",
         {kUTTypePlainText},
         {},
         {}},
        {kUTTypeUTF16PlainText, "UTF-16 plain text", {kUTTypePlainText}, {}, {}},
        {kUTTypeDelimitedText, "delimited text", {kUTTypeText}, {}, {}},
        {kUTTypeCommaSeparatedText,
         "comma-separated values",
         {kUTTypeDelimitedText},
         {"csv"},
         {"text/csv"}},
        {kUTTypeTabSeparatedText,
         "tab-separated values",
         {kUTTypeDelimitedText},
         {"tsv"},
         {"text/tab-separated-values"}},
        {kUTTypeUTF8TabSeparatedText,
         "UTF-8 tab-separated values",
         {kUTTypeTabSeparatedText},
         {},
         {}},
        {kUTTypeRTF, "rich text (RTF)", {kUTTypeText}, {"rtf"}, {"text/rtf", "application/rtf"}},
        {kUTTypeRTFD,
         "rich text with attachments (RTFD)",
         {kUTTypePackage, kUTTypeCompositeContent},
         {"rtfd"},
         {}},
        {kUTTypeFlatRTFD,
         "flat rich text with attachments",
         {kUTTypeData, kUTTypeCompositeContent},
         {},
         {}},
        {kUTTypeHTML, "HTML text", {kUTTypeText}, {"html", "htm"}, {"text/html"}},
        {kUTTypeXML, "XML text", {kUTTypeText}, {"xml"}, {"application/xml", "text/xml"}},
        {kUTTypeSourceCode, "source code", {kUTTypePlainText}, {}, {}},
        {kUTTypeAssemblyLanguageSource, "assembly source", {kUTTypeSourceCode}, {"s"}, {}},
        {kUTTypeCSource, "C source", {kUTTypeSourceCode}, {"c"}, {"text/x-csrc"}},
        {kUTTypeObjectiveCSource, "Objective-C source", {kUTTypeSourceCode}, {"m"}, {}},
        {kUTTypeSwiftSource, "Swift source", {kUTTypeSourceCode}, {"swift"}, {}},
        {kUTTypeCPlusPlusSource,
         "C++ source",
         {kUTTypeSourceCode},
         {"cpp", "cc", "cxx", "c++"},
         {"text/x-c++src"}},
        {kUTTypeObjectiveCPlusPlusSource, "Objective-C++ source", {kUTTypeSourceCode}, {"mm"}, {}},
        {kUTTypeCHeader, "C header", {kUTTypeSourceCode}, {"h"}, {"text/x-chdr"}},
        {kUTTypeCPlusPlusHeader,
         "C++ header",
         {kUTTypeSourceCode},
         {"hpp", "hh", "hxx", "h++"},
         {"text/x-c++hdr"}},
        {kUTTypeJavaSource, "Java source", {kUTTypeSourceCode}, {"java"}, {"text/x-java"}},
        {kUTTypeScript, "script", {kUTTypeSourceCode}, {}, {}},
        {kUTTypeAppleScript, "AppleScript text", {kUTTypeScript}, {"applescript"}, {}},
        // Compiled scripts are binary.
        {kUTTypeOSAScript, "compiled script", {kUTTypeData}, {"scpt"}, {}},
        {kUTTypeJavaScript,
         "JavaScript source",
         {kUTTypeScript},
         {"js", "mjs"},
         {"text/javascript", "application/javascript"}},
        {kUTTypeShellScript,
         "shell script",
         {kUTTypeScript},
         {"sh", "command"},
         {"application/x-shellscript"}},
        {kUTTypePerlScript,
         "Perl script",
         {kUTTypeShellScript},
         {"pl", "pm"},
         {"application/x-perl"}},
        {kUTTypePythonScript, "Python script", {kUTTypeShellScript}, {"py"}, {"text/x-python"}},
        {kUTTypeRubyScript, "Ruby script", {kUTTypeShellScript}, {"rb"}, {"application/x-ruby"}},
        {kUTTypePHPScript, "PHP script", {kUTTypeShellScript}, {"php"}, {"application/x-php"}},
        {kUTTypeJSON, "JSON", {kUTTypeText}, {"json"}, {"application/json"}},
        {kUTTypePropertyList, "property list", {kUTTypeData}, {"plist"}, {}},
        {kUTTypeXMLPropertyList, "XML property list", {kUTTypeXML, kUTTypePropertyList}, {}, {}},
        {kUTTypeM3UPlaylist, "M3U playlist", {kUTTypeText}, {"m3u"}, {"audio/x-mpegurl"}},
        {kUTTypeVCard, "vCard", {kUTTypeText}, {"vcf", "vcard"}, {"text/vcard", "text/x-vcard"}},

        {kUTTypeImage, "image", {kUTTypeData, kUTTypeContent}, {}, {}},
        {kUTTypeJPEG, "JPEG image", {kUTTypeImage}, {"jpeg", "jpg", "jpe"}, {"image/jpeg"}},
        {kUTTypeJPEG2000, "JPEG 2000 image", {kUTTypeImage}, {"jp2"}, {"image/jp2"}},
        {kUTTypeTIFF, "TIFF image", {kUTTypeImage}, {"tiff", "tif"}, {"image/tiff"}},
        {kUTTypePICT, "PICT image", {kUTTypeImage}, {"pict", "pct"}, {"image/x-pict"}},
        {kUTTypeGIF, "GIF image", {kUTTypeImage}, {"gif"}, {"image/gif"}},
        {kUTTypePNG, "PNG image", {kUTTypeImage}, {"png"}, {"image/png"}},
        {kUTTypeQuickTimeImage, "QuickTime image", {kUTTypeImage}, {"qtif", "qti"}, {}},
        {kUTTypeAppleICNS, "icon image", {kUTTypeImage}, {"icns"}, {"image/x-icns"}},
        {kUTTypeBMP, "BMP image", {kUTTypeImage}, {"bmp"}, {"image/bmp", "image/x-bmp"}},
        {kUTTypeICO,
         "Windows icon image",
         {kUTTypeImage},
         {"ico"},
         {"image/vnd.microsoft.icon", "image/x-icon"}},
        {kUTTypeRawImage, "camera raw image", {kUTTypeImage}, {}, {}},
        {kUTTypeScalableVectorGraphics, "SVG image", {kUTTypeImage}, {"svg"}, {"image/svg+xml"}},
        {kUTTypeWebP, "WebP image", {kUTTypeImage}, {"webp"}, {"image/webp"}},

        {kUTTypeAudiovisualContent, "audiovisual content", {kUTTypeData, kUTTypeContent}, {}, {}},
        {kUTTypeMovie, "movie", {kUTTypeAudiovisualContent}, {}, {}},
        {kUTTypeVideo, "video", {kUTTypeMovie}, {}, {}},
        {kUTTypeQuickTimeMovie,
         "QuickTime movie",
         {kUTTypeMovie},
         {"mov", "qt"},
         {"video/quicktime"}},
        {kUTTypeMPEG, "MPEG movie", {kUTTypeMovie}, {"mpg", "mpeg", "mpe"}, {"video/mpeg"}},
        {kUTTypeMPEG2Video, "MPEG-2 video", {kUTTypeVideo}, {"m2v"}, {}},
        {kUTTypeMPEG2TransportStream,
         "MPEG-2 transport stream",
         {kUTTypeMovie},
         {"m2ts"},
         {"video/mp2t"}},
        {kUTTypeMPEG4, "MPEG-4 movie", {kUTTypeMovie}, {"mp4"}, {"video/mp4"}},
        {kUTTypeAppleM4V, "MPEG-4 video", {kUTTypeMPEG4}, {"m4v"}, {"video/x-m4v"}},
        {kUTTypeAppleProtectedMPEG4Video, "protected MPEG-4 video", {kUTTypeAppleM4V}, {}, {}},
        {kUTTypeAVIMovie, "AVI movie", {kUTTypeMovie}, {"avi"}, {"video/x-msvideo"}},

        {kUTTypePDF,
         "PDF document",
         {kUTTypeData, kUTTypeCompositeContent},
         {"pdf"},
         {"application/pdf"}},
        {kUTTypeWebArchive,
         "web archive",
         {kUTTypeData, kUTTypeCompositeContent},
         {"webarchive"},
         {}},
        {kUTTypeConcealed,
         "concealed contents",
         {},
         {},
         {},
         {"x-kde-passwordManagerHint"},
         "secret"},
    };
    return types;
}

// Targets and MIME types are matched without regard to ASCII case or blanks.
std::string targetKey(std::string_view target) {
    // Example: "Text/Plain; Charset=UTF-8" becomes "text/plain;charset=utf-8". Only spaces and
    // tabs are dropped, wherever they stand.
    std::string key = asciiLowercased(target);
    std::erase_if(key, [](char c) { return c == ' ' || c == '\t'; });
    return key;
}

// The four maps give each key to one type; byTarget holds both MIME types and X11 names, so a
// clipboard target can be either.
struct TypeIndex {
    std::unordered_map<std::string_view, const DeclaredType*> byIdentifier;
    // Keys are the extensions exactly as declared; lookups lowercase the query, so an extension
    // entered in upper case in the table would never be found.
    std::unordered_map<std::string, const DeclaredType*> byExtension;
    std::unordered_map<std::string, const DeclaredType*> byMIMEType;
    std::unordered_map<std::string, const DeclaredType*> byTarget;
};

const TypeIndex& typeIndex() {
    static const TypeIndex index = [] {
        TypeIndex made;
        for (const auto& type : declaredTypes()) {
            // Each identifier must be unique, as must each normalised MIME type and X11 name; in
            // builds with NDEBUG these checks vanish.
            [[maybe_unused]] bool unique = made.byIdentifier.emplace(type.identifier, &type).second;
            assert(unique && "a type is declared twice");
            for (auto extension : type.extensions)
                made.byExtension.emplace(std::string(extension), &type);
            for (auto mimeType : type.mimeTypes) {
                unique = made.byMIMEType.emplace(targetKey(mimeType), &type).second;
                assert(unique && "a MIME type belongs to two types");
                // No assertion is needed here, because the byMIMEType check just above already
                // rules out a second type with this key.
                made.byTarget.emplace(targetKey(mimeType), &type);
            }
            for (auto name : type.x11Names) {
                unique = made.byTarget.emplace(targetKey(name), &type).second;
                assert(unique && "an X11 name belongs to two types");
            }
        }
        // This pass runs after every identifier has been indexed, so a parent declared further
        // down the table still counts.
        for (const auto& type : declaredTypes())
            for (auto parent : type.parents)
                assert(made.byIdentifier.contains(parent) && "a parent type is not declared");
        return made;
    }();
    return index;
}

// Gives nullptr for any identifier not in the table, which callers treat as "no answer".
const DeclaredType* declared(std::string_view identifier) {
    const auto& byIdentifier = typeIndex().byIdentifier;
    const auto found = byIdentifier.find(identifier);
    return found == byIdentifier.end() ? nullptr : found->second;
}

template <typename Map, typename Key>
std::optional<std::string> identifierIn(const Map& map, const Key& key) {
    const auto found = map.find(key);
    if (found == map.end()) return std::nullopt;
    return std::string(found->second->identifier);
}

// Relies on the table's rule that the preferred extension or MIME type comes first.
std::optional<std::string> first(const std::vector<std::string_view>& texts) {
    if (texts.empty()) return std::nullopt;
    return std::string(texts.front());
}

} // namespace

// Example: public.python-script climbs through shell-script, script, source-code and plain-text to
// reach public.text. A type equal to `parent` is true even when undeclared.
bool typeConformsTo(std::string_view type, std::string_view parent) {
    // The declared graph is small and free of cycles; a walk up from the type finds the
    // parent or runs out.
    std::vector<std::string_view> pending{type};
    // The stack has no visited set, so a type reached by two routes is walked twice; that is
    // harmless because the graph has no cycles.
    while (!pending.empty()) {
        const std::string_view current = pending.back();
        pending.pop_back();
        if (current == parent) return true;
        // An undeclared current type adds no parents, so the branch ends there.
        if (const DeclaredType* declaration = declared(current))
            pending.insert(pending.end(), declaration->parents.begin(), declaration->parents.end());
    }
    return false;
}

std::optional<std::string> preferredFilenameExtensionForType(std::string_view type) {
    const DeclaredType* declaration = declared(type);
    // A declared type without extensions, such as public.text, gives nullopt just like an
    // undeclared one.
    return declaration ? first(declaration->extensions) : std::nullopt;
}

std::optional<std::string> preferredTypeForFilenameExtension(std::string_view extension) {
    // "JPG" is lowercased to "jpg" and found under public.jpeg. Only the first row that declares
    // an extension answers for it.
    return identifierIn(typeIndex().byExtension, asciiLowercased(extension));
}

std::optional<std::string> preferredMIMETypeForType(std::string_view type) {
    const DeclaredType* declaration = declared(type);
    return declaration ? first(declaration->mimeTypes) : std::nullopt;
}

std::optional<std::string> preferredTypeForMIMEType(std::string_view mimeType) {
    // Normalised as in the index, so "TEXT/HTML " still finds public.html.
    return identifierIn(typeIndex().byMIMEType, targetKey(mimeType));
}

std::optional<std::string> typeDescription(std::string_view type) {
    const DeclaredType* declaration = declared(type);
    if (!declaration) return std::nullopt;
    return std::string(declaration->description);
}

std::optional<std::string> typeOfFile(const std::string& path) {
    std::error_code error;
    // The error_code overload does not throw, and status follows symbolic links.
    const auto status = std::filesystem::status(path, error);
    // Either a failed query or a missing file gives nullopt.
    if (error || !std::filesystem::exists(status)) return std::nullopt;
    if (std::filesystem::is_directory(status)) return std::string(kUTTypeFolder);
    // extension() keeps the dot: "/tmp/a.PNG" gives ".PNG", and ".bashrc" or "Makefile" give an
    // empty string.
    const std::string extension = std::filesystem::path(path).extension().string();
    // A size above one skips an empty extension and a lone "."; substr(1) drops the dot, so "PNG"
    // resolves to public.png.
    if (extension.size() > 1)
        if (auto type = preferredTypeForFilenameExtension(std::string_view(extension).substr(1)))
            return type;
    // Any existing file whose extension is missing or undeclared counts as plain data.
    return std::string(kUTTypeData);
}

std::vector<std::string> clipboardTargetsForType(std::string_view type) {
    const DeclaredType* declaration = declared(type);
    // Undeclared types, and declared ones with no MIME or X11 name such as com.apple.rtfd, travel
    // under their own identifier.
    if (!declaration || (declaration->mimeTypes.empty() && declaration->x11Names.empty()))
        return {std::string(type)};
    // MIME types are offered before X11 names, each list in declared order and spelled as declared
    // rather than normalised.
    std::vector<std::string> targets(declaration->mimeTypes.begin(), declaration->mimeTypes.end());
    targets.insert(targets.end(), declaration->x11Names.begin(), declaration->x11Names.end());
    return targets;
}

std::string typeForClipboardTarget(std::string_view target) {
    // Example: "UTF8_STRING" normalises to "utf8_string" and finds public.utf8-plain-text. An
    // unknown target such as "com.apple.rtfd" comes back unchanged, which completes the round trip
    // of clipboardTargetsForType.
    return identifierIn(typeIndex().byTarget, targetKey(target)).value_or(std::string(target));
}

std::string_view clipboardMarkerText(std::string_view type) {
    const DeclaredType* declaration = declared(type);
    // Gives an empty view for undeclared types and for every row that leaves markerText at its
    // default.
    return declaration ? declaration->markerText : std::string_view();
}

} // namespace platform
