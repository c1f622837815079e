/*
 * Computes the height of each queue row from three functions the interface hands in: a text
 * measure, the queue width and a reader for row info. rowHeightForContents reads a clipping's
 * display information and passes it to rowHeightForInfo, which picks the text, image or
 * name-and-picture path by presentation type. Every path ends in rowHeight's clamp.
 * rowHeightKeptInContents rounds the result up and writes it back to the clipping, so the stored
 * value can stand in when no information is loaded.
 */
#include "capture/queue/PasteboardContentsQueueRowHeighter.h"

#include "model/ManagedObjectExtras.h"
#include "model/PresentationType.h"
#include "platform/base/UserDefaults.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

double PasteboardContentsQueueRowHeighter::availableWidth() const {
    // Without a width function the result is the negated margins width. For example, a 300-point
    // viewport with 20 points of margins gives 280.
    return (queueWidth_ ? queueWidth_() : 0) - rowMarginsWidth_;
}

double PasteboardContentsQueueRowHeighter::rowHeight(double height, bool bounded) const {
    // The minimum is checked before the bounded maximum. With a minimum of 20 and a maximum of
    // 100, a height of 10 gives 20, and 150 gives 100 when bounded and 150 when not.
    if (height < minRowHeight_) return minRowHeight_;
    if (bounded && height > maxBoundedRowHeight_) return maxBoundedRowHeight_;
    return height;
}

double PasteboardContentsQueueRowHeighter::rowHeightForText(const std::optional<TextObject>& text,
                                                            bool bounded) const {
    // The largest float serves as an effectively unlimited height when unbounded. When bounded, a
    // cap of 1.0 leaves only the first line, because the measure cuts at the last visible line.
    double maxHeight = double(std::numeric_limits<float>::max());
    if (bounded)
        maxHeight = showsFirstLineOfTextOnly_ ? 1.0 : maxBoundedRowHeight_ - rowMarginsHeight_;
    const double measured =
        text && textMeasure_ ? textMeasure_(*text, availableWidth(), maxHeight) : 0;
    // One extra point is added before the margins. A text measuring 34 with 10 points of margins
    // becomes 45, before clamping.
    return rowHeight(measured + 1.0 + rowMarginsHeight_, bounded);
}

double PasteboardContentsQueueRowHeighter::rowHeightForImage(platform::Size image,
                                                             bool bounded) const {
    // Scales to the available width and keeps the aspect ratio, and the min keeps images from
    // being enlarged. A 400×200 image at width 280 gives 140, while a 100×50 image stays 50. A
    // zero width gives 0.
    const double scaled = image.width == 0 ? 0 : image.height * availableWidth() / image.width;
    return rowHeight(std::min(image.height, scaled) + rowMarginsHeight_, bounded);
}

double PasteboardContentsQueueRowHeighter::rowHeightForNameAndPicture(
    const std::optional<TextObject>& name, const std::optional<platform::Size>& picture,
    bool bounded) const {
    double height = rowHeightForText(name, bounded);
    // Both parts include the margins, so the picture's margins are taken off to count them once,
    // and the separator goes between the name and the picture.
    if (picture)
        height +=
            rowHeightForImage(*picture, bounded) - rowMarginsHeight_ + imageAndTextSeparatorHeight_;
    return height;
}

double PasteboardContentsQueueRowHeighter::rowHeightForContents(PasteboardContents& clipping,
                                                                bool bounded) const {
    auto info = rowInfoReader_ ? rowInfoReader_(clipping) : std::nullopt;
    // Without display information, the stored height is read through float and then clamped. A
    // clipping with no stored height gets the minimum.
    if (!info) return rowHeight(double(float(clipping.rowHeight().value_or(0))), bounded);
    return rowHeightForInfo(*info, clipping, bounded);
}

double PasteboardContentsQueueRowHeighter::rowHeightKeptInContents(PasteboardContents& clipping,
                                                                   bool bounded) const {
    // Rounded up to whole points.
    const double height = std::ceil(rowHeightForContents(clipping, bounded));
    auto stored = clipping.rowHeight();
    // The comparison is done at float precision, so a stored value that differs only in float
    // rounding is not written again.
    if (!stored || double(float(*stored)) != height) clipping.setRowHeight(height);
    return height;
}

double PasteboardContentsQueueRowHeighter::rowHeightForInfo(const PasteboardContentsRowInfo& info,
                                                            PasteboardContents& clipping,
                                                            bool bounded) const {
    switch (presentationTypeOfKinds(info.kinds)) {
    case PresentationType::text:
        return rowHeightForText(info.text, bounded);
    case PresentationType::image:
        // Without a size, a default-constructed Size is measured.
        return rowHeightForImage(info.imageOrQuasiImage.value_or(platform::Size{}), bounded);
    case PresentationType::file:
        return rowHeightForNameAndPicture(info.fileOrFolderName, info.imageOrQuasiImage, bounded);
    case PresentationType::link: {
        double height = rowHeightForText(info.link, bounded);
        if (showsLinkThumbnail(clipping))
            height = std::max(height, imageHeightNextToText_ + rowMarginsHeight_);
        return height;
    }
    case PresentationType::pdf:
        // As a PDF file's row: the document's name, its first page below.
        return rowHeightForNameAndPicture(info.pdfName, info.pdfThumbnail, bounded);
    default:
        return minRowHeight_;
    }
}

bool PasteboardContentsQueueRowHeighter::showsLinkThumbnail(PasteboardContents& clipping) const {
    // Falls back to the standard shared defaults when none were set.
    auto defaults = defaults_ ? defaults_ : platform::UserDefaults::standardShared();
    if (defaults->boolForKey("HideLinkThumbnails")) return false;
    auto folder = folderURL(clipping);
    if (!folder) return false;
    // The error_code overload makes a failing filesystem check answer false instead of throwing.
    std::error_code ignored;
    return std::filesystem::exists(std::filesystem::path(folder->path()) / "LinkThumbnail",
                                   ignored);
}
