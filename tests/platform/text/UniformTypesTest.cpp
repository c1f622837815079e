/*
 * Tests the uniform type table: conformance through declared parents, lookups between types and
 * filename extensions, MIME types and descriptions, the mapping between types and X11 clipboard
 * targets, and the typing of files on disk. Most tests build a table of cases and check every row,
 * streaming the inputs into the failure message. ScratchFolder supplies real files, folders and
 * symbolic links for typeOfFile.
 */
#include "platform/text/UniformTypes.h"

#include "tests/support/ScratchFolder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace {

using namespace platform;

// Conformance holds for a type itself and through chains of declared parents, as PNG reaches item
// and content through image and data, but never from a parent down to a child. A folder is not
// data, and RTFD is a directory rather than text. An undeclared type conforms only to itself, and
// the dynamic identifier here does not conform to data.
TEST(UniformTypes, ConformanceFollowsDeclaredParents) {
    const struct {
        std::string_view type;
        std::string_view parent;
        bool conforms;
    } cases[] = {
        {kUTTypePNG, kUTTypeImage, true},
        {kUTTypePNG, kUTTypeData, true},
        {kUTTypePNG, kUTTypeItem, true},
        {kUTTypePNG, kUTTypeContent, true},
        {kUTTypePNG, kUTTypeText, false},
        {kUTTypePICT, kUTTypeImage, true},
        {kUTTypeUTF8PlainText, kUTTypeText, true},
        {kUTTypeUTF8TabSeparatedText, kUTTypeDelimitedText, true},
        {kUTTypePythonScript, kUTTypeSourceCode, true},
        {kUTTypeXMLPropertyList, kUTTypeText, true},
        {kUTTypeXMLPropertyList, kUTTypePropertyList, true},
        {kUTTypeOSAScript, kUTTypeText, false},
        {kUTTypeRTFD, kUTTypeText, false},
        {kUTTypeRTFD, kUTTypeDirectory, true},
        {kUTTypeAppleProtectedMPEG4Video, kUTTypeMovie, true},
        {kUTTypeMPEG2Video, kUTTypeVideo, true},
        {kUTTypeMovie, kUTTypeVideo, false}, // a parent does not conform to its child
        {kUTTypeFileURL, kUTTypeURL, true},
        {kUTTypeFolder, kUTTypeData, false},
        {"dyn.ah62d4rv4gk8zavcgea", kUTTypeData, false},
        {"com.example.private", "com.example.private", true},
        {"com.example.private", kUTTypeItem, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(typeConformsTo(c.type, c.parent), c.conforms) << c.type << " to " << c.parent;
}

// Extension lookup ignores letter case, wants the bare extension without a dot, and gives nothing
// for an empty or unknown one. When several types share an extension, the first declared one wins.
TEST(UniformTypes, FilenameExtensions) {
    const struct {
        std::string_view extension;
        std::optional<std::string> type;
    } lookups[] = {
        {"png", "public.png"},
        {"PNG", "public.png"},
        {"jpg", "public.jpeg"},
        {"Jpeg", "public.jpeg"},
        {"txt", "public.plain-text"}, // declared first of the types that use it
        {"webarchive", "com.apple.webarchive"},
        {".png", std::nullopt},
        {"", std::nullopt},
        {"tar", std::nullopt},
    };
    for (const auto& c : lookups)
        EXPECT_EQ(preferredTypeForFilenameExtension(c.extension), c.type) << c.extension;

    const struct {
        std::string_view type;
        std::optional<std::string> extension;
    } preferred[] = {
        {kUTTypeJPEG, "jpeg"}, {kUTTypeTIFF, "tiff"},        {kUTTypeUTF8PlainText, "txt"},
        {kUTTypePDF, "pdf"},   {kUTTypeImage, std::nullopt}, {"com.example.private", std::nullopt},
    };
    // The reverse lookup gives the preferred spelling, such as "jpeg" rather than "jpg", and gives
    // nothing for abstract types like image or for undeclared types.
    for (const auto& c : preferred)
        EXPECT_EQ(preferredFilenameExtensionForType(c.type), c.extension) << c.type;
}

// A type without a MIME twin, like flat RTFD, has no MIME type. MIME lookup maps aliases such as
// application/rtf and ignores letter case. A charset parameter can pick a narrower type:
// "text/plain" gives public.plain-text, but with charset=UTF-8 it gives public.utf8-plain-text.
TEST(UniformTypes, MIMETypesAndDescriptions) {
    EXPECT_EQ(preferredMIMETypeForType(kUTTypePNG), "image/png");
    EXPECT_EQ(preferredMIMETypeForType(kUTTypeRTF), "text/rtf");
    EXPECT_EQ(preferredMIMETypeForType(kUTTypeFlatRTFD), std::nullopt);
    EXPECT_EQ(preferredTypeForMIMEType("application/rtf"), "public.rtf");
    EXPECT_EQ(preferredTypeForMIMEType("Text/Plain; charset=UTF-8"), "public.utf8-plain-text");
    EXPECT_EQ(preferredTypeForMIMEType("text/plain"), "public.plain-text");
    EXPECT_EQ(preferredTypeForMIMEType("application/x-example"), std::nullopt);

    EXPECT_EQ(typeDescription(kUTTypePNG), "PNG image");
    EXPECT_EQ(typeDescription("com.example.private"), std::nullopt);
}

// The X11 side of the table: what each type is offered as, and what each target is read as.
TEST(UniformTypes, ClipboardTargetsMapBothWays) {
    const struct {
        std::string_view type;
        std::vector<std::string> targets;
    } cases[] = {
        {kUTTypeUTF8PlainText, {"text/plain;charset=utf-8", "UTF8_STRING"}},
        {kUTTypeHTML, {"text/html"}},
        {kUTTypeRTF, {"text/rtf", "application/rtf"}},
        {kUTTypePNG, {"image/png"}},
        {kUTTypeFileURL, {"text/uri-list"}},
        {kUTTypeConcealed, {"x-kde-passwordManagerHint"}},
        // Without a MIME twin a type travels under its own name.
        {kUTTypeFlatRTFD, {"com.apple.flat-rtfd"}},
        {"com.example.private", {"com.example.private"}},
    };
    // Each listed target, including secondary ones like UTF8_STRING and application/rtf, must read
    // back as the type that offers it. The target list must match in order.
    for (const auto& c : cases) {
        EXPECT_EQ(clipboardTargetsForType(c.type), c.targets) << c.type;
        for (const auto& target : c.targets)
            EXPECT_EQ(typeForClipboardTarget(target), c.type) << target;
    }
    // A bare "text/plain" maps to plain text rather than UTF-8 text. A name the table lacks, such
    // as TARGETS, passes through unchanged.
    EXPECT_EQ(typeForClipboardTarget("text/plain"), "public.plain-text");
    EXPECT_EQ(typeForClipboardTarget("TARGETS"), "TARGETS");

    // The concealed type carries the marker text "secret". Other types give an empty string.
    EXPECT_EQ(clipboardMarkerText(kUTTypeConcealed), "secret");
    EXPECT_EQ(clipboardMarkerText(kUTTypeUTF8PlainText), "");
}

// Directories are folders, including one reached through a symbolic link. Regular files take their
// extension's type regardless of case, and otherwise read as public.data, as "archive.tar",
// "README" and ".profile" do. A missing path or a dangling link gives nothing.
TEST(UniformTypes, TypeOfFileIsFolderExtensionTypeOrPlainData) {
    const ScratchFolder folder;
    EXPECT_EQ(typeOfFile(folder.path()), "public.folder");
    EXPECT_EQ(typeOfFile(folder.writeFile("picture.PNG", "x")), "public.png");
    EXPECT_EQ(typeOfFile(folder.writeFile("archive.tar", "x")), "public.data");
    EXPECT_EQ(typeOfFile(folder.writeFile("README", "x")), "public.data");
    EXPECT_EQ(typeOfFile(folder.writeFile(".profile", "x")), "public.data");
    EXPECT_EQ(typeOfFile(folder / "missing.png"), std::nullopt);

    std::filesystem::create_directory(folder / "inner");
    std::filesystem::create_directory_symlink(folder / "inner", folder / "link");
    EXPECT_EQ(typeOfFile(folder / "link"), "public.folder");
    std::filesystem::create_symlink(folder / "gone", folder / "dangling.png");
    EXPECT_EQ(typeOfFile(folder / "dangling.png"), std::nullopt);
}

} // namespace
