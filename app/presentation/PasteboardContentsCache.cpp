/*
 * Fills one PasteboardContentsCache from a clipping's items wrapper, one read for each kind of
 * content. Each read first resets the fields it owns, then checks the wrapper's kind bits before
 * it touches any entry, so a clipping without that kind leaves those fields empty. Pictures go
 * through loadEntryWithinSize, which decodes at display size under the cache's decode limits and
 * gives the type's icon when the decoder reports a picture as too large. The file reads depend on
 * their order: readFileURLInPO records the stored URL and the file count, readResolvedFileURLInPO
 * then weighs the bookmark against that URL, and the name helpers read fileURL_ and text_ after
 * both.
 */
#include "app/presentation/PasteboardContentsCache.h"

#include "app/presentation/ImageQuickLook.h"
#include "foundation/text/TextShortening.h"
#include "foundation/ui_support/ColorExtras.h"
#include "model/ContextExtras.h"
#include "model/DiskCache.h"
#include "model/Kinds.h"
#include "model/ManagedObjectExtras.h"
#include "model/PasteboardContents.h"
#include "model/PasteboardContentsItemsWrapper.h"
#include "platform/base/ErrorInfo.h"
#include "platform/base/FileContents.h"
#include "platform/image/FileThumbnail.h"
#include "platform/text/HTMLFormat.h"
#include "platform/text/TextAttachment.h"
#include "platform/text/UniformTypes.h"

#include <algorithm>
#include <filesystem>

using platform::Image;
using platform::Size;
using platform::URL;

namespace {

// True when any bit of `kind` is set in `kinds`, so a kind made of several bits matches on any one
// of them.
bool hasKind(std::uint64_t kinds, std::uint64_t kind) {
    return (kinds & kind) != 0;
}

std::optional<PODataSource> sourceOf(PasteboardContentsItemsWrapper& wrapper,
                                     PasteboardContentsItem& item,
                                     const PasteboardContentsItemTypeAndData& entry) {
    return PODataSource::wrapper(wrapper, item, entry);
}

} // namespace

// The side is the smaller side of the bound, capped at 256 and raised to at least 16: a 40 × 1000
// bound gives a 40-pixel icon, 10 × 10 gives 16, and 600 × 600 gives 256. A type with no known
// MIME type gets the generic octet-stream icon.
Image iconOfType(const std::string& type, Size maxSize) {
    const std::string mime =
        platform::preferredMIMETypeForType(type).value_or("application/octet-stream");
    const double side = std::min({maxSize.width, maxSize.height, 256.0});
    return platform::iconForMIMEType(mime, std::max(16, static_cast<int>(side)));
}

const Image& PasteboardContentsCache::imageOrQuasiImage() const {
    return image_.isNull() ? quasiImage_ : image_;
}

// Chosen by whether the image's source is set, not by whether its picture is. After an image entry
// is found but left undecoded (nonFileBasedOnly), this gives the image's source while
// imageOrQuasiImage() gives the quasi image.
const std::optional<PODataSource>& PasteboardContentsCache::imageOrQuasiImageSource() const {
    return imageSource_ ? imageSource_ : quasiImageSource_;
}

bool PasteboardContentsCache::shrunk() const {
    if (shrunkIcns_ || shrunkImage_ || shrunkQuasiImage_ || shrunkText_) return true;
    // With no shrunk flag set, a PDF counts as shrunk only when a thumbnail or a source exists but
    // the document was not kept, as after a thumbnail-only read or one skipped by
    // nonFileBasedOnly.
    if (pdfThumbnail_.isNull() && !pdfSource_) return false;
    return !pdfDocument_;
}

std::uint64_t PasteboardContentsCache::kindsOfContents(PasteboardContents& clipping) {
    auto wrapper = clipping.itemsWrapper();
    // Stored as well as returned; 0 when the clipping has no wrapper.
    kinds_ = wrapper ? wrapper->kinds() : 0;
    return kinds_;
}

