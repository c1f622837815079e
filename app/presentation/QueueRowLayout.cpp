#include "app/presentation/QueueRowLayout.h"

#include "app/presentation/PasteboardContentsCache.h"
#include "app/presentation/PasteboardContentsPresentationType.h"
#include "app/presentation/QtTextConversions.h"
#include "foundation/widgets/ColorContrast.h"
#include "model/Kinds.h"
#include "platform/image/BoundedDecoding.h"
#include "platform/image/QtImage.h"
#include "platform/text/TextAttachment.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QTextCharFormat>
#include <QTextLayout>
#include <QThread>
#include <algorithm>
#include <any>
#include <cmath>
#include <functional>
#include <list>
#include <map>
#include <vector>

namespace {

// Lines are whole pixels; a bound computed as n × the line height is met exactly, and this
// slack keeps a rounding elsewhere from dropping the last line.
constexpr double fitSlack = 1.0 / 128;

// The row's font with the run's weight and slant: a row is as high as its lines of the
// row's font, whatever size or family the text was written in.
QFont rowFontOf(const platform::Font& font, const QFont& base) {
    QFont made = base;
    made.setBold(font.isBold());
    made.setItalic(font.isItalic());
    return made;
}

// The picture a text attachment carries, decoded and scaled to stand in a line of `font`
// (no higher than the line, never enlarged); null for an attachment that is no picture, or
// one over the decoding bound (DecodeLimits).
// Rows are drawn often: the last pictures are kept, by their bytes.
QImage inlinePicture(const platform::TextAttachment& attachment, const QFont& font) {
    if (attachment.pictureType().empty() || attachment.contents.empty()) return {};
    const std::string_view bytes = attachment.contents.view();
    const int lineHeight = QFontMetrics(font).height();
    thread_local std::map<std::pair<std::size_t, int>, QImage> kept;
    const auto key = std::make_pair(std::hash<std::string_view>()(bytes), lineHeight);
    if (const auto found = kept.find(key); found != kept.end()) return found->second;
    // Decoded at the height it is shown: a large picture is never whole in memory.
    const double height = lineHeight;
    QImage picture = platform::QtImage::qImage(
        platform::decodeImageToShowWithinLimits(attachment.contents, [height](platform::Size size) {
            if (size.height <= height) return size;
            return platform::Size{size.width * height / size.height, height};
        }).image);
    if (kept.size() >= 64) kept.clear();
    kept.emplace(key, picture);
    return picture;
}

const platform::TextAttachment* attachmentOf(const platform::TextAttributes& attributes) {
    return attributes.get<platform::TextAttachment>(platform::AttributeName::attachment);
}

// The format of a run: its weight, slant and underline, the room of an inline picture, and,
// when `ground` is given (drawing, not measuring), its colours.
QTextCharFormat formatOf(const platform::TextAttributes& attributes, const QFont& font,
                         const QColor* ground, const QColor& ink) {
    QTextCharFormat format;
    const auto* runFont = attributes.get<platform::Font>(platform::AttributeName::font);
    format.setFont(runFont ? rowFontOf(*runFont, font) : font);
    // A picture's character is a blank as wide as the picture: the line makes room for it,
    // and the picture is drawn there (drawInlinePictures).
    if (const auto* attachment = attachmentOf(attributes)) {
        const QImage picture = inlinePicture(*attachment, font);
        if (!picture.isNull()) {
            format.setFontLetterSpacingType(QFont::AbsoluteSpacing);
            format.setFontLetterSpacing(picture.width() -
                                        QFontMetricsF(format.font()).horizontalAdvance(u'\u00A0'));
        }
    }
    const auto* underline = attributes.get<std::int64_t>(platform::AttributeName::underlineStyle);
    if (underline && *underline != platform::LineStyle::none) format.setFontUnderline(true);
    if (!ground) return format;
    QColor under = *ground;
    if (const auto* background =
            attributes.get<platform::Color>(platform::AttributeName::backgroundColor)) {
        under = qColorOf(*background);
        format.setBackground(under);
    }
    // The text's own colours where they read on their ground; a colour that doesn't (a red on
    // the dark row) lighter or darker in its hue until it does. Black or grey that doesn't
    // read is a page's plain text colour: drawn in the row's ink like text without one.
    const auto* foreground =
        attributes.get<platform::Color>(platform::AttributeName::foregroundColor);
    QColor color = foreground ? qColorOf(*foreground) : ink;
    if (foreground && contrastRatio(color, under) < legibleTextContrast &&
        color.toHsl().hslSaturationF() < 0.05f)
        color = ink;
    format.setForeground(legibleTextColorOn(under, color));
    return format;
}

// What may end a rich text without showing: line breaks and blanks (not the no-break
// space that stands for a picture).
bool isTrailingBlank(QChar c) {
    return c == u'\n' || c == u'\r' || c == u' ' || c == u'\t' || c == QChar::LineSeparator ||
           c == QChar::ParagraphSeparator;
}

// Line breaks become line separators, which the layout breaks at (one for "\r\n": the
// "\r" becomes a zero-width space, so that positions stay those of the text).
QString layoutText(QString text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            text[i] = QChar(0x200B);
        else if (c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator)
            text[i] = QChar::LineSeparator;
    }
    return text;
}

