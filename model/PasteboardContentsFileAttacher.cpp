/*
 * Saves a clipping's text or image as a file in a per-contents subfolder of the attachment folder,
 * and records the file's URL on a pasteboard item. Both attach methods choose the data and the
 * extension, then build a base name that fits within the file-name limit. They then call
 * writeFile, which finds or creates the subfolder, writes only when nothing is at that path yet,
 * and adds the URL. Subfolder names are the wrapper's CRC-64 in hexadecimal. Clean-up parses those
 * names back and deletes the subfolders whose CRC no items wrapper in the context still has.
 */
#include "model/PasteboardContentsFileAttacher.h"

#include "foundation/files/FileManagerExtras.h"
#include "foundation/files/Folders.h"
#include "foundation/runtime/Error.h"
#include "foundation/runtime/Log.h"
#include "foundation/text/AttributedStringRTFD.h"
#include "foundation/text/DateExtras.h"
#include "foundation/text/StringExtras.h"
#include "model/BitmapFileType.h"
#include "model/ManagedObjectExtras.h"
#include "model/PasteboardContents.h"
#include "model/PasteboardContentsItemsWrapper.h"
#include "platform/base/ErrorInfo.h"
#include "platform/base/FileContents.h"
#include "platform/text/UniformTypes.h"

#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

// Linear search of a static table, so the returned pointer stays valid for the life of the
// program. Any type outside the five listed gives nullptr.
const BitmapFileType* BitmapFileType::forType(std::string_view type) {
    static const std::array<std::pair<std::string_view, BitmapFileType>, 5> table{{
        {platform::kUTTypePNG, {"png", platform::ImageFormat::png}},
        {platform::kUTTypeJPEG, {"jpg", platform::ImageFormat::jpeg}},
        {platform::kUTTypeTIFF, {"tiff", platform::ImageFormat::tiff}},
        {platform::kUTTypeGIF, {"gif", platform::ImageFormat::gif}},
        {platform::kUTTypeBMP, {"bmp", platform::ImageFormat::bmp}},
    }};
    for (const auto& [uti, fileType] : table)
        if (uti == type) return &fileType;
    return nullptr;
}

namespace {

// 17 bytes holds the 16 hexadecimal digits of a 64-bit value plus the terminator. The output is
// lowercase with no leading zeros, e.g. 255 gives "ff".
std::string hexadecimal(std::uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%" PRIx64, value);
    return text;
}

// The last part of a type identifier split at "." and "-" ("public.jpeg-2000" gives
// "2000"), safe as part of a file name.
std::string extensionOfType(const std::string& type) {
    const auto last = type.find_last_of(".-");
    // A type with neither separator is used whole, e.g. "png" stays "png".
    return OV::cleanseFileOrFolderName(last == std::string::npos ? type : type.substr(last + 1));
}

// "<base>.<extension>" within the 255 bytes a Linux file name may have, the base cut on a
// UTF-8 character boundary when it must.
std::string fileNameWithExtension(std::string base, const std::string& extension) {
    constexpr std::size_t limit = 255;
    // Room left for the base after the dot and the extension, e.g. a 3-byte extension leaves 251
    // bytes. An extension of 254 bytes or more leaves no room and empties the base.
    const std::size_t room = limit > extension.size() + 1 ? limit - extension.size() - 1 : 0;
    if (base.size() > room) {
        std::size_t cut = room;
        // Steps back over UTF-8 continuation bytes (10xxxxxx) so the cut lands on a lead byte and
        // no character is split. base[cut] is in range because base is longer than room.
        while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80)
            --cut;
        base.resize(cut);
    }
    return base + "." + extension;
}

// Absent data and zero-length data are treated alike as nothing usable.
bool isEmpty(const std::optional<platform::Data>& data) {
    return !data || data->empty();
}

} // namespace

// MARK: Names and folders

std::string PasteboardContentsFileAttacher::adjustBaseName(const std::string& name,
                                                           const std::string& kind,
                                                           platform::Date date) {
    return OV::cleanseFileOrFolderName(
        name.empty() ? kind + " on " + OV::stringInDigitalDateTimeAMPM(date) : name);
}