Image PasteboardContentsCache::readIcnsInContents(PasteboardContents& clipping, Size maxSize) {
    icns_ = {};
    shrunkIcns_ = false;
    auto wrapper = clipping.itemsWrapper();
    if (!wrapper || !hasKind(wrapper->kinds(), Kinds::icon)) return {};
    auto cache = diskCache(clipping);
    // Only the first ICNS entry found, walking items and then their entries in order, is loaded;
    // the loop returns at that entry.
    for (const auto& item : wrapper->items()) {
        for (const auto& entry : item->typesAndData()) {
            if (!entry.isIcns()) continue;
            LoadedPicture picture = loadEntryWithinSize(entry, clipping, maxSize);
            icns_ = picture.image;
            shrunkIcns_ = picture.shrunk;
            return icns_;
        }
    }
    return {};
}

std::optional<URL> PasteboardContentsCache::readFileURLInPO(PasteboardContents& clipping) {
    fileURLSource_.reset();
    readFileURL_.reset();
    fileURLCount_ = 0;
    auto wrapper = clipping.itemsWrapper();
    if (!wrapper || !hasKind(wrapper->kinds(), Kinds::fileURL)) return std::nullopt;
    // The wrapper supplies the URL and the item and entry that hold it, so the source always
    // points at the entry the URL was read from.
    auto found = wrapper->readFileURLAndTADAndItem();
    if (!found) return std::nullopt;
    fileURLSource_ = sourceOf(*wrapper, *found->item, found->entry);
    // Every file stored counts, also one whose URL can't be read.
    for (const auto& item : wrapper->items()) {
        const auto& entries = item->typesAndData();
        if (std::any_of(entries.begin(), entries.end(),
                        [](const auto& entry) { return entry.isFileURL(); }))
            ++fileURLCount_;
    }
    auto cache = diskCache(clipping);
    // With a disk cache the stored URL is resolved through it; otherwise the URL is kept exactly
    // as stored.
    readFileURL_ = cache ? cache->resolveLocalFileURL(found->url) : found->url;
    return readFileURL_;
}

std::optional<URL>
PasteboardContentsCache::resolveBookmarkForFileURLInPO(PasteboardContents& clipping) {
    auto wrapper = clipping.itemsWrapper();
    if (!wrapper || !hasKind(wrapper->kinds(), Kinds::fileURL)) return std::nullopt;
    auto bookmark = wrapper->readBookmarkForFileURL();
    if (!bookmark || bookmark->size() == 0) return std::nullopt;
    // The bookmark bytes are taken as a path. A relative one is joined to the folder of the
    // context's first store file, so "Files/a.txt" beside "/s/db.sqlite" becomes "/s/Files/a.txt".
    // With no context or no store URL, a relative bookmark gives nullopt.
    std::filesystem::path file(std::string(bookmark->view()));
    if (file.is_relative()) {
        auto context = clipping.context();
        auto storeURL = context ? firstStoreURL(*context) : std::nullopt;
        if (!storeURL) return std::nullopt;
        file = std::filesystem::path(storeURL->path()).parent_path() / file;
    }
    std::error_code ignored;
    // Errors are ignored and count as not existing, so an unreadable location gives nullopt. The
    // directory flag lets a folder come back as a folder URL, and lexical normalising turns
    // "a/../b" into "b".
    if (!std::filesystem::exists(file, ignored)) return std::nullopt;
    return URL::fileURL(file.lexically_normal().string(),
                        std::filesystem::is_directory(file, ignored));
}