// The width of a line whose top is `top` below the text's: the corner kept free at the top
// right shortens the lines that start beside it.
double lineWidthAt(double top, double width, const QueueRowCorner& corner) {
    return std::max(top < corner.height ? width - corner.width : width, 1.0);
}

// Lays out the lines that fit in `maxHeight` (the first always) at `width`; answers how
// many, and their height.
struct LaidOut {
    int lines = 0;
    double height = 0;
};

LaidOut layOut(QTextLayout& layout, const TextObject& text, const QFont& font, double width,
               const QueueRowCorner& corner, double maxHeight, const QColor* ground = nullptr,
               const QColor& ink = {}) {
    QList<QTextLayout::FormatRange> formats;
    if (const auto* plain = std::get_if<std::string>(&text)) {
        layout.setText(layoutText(QString::fromStdString(*plain)));
    } else {
        const auto& attributed = std::get<platform::AttributedString>(text);
        const std::u16string_view units = attributed.utf16();
        QString shown = QStringView(units.data(), qsizetype(units.size())).toString();
        // Attachments' characters show as the blank their pictures are drawn over.
        shown.replace(QChar(platform::TextAttachment::character), QChar(0x00A0));
        // A document's or a web page's selection ends in line breaks (its last paragraph's,
        // empty paragraphs after it): they make no empty lines under the text.
        qsizetype end = shown.size();
        while (end > 0 && isTrailingBlank(shown[end - 1]))
            --end;
        shown.truncate(end);
        layout.setText(layoutText(std::move(shown)));
        attributed.enumerateAttributes(
            {0, attributed.length()},
            [&](const platform::TextAttributes& attributes, platform::TextRange range, bool&) {
                QTextLayout::FormatRange format;
                format.start = int(range.location);
                format.length = int(range.length);
                format.format = formatOf(attributes, font, ground, ink);
                formats.push_back(format);
            });
    }
    layout.setFont(font);
    layout.setFormats(formats);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    LaidOut laidOut;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(lineWidthAt(laidOut.height, width, corner));
        if (laidOut.lines > 0 && laidOut.height + line.height() > maxHeight + fitSlack) break;
        line.setPosition(QPointF(0, laidOut.height));
        laidOut.height += line.height();
        ++laidOut.lines;
    }
    layout.endLayout();
    return laidOut;
}

// A plain text laid out at a width, every line of it: what measuring a row and drawing it
// (and drawing it again) share, so that a row's text is shaped once.
struct LaidOutText {
    QString text;
    QString fontKey;
    double width = 0;
    QueueRowCorner corner;
    std::size_t hash = 0;
    QTextLayout layout;
    // The top of each line and the end of the last one.
    std::vector<double> lineEnds;

