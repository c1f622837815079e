#pragma once

#include "model/PODataSource.h"
#include "model/PasteboardContentsItem.h"
#include "platform/base/Color.h"
#include "platform/base/Geometry.h"
#include "platform/base/URL.h"
#include "platform/image/BoundedDecoding.h"
#include "platform/image/Image.h"
#include "platform/image/PDFPreview.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class PasteboardContents;

// What a queue row shows of one clipping, read once from its stored data so that drawing a
// row never touches the items: the kinds, a shortened text, a link, the colour the text
// names, a scaled image or icon, a file URL with its name, a PDF thumbnail, a web URL and
// the data length, each value with the data source it came from and whether it was shrunk.
//
//     PasteboardContentsCache cache;
//     cache.kindsOfContents(clipping);
//     cache.readTextInContents(clipping, 1000);     // shortened, shrunkText() says so
//
// The reading operations run on the clipping's context queue (the loader runs them in a
// private context in the background). Each clears its fields first, or when the clipping
// lacks its kind. Pictures are decoded under decodeLimits(): an image or a PDF past them
// shows its type's icon instead, marked shrunk. A cache is a plain value once read; rows
// read it on the main thread.
class PasteboardContentsCache {
public:
    bool isFileURLLocal() const { return isFileURLLocal_; }
    bool shrunkIcns() const { return shrunkIcns_; }
    bool shrunkImage() const { return shrunkImage_; }
    bool shrunkQuasiImage() const { return shrunkQuasiImage_; }
    bool shrunkText() const { return shrunkText_; }
    std::uint64_t kinds() const { return kinds_; }
    const platform::Image& icns() const { return icns_; }
    const std::optional<platform::URL>& fileURL() const { return fileURL_; }
    const std::optional<PODataSource>& fileURLSource() const { return fileURLSource_; }
    const platform::Image& image() const { return image_; }
    const std::optional<PODataSource>& imageSource() const { return imageSource_; }
    const platform::Image& quasiImage() const { return quasiImage_; }
    const std::optional<PODataSource>& quasiImageSource() const { return quasiImageSource_; }
    const std::optional<TextObject>& text() const { return text_; }
    const std::optional<TextObject>& link() const { return link_; }
    const std::optional<platform::Color>& color() const { return color_; }
    const std::optional<platform::URL>& webURL() const { return webURL_; }
    const platform::Image& pdfThumbnail() const { return pdfThumbnail_; }
    const std::optional<platform::PDFPreview>& pdfDocument() const { return pdfDocument_; }
    // The bytes of that document, kept with it.
    const std::optional<platform::Data>& pdfData() const { return pdfData_; }
    const std::optional<PODataSource>& pdfSource() const { return pdfSource_; }
    // The document's title (PDFPreview::title), read with the thumbnail.
    const std::optional<std::string>& pdfTitle() const { return pdfTitle_; }
    // What a row of a PDF is called: its title, else "PDF document".
    std::string pdfName() const;
    std::uint64_t dataLength() const { return dataLength_; }

    // The image, else the quasi image; likewise their sources.
    const platform::Image& imageOrQuasiImage() const;
    const std::optional<PODataSource>& imageOrQuasiImageSource() const;
    bool shrunkImageOrQuasiImage() const { return shrunkImage_ || shrunkQuasiImage_; }
    // Some shrunk flag is set; else, with a PDF thumbnail or source, whether the document
    // was not kept.
    bool shrunk() const;

    const platform::DecodeLimits& decodeLimits() const { return decodeLimits_; }
    void setDecodeLimits(const platform::DecodeLimits& limits) { decodeLimits_ = limits; }

    // MARK: Reading