// Must follow readFileURLInPO, because it falls back on readFileURL_ and compares the bookmark
// against it.
void PasteboardContentsCache::readResolvedFileURLInPO(PasteboardContents& clipping) {
    auto bookmarked = resolveBookmarkForFileURLInPO(clipping);
    fileURL_ = bookmarked ? bookmarked : readFileURL_;
    // A file that is gone no longer resolves: the row names it from the clipping's text.
    std::error_code ignored;
    // Only file URLs are checked on disk; a URL of another scheme is kept as it is.
    if (fileURL_ && fileURL_->isFileURL() && !std::filesystem::exists(fileURL_->path(), ignored))
        fileURL_.reset();
    // A bookmark that names a path other than the stored URL's marks the file as not local;
    // otherwise the file is local when fileURL_ survived and referrerOwnsParentFolder approves it.
    if (bookmarked && (!readFileURL_ || bookmarked->path() != readFileURL_->path()))
        isFileURLLocal_ = false;
    else
        isFileURLLocal_ = fileURL_ && referrerOwnsParentFolder(*fileURL_);
}

PasteboardContentsCache::LoadedPicture
PasteboardContentsCache::loadEntryWithinSize(const PasteboardContentsItemTypeAndData& entry,
                                             PasteboardContents& clipping, Size maxSize) const {
    auto cache = diskCache(clipping);
    // Data kept in a cache file is never decoded here: a thumbnail of that file is made within
    // maxSize and always counts as shrunk.
    if (entry.isDataInFileURL()) {
        auto file = entry.resolvedDataInFileURL(cache.get());
        if (!file) return {};
        return {platform::fileThumbnail(file->path(), maxSize, decodeLimits_), true};
    }
    const auto& data = entry.rawData();
    if (!data) return {};
    platform::ErrorInfo error;
    // Decoded at the size it is shown: a large picture is never whole in memory.
    platform::ShownImage shown = platform::decodeImageToShowWithinLimits(
        *data, [maxSize](Size size) { return imageSizeWithinSize(size, maxSize); }, decodeLimits_,
        &error);
    if (shown.scaled) return {shown.image, true};
    Image image = shown.image;
    if (image.isNull() && entry.isPDF()) {
        // Cleared so that only the PDF attempt's own error decides the icon case below, not the
        // failed image decode before it.
        error = {};
        if (auto pdf = platform::pdfWithinLimits(platform::PDFPreview::fromData(*data),
                                                 decodeLimits_, &error))
            image = platform::firstPageImageWithinLimits(*pdf, {500, 500}, decodeLimits_);
    }
    // Any failure other than "too large" gives an empty picture that is not shrunk.
    if (image.isNull()) {
        // Too large to decode safely: the row shows what kind of thing it is.
        if (error.code == platform::ImageErrorTooLarge)
            return {iconOfType(entry.type(), maxSize), true};
        return {};
    }
    Image fitted = imageWithinSize(image, maxSize);
    // Shrunk only when fitting changed the picture. With maxSize 400 × 400, an 800 × 600 picture
    // becomes 400 × 300 (the width goes to the bound, the height follows) and is shrunk; 300 × 200
    // comes back as the same image and is not.
    return {fitted, !fitted.isSameImageAs(image)};
}

void PasteboardContentsCache::readImageInPO(PasteboardContents& clipping, Size maxSize,
                                            bool nonFileBasedOnly,
                                            const std::function<void(bool)>& andDo) {
    image_ = {};
    shrunkImage_ = false;
    imageSource_.reset();
    auto wrapper = clipping.itemsWrapper();
    // True also for an entry left undecoded under nonFileBasedOnly, so the loader's callback does
    // not go on to the quasi image for such a clipping.
    bool made = false;
    if (wrapper && hasKind(wrapper->kinds(), Kinds::image)) {
        if (auto found = wrapper->readImageTADAndItemIfQuasi(false)) {
            imageSource_ = sourceOf(*wrapper, *found->item, found->entry);
            if (nonFileBasedOnly && found->entry.isDataInFileURL()) {
                shrunkImage_ = true;
                made = true;
            } else {
                LoadedPicture picture = loadEntryWithinSize(found->entry, clipping, maxSize);
                image_ = picture.image;
                shrunkImage_ = picture.shrunk;
                made = !image_.isNull();
            }
        }
    }
    // Called synchronously, once, on every path, including when the clipping has no image kind.
    if (andDo) andDo(made);
}

