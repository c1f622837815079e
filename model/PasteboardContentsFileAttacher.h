#pragma once

#include "model/PasteboardContentsItem.h"
#include "platform/base/Date.h"
#include "platform/base/URL.h"
#include "platform/desktop/PasteboardItem.h"

#include <optional>
#include <string>

namespace platform::store {
class Context;
}
class PasteboardContents;

// Gives a pasted clipping a file beside its text or image, for the applications that take
// files rather than text: the text as an RTFD, RTF or plain-text file, or the image as a
// bitmap file of a chosen type, with the file's URL added to the pasteboard item under
// "public.file-url".
//
// Files live in the attachment folder, one subfolder per clipping contents, named by the
// contents' CRC-64 in hexadecimal: equal contents share one subfolder, and a file already
// there is not written again.
//
//     PasteboardContentsFileAttacher attacher(attachmentsFolderURL);
//     attacher.attachTextFileToItem(item, text, *clipping);  // item gains "public.file-url"
//
// Failures are logged; the item then goes without a file URL. Main thread.
class PasteboardContentsFileAttacher {
public:
    explicit PasteboardContentsFileAttacher(platform::URL folderURL)
        : folderURL_(std::move(folderURL)) {}

    const platform::URL& folderURL() const { return folderURL_; }
    void setFolderURL(platform::URL url) { folderURL_ = std::move(url); }

    // The file is written at once: pasteboard items carry no data that is made on demand.
    void attachTextFileToItem(platform::PasteboardItem& item, const TextObject& text,
                              PasteboardContents& contents);
    // `type` names the bitmap format of the file; empty keeps the image's own format.
    void attachImageFileOfBitmapUTI(const std::string& type, PasteboardContentsItem& imageItem,
                                    PasteboardContents& contents, platform::PasteboardItem& item);

    static void addFileURL(const platform::URL& url, platform::PasteboardItem& item);
    // The contents' subfolder, made when missing; nullopt (logged) when it can't be.
    std::optional<platform::URL> createOrGetSubfolderForContents(PasteboardContents& contents);
    // The name, or when it is empty "<kind> on <date>"; safe as one file name.
    static std::string adjustBaseName(const std::string& name, const std::string& kind,
                                      platform::Date date);
    // adjustBaseName() of kind "Text", an empty name replaced by the text's first visible
    // line (at most 128 characters, runs of spaces reduced).
    static std::string adjustBaseFileName(const std::string& name, const std::string& text,
                                          platform::Date date);

    // Deletes the subfolders of contents that no items wrapper in the context has.
    void cleanAttachmentFolderAgainstMOC(platform::store::Context& context);
    void removeAttachmentFolder();

private:
    // Writes the file named `fileName` in the contents' subfolder unless one is there, and
    // adds its URL to the item.
    void writeFile(const std::string& fileName, PasteboardContents& contents,
                   platform::PasteboardItem& item,
                   const std::function<bool(const platform::URL&, std::string& error)>& write);

    platform::URL folderURL_;
};