    std::uint64_t kindsOfContents(PasteboardContents& clipping);
    // With the icon kind: the icon fitted within the size.
    platform::Image readIcnsInContents(PasteboardContents& clipping, platform::Size maxSize);
    // With the file-URL kind: the URL resolved through the store's disk cache; sets the
    // source.
    std::optional<platform::URL> readFileURLInPO(PasteboardContents& clipping);
    // The file the item's bookmark names (relative to the store's folder), when it exists.
    std::optional<platform::URL> resolveBookmarkForFileURLInPO(PasteboardContents& clipping);
    // fileURL(): the bookmark's file, else the read URL, unless that file is gone;
    // isFileURLLocal() whether the clipping owns the file's folder (never when the bookmark
    // names another file).
    void readResolvedFileURLInPO(PasteboardContents& clipping);
    // With the image kind: the image entry's picture within the size (with
    // `nonFileBasedOnly` an entry in a cache file is left undecoded and counts as shrunk);
    // `andDo` learns whether an image was made (or left undecoded).
    void readImageInPO(PasteboardContents& clipping, platform::Size maxSize, bool nonFileBasedOnly,
                       const std::function<void(bool)>& andDo);
    // The same for the quasi-image kind and entry.
    void readQuasiImageInPO(PasteboardContents& clipping, platform::Size maxSize,
                            bool nonFileBasedOnly, const std::function<void()>& andDo);
    // The picture of fileURL() as the image, shrunk; then `andDo`.
    void loadFileURLAsImage(platform::Size maxSize, const std::function<void()>& andDo);
    // With the text kind: the text, shortened to `maxLength` UTF-16 units with "..." when
    // longer (rich text from RTF, else from HTML; HTML alone, without the text kind, is read
    // too); color() the colour the plain text names.
    // The clipping's rich text when it holds a picture (an attachment of PNG or JPEG),
    // shortened as readTextInContents does; else nothing, and the cache keeps no text.
    bool readTextWithPicturesInContents(PasteboardContents& clipping, std::uint64_t maxLength);
    std::optional<TextObject> readTextInContents(PasteboardContents& clipping,
                                                 std::uint64_t maxLength);
    // The clipping's HTML as attributed text; nullopt without one, or when it can't be read.
    std::optional<platform::AttributedString> readHTMLInContents(PasteboardContents& clipping);
    // With the link kind: the link (no length limit is applied).
    std::optional<TextObject> readLinkInContents(PasteboardContents& clipping,
                                                 std::uint64_t maxLength);
    // With the web-archive or web-URL kind: the web URL.
    std::optional<platform::URL> readWebURLInContents(PasteboardContents& clipping);
    // With the PDF kind: the first page within the size and the title (the document kept
    // too unless `onlyThumbnail`); with `nonFileBasedOnly` a document in a cache file is not
    // read.
    void readPDFInContents(PasteboardContents& clipping, bool onlyThumbnail, bool nonFileBasedOnly,
                           platform::Size maxSize);
    // Drawings have no renderer on this desktop: with the drawing kind the source is set
    // and the image marked shrunk, and no image comes back.
    platform::Image readDrawingAsImageInPO(PasteboardContents& clipping, platform::Size maxSize,
                                           const void* traits);
    std::uint64_t readDataLengthInContents(PasteboardContents& clipping);

    // The file's name ("lastPathComponent"), as it is.
    std::string fileOrFolderName() const;
    // What a row of files is called: the first file's name, with " and <n> more" for a
    // clipping of several.
    std::string fileOrFolderNames() const;
    // How many file URLs the clipping holds (read with the file URL).
    std::size_t fileURLCount() const { return fileURLCount_; }
    // "<name>   (imported)" for a file the clipping owns, else the path, as it is.
    std::string fileOrFolderPath() const;
    // The key's value ("lastPathComponent" or "path") of fileURL(); when empty, that of a
    // URL made from the text, followed by "  <inaccessible>".
    std::string fileOrFolderNameOrPathWithKey(const std::string& key) const;

private:
    struct LoadedPicture {
        platform::Image image;
        bool shrunk = false;
    };
    LoadedPicture loadEntryWithinSize(const PasteboardContentsItemTypeAndData& entry,
                                      PasteboardContents& clipping, platform::Size maxSize) const;

    bool isFileURLLocal_ = false;
    bool shrunkIcns_ = false;
    bool shrunkImage_ = false;
    bool shrunkQuasiImage_ = false;
    bool shrunkText_ = false;
    std::uint64_t kinds_ = 0;
    platform::Image icns_;
    std::optional<platform::URL> fileURL_;
    std::optional<PODataSource> fileURLSource_;
    std::size_t fileURLCount_ = 0;
    platform::Image image_;
    std::optional<PODataSource> imageSource_;
    platform::Image quasiImage_;
    std::optional<PODataSource> quasiImageSource_;
    std::optional<TextObject> text_;
    std::optional<TextObject> link_;
    std::optional<platform::Color> color_;
    std::optional<platform::URL> webURL_;
    platform::Image pdfThumbnail_;
    std::optional<platform::PDFPreview> pdfDocument_;
    std::optional<platform::Data> pdfData_;
    std::optional<PODataSource> pdfSource_;
    std::optional<std::string> pdfTitle_;
    std::uint64_t dataLength_ = 0;
    platform::DecodeLimits decodeLimits_;
    // The file URL as read, before the bookmark had its say.
    std::optional<platform::URL> readFileURL_;
};

// The icon of a type identifier's MIME type ("public.png" gives image/png's icon), for
// pictures past the decode limits.
platform::Image iconOfType(const std::string& type, platform::Size maxSize);