void PasteboardContentsCache::readQuasiImageInPO(PasteboardContents& clipping, Size maxSize,
                                                 bool nonFileBasedOnly,
                                                 const std::function<void()>& andDo) {
    quasiImage_ = {};
    shrunkQuasiImage_ = false;
    quasiImageSource_.reset();
    auto wrapper = clipping.itemsWrapper();
    if (wrapper && hasKind(wrapper->kinds(), Kinds::quasiImage)) {
        // The same lookup as readImageInPO, but with true; unlike there, no result is passed to
        // andDo.
        if (auto found = wrapper->readImageTADAndItemIfQuasi(true)) {
            quasiImageSource_ = sourceOf(*wrapper, *found->item, found->entry);
            if (nonFileBasedOnly && found->entry.isDataInFileURL()) {
                shrunkQuasiImage_ = true;
            } else {
                LoadedPicture picture = loadEntryWithinSize(found->entry, clipping, maxSize);
                quasiImage_ = picture.image;
                shrunkQuasiImage_ = picture.shrunk;
            }
        }
    }
    if (andDo) andDo();
}

void PasteboardContentsCache::loadFileURLAsImage(Size maxSize, const std::function<void()>& andDo) {
    // The completion runs before fileThumbnail returns, so capturing `this` does not outlive the
    // call and image_ is set by the time andDo runs. Run after readResolvedFileURLInPO: without
    // fileURL_ the image is null but is still marked shrunk.
    fileThumbnail(
        fileURL_, maxSize,
        [this](const Image& picture) {
            image_ = picture;
            shrunkImage_ = true;
        },
        decodeLimits_);
    if (andDo) andDo();
}

std::optional<TextObject> PasteboardContentsCache::readTextInContents(PasteboardContents& clipping,
                                                                      std::uint64_t maxLength) {
    text_.reset();
    color_.reset();
    shrunkText_ = false;
    auto wrapper = clipping.itemsWrapper();
    if (!wrapper) return std::nullopt;
    std::optional<TextObject> text;
    // The text kind reads the wrapper's text; without it, non-empty HTML alone becomes the text.
    if (hasKind(wrapper->kinds(), Kinds::text))
        text = wrapper->readText();
    else if (auto html = readHTMLInContents(clipping); html && !html->empty())
        text = TextObject(std::move(*html));
    if (!text) return std::nullopt;
    // The colour comes from the plain form of the text as first read, before any HTML takes its
    // place below.
    color_ = OV::colorFromString(plainStringOfObject(*text));
    // Browsers put rich text on the clipboard as HTML beside the plain text: the row shows
    // its formatting as it shows an RTF's.
    if (std::holds_alternative<std::string>(*text))
        if (auto html = readHTMLInContents(clipping); html && !html->empty())
            text = TextObject(std::move(*html));
    // Clamped so that UINT64_MAX, used by file rows, becomes the largest size_t instead of
    // wrapping; it then shortens nothing.
    const auto limit = static_cast<std::size_t>(
        std::min<std::uint64_t>(maxLength, std::numeric_limits<std::size_t>::max()));
    std::visit(
        [&](const auto& value) {
            auto shortened = OV::shortenToLength(value, limit, true);
            // Shrunk exactly when shortening changed the value, of whichever alternative the text
            // holds.
            shrunkText_ = !(shortened == value);
            text_ = TextObject(std::move(shortened));
        },
        *text);
    return text_;
}