    // How many lines fit in `maxHeight` (the first always), and their height.
    LaidOut within(double maxHeight) const {
        LaidOut fitting;
        for (const double end : lineEnds) {
            if (fitting.lines > 0 && end > maxHeight + fitSlack) break;
            fitting.height = end;
            ++fitting.lines;
        }
        return fitting;
    }
};

// Texts longer than this are laid out only as far as they show, each time.
constexpr qsizetype longestKeptText = 1024;
// Laid-out texts kept, the most recently used: more rows than a queue window shows.
constexpr std::size_t keptTextCount = 64;

// The texts laid out on the application's thread, where the rows are measured and drawn;
// null on other threads. They go with the application (their fonts go with it).
std::list<LaidOutText>* keptLaidOutTexts() {
    const QCoreApplication* application = QCoreApplication::instance();
    if (!application || QThread::currentThread() != application->thread()) return nullptr;
    static std::list<LaidOutText>* kept = nullptr;
    if (!kept) {
        kept = new std::list<LaidOutText>;
        qAddPostRoutine([] {
            delete kept;
            kept = nullptr;
        });
    }
    return kept;
}

// The plain text laid out at `width` in `font`, from those kept when it was laid out before;
// null for a text too long to keep, or off the application's thread.
const LaidOutText* laidOutPlainText(const std::string& plain, const QFont& font, double width,
                                    const QueueRowCorner& corner) {
    if (plain.size() > std::size_t(longestKeptText) * 3) return nullptr;
    std::list<LaidOutText>* keptTexts = keptLaidOutTexts();
    if (!keptTexts) return nullptr;
    std::list<LaidOutText>& kept = *keptTexts;
    QString text = layoutText(QString::fromStdString(plain));
    if (text.size() > longestKeptText) return nullptr;
    const QString fontKey = font.key();
    const std::size_t hash = qHash(text);
    for (auto it = kept.begin(); it != kept.end(); ++it)
        if (it->hash == hash && it->width == width && it->corner == corner && it->text == text &&
            it->fontKey == fontKey) {
            kept.splice(kept.begin(), kept, it);
            return &kept.front();
        }
    if (kept.size() >= keptTextCount) kept.pop_back();
    LaidOutText& made = kept.emplace_front();
    made.text = text;
    made.fontKey = fontKey;
    made.width = width;
    made.corner = corner;
    made.hash = hash;
    made.layout.setText(std::move(text));
    made.layout.setFont(font);
    // The glyphs stay with the lines after the layout: drawing them shapes nothing again.
    made.layout.setCacheEnabled(true);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    made.layout.setTextOption(option);
    double height = 0;
    made.layout.beginLayout();
    for (QTextLine line = made.layout.createLine(); line.isValid();
         line = made.layout.createLine()) {
        line.setLineWidth(lineWidthAt(height, width, corner));
        line.setPosition(QPointF(0, height));
        height += line.height();
        made.lineEnds.push_back(height);
    }
    made.layout.endLayout();
    return &made;
}

} // namespace

std::shared_ptr<const PasteboardContentsCache> displayCacheOf(const PasteboardContents& clipping) {
    const std::any info = clipping.info();
    const auto* cache = std::any_cast<std::shared_ptr<const PasteboardContentsCache>>(&info);
    return cache ? *cache : nullptr;
}

std::optional<PasteboardContentsRowInfo> queueRowInfoOf(const PasteboardContents& clipping) {
    const auto cache = displayCacheOf(clipping);
    if (!cache) return std::nullopt;
    PasteboardContentsRowInfo info;
    info.kinds = cache->kinds();
    // Contents the rows show as text (HTML alone, a document's text with its pictures) are
    // measured as text.
    if (pasteboardContentsPresentationTypeOfCache(*cache) == PresentationType::text)
        info.kinds = Kinds::text;
    info.text = cache->text();
    if (!cache->imageOrQuasiImage().isNull())
        info.imageOrQuasiImage = cache->imageOrQuasiImage().size();
    info.fileOrFolderName = TextObject(cache->fileOrFolderNames());
    info.link = cache->link();
    if (!cache->pdfThumbnail().isNull()) info.pdfThumbnail = cache->pdfThumbnail().size();
    info.pdfName = TextObject(cache->pdfName());
    return info;
}