std::string PasteboardContentsFileAttacher::adjustBaseFileName(const std::string& name,
                                                               const std::string& text,
                                                               platform::Date date) {
    // The text stands in only when no name is given. If its cleaned prefix comes out empty,
    // adjustBaseName falls back to "Text on <date>".
    return adjustBaseName(
        name.empty() ? OV::removeExtraSpaces(OV::visiblePrefixOfMaxLength(text, 128, true)) : name,
        "Text", date);
}

std::optional<platform::URL>
PasteboardContentsFileAttacher::createOrGetSubfolderForContents(PasteboardContents& contents) {
    auto wrapper = contents.itemsWrapper();
    const auto subfolder = folderURL_.appendingPathComponent(
        OV::cleanseFileOrFolderName(hexadecimal(wrapper ? wrapper->crc64() : 0)));
    try {
        OV::createFolderIfNeeded(subfolder.path());
    } catch (const OV::Error& error) {
        OV::logMessage("PasteboardContentsFileMaker error: %s", error.what());
        return std::nullopt;
    }
    return subfolder;
}

void PasteboardContentsFileAttacher::addFileURL(const platform::URL& url,
                                                platform::PasteboardItem& item) {
    item.setDataForType(platform::Data::fromString(url.absoluteString()),
                        PasteboardContentsItemTypeAndData::fileURLType);
}

void PasteboardContentsFileAttacher::writeFile(
    const std::string& fileName, PasteboardContents& contents, platform::PasteboardItem& item,
    const std::function<bool(const platform::URL&, std::string& error)>& write) {
    auto subfolder = createOrGetSubfolderForContents(contents);
    if (!subfolder) return;
    const auto file = subfolder->appendingPathComponent(fileName);
    std::error_code ignored;
    // symlink_status does not follow links, so even a dangling link at the path counts as present
    // and suppresses the write. A failed status check reads as absent, and the write is then
    // attempted.
    if (!std::filesystem::exists(std::filesystem::symlink_status(file.path(), ignored))) {
        std::string error;
        // The writer reports its failure through `error`; in that case no URL is added to the
        // item.
        if (!write(file, error)) {
            OV::logMessage("Can't create file '%s': %s", file.absoluteString().c_str(),
                           error.c_str());
            return;
        }
    }
    // Reached both after a write and when the file already existed, so attaching equal contents
    // again reuses the earlier file.
    addFileURL(file, item);
}

// MARK: Attaching

void PasteboardContentsFileAttacher::attachTextFileToItem(platform::PasteboardItem& item,
                                                          const TextObject& text,
                                                          PasteboardContents& contents) {
    std::optional<platform::Data> data;
    std::string extension;
    bool package = false;
    // Preference order is flat RTFD, then RTF, then UTF-8 plain text. When none is present, an
    // empty .txt file is still written.
    if ((data = item.dataForType(platform::kUTTypeFlatRTFD)))
        extension = "rtfd", package = true;
    else if ((data = item.dataForType(platform::kUTTypeRTF)))
        extension = "rtf";
    else {
        data = item.dataForType(platform::kUTTypeUTF8PlainText).value_or(platform::Data());
        extension = "txt";
    }
    // The base name comes from the clipping's name or, when it has none, from the plain string of
    // the same text object being saved.
    const auto name = fileNameWithExtension(adjustBaseFileName(contents.name().value_or(""),
                                                               plainStringOfObject(text),
                                                               contents.creationDate()),
                                            extension);
    writeFile(name, contents, item, [&](const platform::URL& file, std::string& error) {
        // The RTFD package is written from the text object, not from the pasteboard bytes; a plain
        // string is first wrapped as attributed text with no attributes.
        if (package) {
            const auto* rich = std::get_if<platform::AttributedString>(&text);
            auto failure = OV::writeToRTFDAtURL(
                rich ? *rich : platform::AttributedString(std::get<std::string>(text)), file);
            if (failure) error = failure->description;
            return !failure;
        }
        platform::ErrorInfo failure;
        // Every branch above gives data a value, so it always holds one here, though possibly
        // empty.
        if (platform::writeFileAtomically(file.path(), data->view(), &failure)) return true;
        error = failure.description;
        return false;
    });
}