bool PasteboardContentsCache::readTextWithPicturesInContents(PasteboardContents& clipping,
                                                             std::uint64_t maxLength) {
    const auto text = readTextInContents(clipping, maxLength);
    const auto* rich = text ? std::get_if<platform::AttributedString>(&*text) : nullptr;
    bool pictured = false;
    if (rich) {
        const std::u16string_view units = rich->utf16();
        // Stops at the first attachment character whose attachment has a picture type; attachment
        // characters without an attachment or without a picture type are passed over.
        for (std::size_t at = 0; at < units.size() && !pictured; ++at) {
            if (units[at] != platform::TextAttachment::character) continue;
            const auto* attachment = rich->attributesAt(at).get<platform::TextAttachment>(
                platform::AttributeName::attachment);
            pictured = attachment && !attachment->pictureType().empty();
        }
    }
    if (!pictured) {
        // Without a picture everything readTextInContents set is undone, so the loader's image
        // reads that follow start from a cache with no text.
        text_.reset();
        color_.reset();
        shrunkText_ = false;
    }
    return pictured;
}

std::optional<platform::AttributedString>
PasteboardContentsCache::readHTMLInContents(PasteboardContents& clipping) {
    auto wrapper = clipping.itemsWrapper();
    auto found =
        wrapper ? wrapper->readTADAndItemForType(std::string(platform::kUTTypeHTML)) : std::nullopt;
    if (!found) return std::nullopt;
    auto cache = diskCache(clipping);
    // The entry's data is resolved through the store's disk cache, so HTML kept in a cache file is
    // read as well; empty data gives nullopt rather than an empty string.
    auto data = found->entry.resolveData(cache.get());
    if (!data || data->empty()) return std::nullopt;
    return platform::readHTML(*data);
}

std::optional<TextObject> PasteboardContentsCache::readLinkInContents(PasteboardContents& clipping,
                                                                      std::uint64_t) {
    link_.reset();
    auto wrapper = clipping.itemsWrapper();
    if (wrapper && hasKind(wrapper->kinds(), Kinds::link)) link_ = wrapper->readLink();
    return link_;
}

std::optional<URL> PasteboardContentsCache::readWebURLInContents(PasteboardContents& clipping) {
    webURL_.reset();
    auto wrapper = clipping.itemsWrapper();
    if (wrapper &&
        (hasKind(wrapper->kinds(), Kinds::webArchive) || hasKind(wrapper->kinds(), Kinds::webURL)))
        webURL_ = wrapper->readWebURL();
    return webURL_;
}

void PasteboardContentsCache::readPDFInContents(PasteboardContents& clipping, bool onlyThumbnail,
                                                bool nonFileBasedOnly, Size maxSize) {
    pdfThumbnail_ = {};
    pdfDocument_.reset();
    pdfData_.reset();
    pdfSource_.reset();
    auto wrapper = clipping.itemsWrapper();
    if (!wrapper || !hasKind(wrapper->kinds(), Kinds::pdf)) return;
    auto found = wrapper->readTADAndItemForType("com.adobe.pdf");
    if (!found) return;
    // The source is set before the nonFileBasedOnly return, so a document left unread still has a
    // source and shrunk() reports it.
    pdfSource_ = sourceOf(*wrapper, *found->item, found->entry);
    if (nonFileBasedOnly && found->entry.isDataInFileURL()) return;
    std::optional<platform::PDFPreview> pdf;
    // The bytes too for a full cache: the preview shows the whole document from them.
    std::optional<platform::Data> bytes;
    if (found->entry.isDataInFileURL()) {
        auto cache = diskCache(clipping);
        if (auto file = found->entry.resolvedDataInFileURL(cache.get())) {
            // A thumbnail-only read opens the file directly and keeps no bytes; a full read loads
            // the bytes so that they can be kept with the document.
            if (onlyThumbnail)
                pdf = platform::PDFPreview::fromFile(file->path());
            else if ((bytes = platform::readFileContents(file->path())))
                pdf = platform::PDFPreview::fromData(*bytes);
        }
    } else if (found->entry.rawData()) {
        bytes = *found->entry.rawData();
        pdf = platform::PDFPreview::fromData(*bytes);
    }
    platform::ErrorInfo error;
    // Every path goes through the limit check, also one that read nothing; only a "too large"
    // error gives the PDF icon, and any other failure leaves the thumbnail null.
    pdf = platform::pdfWithinLimits(std::move(pdf), decodeLimits_, &error);
    if (!pdf) {
        if (error.code == platform::ImageErrorTooLarge)
            pdfThumbnail_ = iconOfType("com.adobe.pdf", maxSize);
        return;
    }
    pdfThumbnail_ = pdfPageImageWithMaxSize(*pdf, maxSize, decodeLimits_);
    // A first page that could not be drawn, or not in its time: the row shows the kind of
    // document it is instead of waiting for it.
    if (pdfThumbnail_.isNull() && pdf->pageCount() > 0)
        pdfThumbnail_ = iconOfType("com.adobe.pdf", maxSize);
    // The document and its bytes are kept only for a full read, which is what shrunk() tests.
    if (!onlyThumbnail) {
        pdfDocument_ = std::move(pdf);
        pdfData_ = std::move(bytes);
    }
}