double queueRowTextHeight(const TextObject& text, const QFont& font, double width, double maxHeight,
                          const QueueRowCorner& corner) {
    if (const auto* plain = std::get_if<std::string>(&text))
        if (const LaidOutText* laidOut = laidOutPlainText(*plain, font, width, corner))
            return laidOut->within(maxHeight).height;
    QTextLayout layout;
    return layOut(layout, text, font, width, corner, maxHeight).height;
}

double queueRowLineHeight(const QFont& font) {
    return queueRowTextHeight(TextObject("X"), font, 1000, 0);
}

void drawQueueRowText(QPainter& painter, const QRectF& box, const TextObject& text,
                      const QFont& font, const QColor& ground, const QueueRowCorner& corner) {
    if (const auto* plain = std::get_if<std::string>(&text))
        if (const LaidOutText* laidOut = laidOutPlainText(*plain, font, box.width(), corner)) {
            // Without colours of its own, a plain text is drawn in the painter's pen.
            const LaidOut fitting = laidOut->within(box.height());
            painter.save();
            painter.setClipRect(box, Qt::IntersectClip);
            for (int index = 0; index < fitting.lines; ++index)
                laidOut->layout.lineAt(index).draw(&painter, box.topLeft());
            painter.restore();
            return;
        }
    QTextLayout layout;
    const QColor ink = painter.pen().color();
    const LaidOut laidOut =
        layOut(layout, text, font, box.width(), corner, box.height(), &ground, ink);
    painter.save();
    painter.setClipRect(box, Qt::IntersectClip);
    for (int index = 0; index < laidOut.lines; ++index)
        layout.lineAt(index).draw(&painter, box.topLeft());
    // The text's pictures in the room their lines made for them.
    if (const auto* attributed = std::get_if<platform::AttributedString>(&text)) {
        const std::u16string_view units = attributed->utf16();
        for (std::size_t at = 0; at < units.size(); ++at) {
            if (units[at] != platform::TextAttachment::character) continue;
            const auto* attachment = attachmentOf(attributed->attributesAt(at));
            const QImage picture = attachment ? inlinePicture(*attachment, font) : QImage();
            if (picture.isNull()) continue;
            const QTextLine line = layout.lineForTextPosition(int(at));
            if (!line.isValid() || line.lineNumber() >= laidOut.lines) continue;
            const double x = line.cursorToX(int(at));
            const double y = line.y() + (line.height() - picture.height()) / 2;
            painter.drawImage(box.topLeft() + QPointF(x, y), picture);
        }
    }
    painter.restore();
}

QFont queueRowFont() {
    QFont font = QGuiApplication::font();
    font.setPixelSize(13);
    return font;
}

void configureQueueRowHeighter(PasteboardContentsQueueRowHeighter& heighter, const QFont& font,
                               std::function<double()> queueWidth, const QueueRowCorner& corner) {
    heighter.setMinRowHeight(32);
    heighter.setRowMarginsHeight(14);
    heighter.setRowMarginsWidth(24);
    heighter.setImageAndTextSeparatorHeight(5);
    // A link's picture beside its text.
    heighter.setImageHeightNextToText(48);
    heighter.setMaxBoundedRowHeight(heighter.rowMarginsHeight() + 5 * queueRowLineHeight(font));
    heighter.setTextMeasure([font, corner](const TextObject& text, double width, double maxHeight) {
        return queueRowTextHeight(text, font, width, maxHeight, corner);
    });
    heighter.setQueueWidth(std::move(queueWidth));
    heighter.setRowInfoReader(
        [](PasteboardContents& clipping) { return queueRowInfoOf(clipping); });
}