void PasteboardContentsFileAttacher::attachImageFileOfBitmapUTI(const std::string& type,
                                                                PasteboardContentsItem& imageItem,
                                                                PasteboardContents& contents,
                                                                platform::PasteboardItem& item) {
    std::optional<platform::Data> data;
    std::string entryType = type;
    // A requested type is tried first on its own entry. Without a type, or when that entry is
    // missing or empty, the first non-quasi image entry is used, then the first quasi one.
    if (!type.empty()) data = imageItem.readDataOfType(type);
    if (isEmpty(data)) {
        auto entry = imageItem.readImageTADIfQuasi(false);
        if (!entry) entry = imageItem.readImageTADIfQuasi(true);
        if (!entry) return;
        entryType = entry->type();
        data = entry->resolveData(diskCache(imageItem).get());
        if (isEmpty(data)) return;
    }
    // The target format is the requested type or, without one, the found entry's type; it is null
    // when that is not one of the five bitmap types.
    const auto* bitmapType = BitmapFileType::forType(type.empty() ? entryType : type);
    // Conversion runs only when a type was requested and the data came from a different entry. For
    // example, requesting "public.png" on an item holding only JPEG data decodes the JPEG and
    // re-encodes it as PNG.
    if (!type.empty() && type != entryType) {
        if (!bitmapType) {
            OV::logMessage("Unsupported bitmap UTI: %s", type.c_str());
            return;
        }
        platform::ErrorInfo error;
        auto image = platform::Image::decode(*data, &error);
        // A null decoded image and a failed encode both leave data empty, and the log carries
        // whatever error text decode or encode set.
        data = image.isNull() ? std::nullopt : image.encode(bitmapType->fileType, &error);
        if (isEmpty(data)) {
            OV::logMessage("Can't convert image to '%s': %s", type.c_str(),
                           error.description.c_str());
            return;
        }
    }
    const auto extension =
        bitmapType ? bitmapType->fileExtension : extensionOfType(type.empty() ? entryType : type);
    const auto name = fileNameWithExtension(
        adjustBaseName(contents.name().value_or(""), "Image", contents.creationDate()), extension);
    writeFile(name, contents, item, [&](const platform::URL& file, std::string& error) {
        platform::ErrorInfo failure;
        if (platform::writeFileAtomically(file.path(), data->view(), &failure)) return true;
        error = failure.description;
        return false;
    });
}

// MARK: Clean-up

void PasteboardContentsFileAttacher::cleanAttachmentFolderAgainstMOC(
    platform::store::Context& context) {
    std::error_code error;
    // Only the top level is listed. A missing or unreadable folder is logged and nothing is
    // deleted.
    std::filesystem::directory_iterator entries(folderURL_.path(), error);
    if (error) {
        OV::logMessage("Error cleaning attachment folder %s: %s",
                       folderURL_.absoluteString().c_str(), error.message().c_str());
        return;
    }
    for (const auto& entry : entries) {
        const auto name = entry.path().filename().string();
        char* end = nullptr;
        // Parsing stops at the first non-hexadecimal character. A name with no leading hexadecimal
        // digit leaves end at the start and is skipped.
        const auto crc64 = std::strtoull(name.c_str(), &end, 16);
        if (end == name.c_str()) continue;
        auto count = PasteboardContentsItemsWrapper::countHavingCRC64(crc64, context, nullptr);
        // The subfolder is kept when the count could not be taken or when any wrapper still has
        // this CRC; only a known count of zero leads to deletion.
        if (!count || *count > 0) continue;
        try {
            // A failed delete is logged, and the loop goes on with the next entry.
            OV::deleteFolder(entry.path().string());
        } catch (const OV::Error& failure) {
            OV::logMessage("%s error: %s",
                           "-[PasteboardContentsFileAttacher cleanAttachmentFolderAgainstMOC:]",
                           failure.what());
        }
    }
}

void PasteboardContentsFileAttacher::removeAttachmentFolder() {
    try {
        // Deletes the whole attachment folder together with every contents subfolder; a failure is
        // only logged.
        OV::deleteFolder(folderURL_.path());
    } catch (const OV::Error& failure) {
        OV::logMessage("%s error: %s", "PasteboardContentsFileAttacher::removeAttachmentFolder",
                       failure.what());
    }
}