Image PasteboardContentsCache::readDrawingAsImageInPO(PasteboardContents& clipping, Size,
                                                      const void*) {
    image_ = {};
    shrunkImage_ = false;
    imageSource_.reset();
    auto wrapper = clipping.itemsWrapper();
    if (!wrapper || !hasKind(wrapper->kinds(), Kinds::drawing)) return {};
    // The source and shrunk flag are set when a drawing entry exists, but the image stays null:
    // every path here returns the null image.
    if (auto found = wrapper->readTADAndItemForType("com.apple.drawing")) {
        imageSource_ = sourceOf(*wrapper, *found->item, found->entry);
        shrunkImage_ = true;
    }
    return {};
}

std::uint64_t PasteboardContentsCache::readDataLengthInContents(PasteboardContents& clipping) {
    auto wrapper = clipping.itemsWrapper();
    // 0 when the clipping has no wrapper.
    dataLength_ = wrapper ? wrapper->readDataLength() : 0;
    return dataLength_;
}

std::string PasteboardContentsCache::fileOrFolderName() const {
    return fileOrFolderNameOrPathWithKey("lastPathComponent");
}

std::string PasteboardContentsCache::fileOrFolderNames() const {
    // Counts of 0 and 1 both give the plain name; three files give "<first name> and 2 more".
    if (fileURLCount_ < 2) return fileOrFolderName();
    return fileOrFolderName() + " and " + std::to_string(fileURLCount_ - 1) + " more";
}

std::string PasteboardContentsCache::fileOrFolderPath() const {
    // Three spaces before "(imported)"; the name, not the path, is used for a file the clipping
    // owns.
    if (isFileURLLocal_) return fileOrFolderName() + "   (imported)";
    return fileOrFolderNameOrPathWithKey("path");
}

std::string PasteboardContentsCache::fileOrFolderNameOrPathWithKey(const std::string& key) const {
    auto valueOf = [&key](const URL& url) {
        // Any key other than "path" gives the last path component.
        return key == "path" ? url.path() : url.lastPathComponent();
    };
    if (fileURL_) {
        std::string value = valueOf(*fileURL_);
        if (!value.empty()) return value;
    }
    std::string value;
    if (text_) {
        const std::string plain = plainStringOfObject(*text_);
        // The text as it stands in a file URL: a path when it is one, else a name.
        value = valueOf(URL::fileURL(plain.empty() || plain[0] == '/' ? plain : "/" + plain));
        if (auto parsed = URL::parse(plain); parsed && parsed->isFileURL())
            value = valueOf(*parsed);
    }
    // Reached whenever fileURL_ gave nothing, so with no text the result is only the suffix.
    return value + "  <inaccessible>";
}
