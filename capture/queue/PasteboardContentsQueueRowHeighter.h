#pragma once

#include "model/PasteboardContents.h"
#include "model/PasteboardContentsItem.h"
#include "platform/base/Geometry.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace platform {
class UserDefaults;
} // namespace platform

// What a queue row shows of a clipping, as far as its height goes: the kinds and the texts
// and picture sizes of its display information. The interface reads it from the clipping's
// `info` (its display cache) through the reader it gives the heighter.
struct PasteboardContentsRowInfo {
    std::uint64_t kinds = 0;
    std::optional<TextObject> text;                  // a text clipping's
    std::optional<platform::Size> imageOrQuasiImage; // an image clipping's, or a file's
    std::optional<TextObject> fileOrFolderName;
    std::optional<TextObject> link; // a link clipping's text
    std::optional<platform::Size> pdfThumbnail;
    std::optional<TextObject> pdfName;
};

// The height in points of one queue row: text by its laid-out height at the table's width,
// images scaled to the width (never enlarged), files and PDFs by name plus picture (a PDF's
// first page), links by their text (and a thumbnail beside it), the rest at the minimum. A
// bounded (collapsed) row is at most maxBoundedRowHeight; no row is below minRowHeight.
//
// It holds no Qt. The interface hands in what it measures with its fonts:
//   - the text measure: the height of a text laid out at a width, at most a height tall,
//     last visible line cut (a plain text in the table's font, an attributed text with its
//     own attributes) — for Qt, QFontMetricsF::boundingRect / QTextLayout;
//   - the table's width (its viewport's);
//   - the reader of a clipping's display information (nullopt when none is loaded).
//
//     heighter.setTextMeasure([font](const TextObject& text, double width, double maxHeight) {
//         return measureWithQt(font, text, width, maxHeight);
//     });
//     heighter.setQueueWidth([table] { return double(table->viewport()->width()); });
//     heighter.setMaxBoundedRowHeight(heighter.rowMarginsHeight() + 5 * lineHeight);
//     double height = heighter.rowHeightKeptInContents(*clipping, !expanded);
class PasteboardContentsQueueRowHeighter {
public:
    using TextMeasure =
        std::function<double(const TextObject& text, double width, double maxHeight)>;
    using RowInfoReader =
        std::function<std::optional<PasteboardContentsRowInfo>(PasteboardContents&)>;

    bool showsFirstLineOfTextOnly() const { return showsFirstLineOfTextOnly_; }
    void setShowsFirstLineOfTextOnly(bool shows) { showsFirstLineOfTextOnly_ = shows; }
    double minRowHeight() const { return minRowHeight_; }
    void setMinRowHeight(double height) { minRowHeight_ = height; }
    double maxBoundedRowHeight() const { return maxBoundedRowHeight_; }
    void setMaxBoundedRowHeight(double height) { maxBoundedRowHeight_ = height; }
    double rowMarginsHeight() const { return rowMarginsHeight_; }
    void setRowMarginsHeight(double height) { rowMarginsHeight_ = height; }
    double rowMarginsWidth() const { return rowMarginsWidth_; }
    void setRowMarginsWidth(double width) { rowMarginsWidth_ = width; }
    double imageHeightNextToText() const { return imageHeightNextToText_; }
    void setImageHeightNextToText(double height) { imageHeightNextToText_ = height; }
    double imageAndTextSeparatorHeight() const { return imageAndTextSeparatorHeight_; }
    void setImageAndTextSeparatorHeight(double height) { imageAndTextSeparatorHeight_ = height; }
    // Without a measure every text measures 0.
    void setTextMeasure(TextMeasure measure) { textMeasure_ = std::move(measure); }
    // Without it the width is 0.
    void setQueueWidth(std::function<double()> width) { queueWidth_ = std::move(width); }
    void setRowInfoReader(RowInfoReader reader) { rowInfoReader_ = std::move(reader); }
    // Where "HideLinkThumbnails" is read; the standard defaults when none were set.
    void setDefaults(std::shared_ptr<platform::UserDefaults> defaults) {
        defaults_ = std::move(defaults);
    }

    // The table's width less the margins.
    double availableWidth() const;
    // Raised to the minimum; when bounded, cut to the maximum.
    double rowHeight(double height, bool bounded) const;
    double rowHeightForText(const std::optional<TextObject>& text, bool bounded) const;
    double rowHeightForImage(platform::Size image, bool bounded) const;
    // A name's row with a picture (when there is one) below it.
    double rowHeightForNameAndPicture(const std::optional<TextObject>& name,
                                      const std::optional<platform::Size>& picture,
                                      bool bounded) const;
    // By the display information; without it, the clipping's stored row height.
    double rowHeightForContents(PasteboardContents& clipping, bool bounded) const;
    // What the queue table asks for each row (bounded unless the user expanded it): the
    // height rounded up to whole points, kept in the clipping's rowHeight (unsaved) when it
    // differs, so that the row has its height again before its display information loads.
    double rowHeightKeptInContents(PasteboardContents& clipping, bool bounded) const;
    double rowHeightForInfo(const PasteboardContentsRowInfo& info, PasteboardContents& clipping,
                            bool bounded) const;

private:
    bool showsLinkThumbnail(PasteboardContents& clipping) const;

    bool showsFirstLineOfTextOnly_ = false;
    double minRowHeight_ = 0;
    double maxBoundedRowHeight_ = 0;
    double rowMarginsHeight_ = 0;
    double rowMarginsWidth_ = 0;
    double imageHeightNextToText_ = 0;
    double imageAndTextSeparatorHeight_ = 0;
    TextMeasure textMeasure_;
    std::function<double()> queueWidth_;
    RowInfoReader rowInfoReader_;
    std::shared_ptr<platform::UserDefaults> defaults_;
};
