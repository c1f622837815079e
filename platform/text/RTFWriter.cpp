// The RTF writer of RichTextFormat.h.

#include "platform/text/FontNames.h"
#include "platform/text/RichTextFormat.h"
#include "platform/text/TextParagraphs.h"
#include "platform/text/Utf16.h"

#include <array>
#include <cctype>
#include <cmath>
#include <map>

namespace platform {

namespace {

// Points to twips (twentieths of a point), rounded to the nearest: 12.5 points gives 250.
int twips(double points) {
    return static_cast<int>(std::lround(points * 20));
}

// Scales each of red, green and blue to 0–255 and rounds. The same numbers are written into the
// colour table and used as the key that merges colours, so a red of 0.5 becomes lround(127.5) =
// 128.
std::array<long, 3> components(const Color& color) {
    return {std::lround(color.red() * 255), std::lround(color.green() * 255),
            std::lround(color.blue() * 255)};
}

// Writes the body first, registering every font and colour it meets. write then puts the font and
// colour tables built from those registrations in front of the body, because RTF needs the tables
// first. writeRTF makes a fresh writer for each call.
class RTFWriter {
public:
    RTFWriter(const AttributedString& text, RTFAttachments attachments)
        : text_(text), attachments_(attachments) {}

    Data write();

private:
    using Paragraph = TextParagraph;

    void writeRowDefinition(const std::vector<Paragraph>& all, std::size_t first);
    void writeParagraphProperties(const Paragraph& paragraph);
    void writeRun(const TextAttributes& attributes, TextRange range, const char* lineBreak);
    void writeCharacterFormat(const TextAttributes& attributes);
    void writeAttachment(const TextAttachment& attachment);
    void writeText(std::u16string_view units, const char* lineBreak, std::string& out) const;
    int fontIndex(const Font& font);
    int colorIndex(const Color& color);

    // A reference: the text must outlive the writer, and paragraph pointers taken from it must
    // stay valid while write runs.
    const AttributedString& text_;
    RTFAttachments attachments_;
    std::string body_;
    // Maps a (document font name, monospace) key to its \fN number. fontOrder_ holds the same keys
    // in first-use order, which is the order of the font table.
    std::map<std::pair<std::string, bool>, int> fonts_;
    std::vector<std::pair<std::string, bool>> fontOrder_;
    std::vector<Color> colors_;
    std::map<std::array<long, 3>, int> colorIndexes_; // by 8-bit components, as written
};

Data RTFWriter::write() {
    const std::vector<Paragraph> all = textParagraphs(text_);
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Paragraph& paragraph = all[i];
        const Paragraph* previous = i > 0 ? &all[i - 1] : nullptr;
        const Paragraph* next = i + 1 < all.size() ? &all[i + 1] : nullptr;
        // A row definition goes before the first paragraph of each row: a cell paragraph whose
        // predecessor is outside this table row, or is not in a cell at all.
        if (paragraph.cell && !sameTableRow(paragraph.cell, previous ? previous->cell : nullptr))
            writeRowDefinition(all, i);
        writeParagraphProperties(paragraph);
        const TextBlock* nextCell = next ? next->cell : nullptr;
        // The paragraph is the last of its cell when the next paragraph is in another cell or
        // there is none. Its "\n" is then written as \cell instead of \par.
        const bool endsCell = paragraph.cell && !sameTableCell(paragraph.cell, nextCell);
        // textParagraphs splits after every "\n", so the only "\n" a run can hold is the
        // paragraph's last unit. That is the unit lineBreak replaces.
        text_.enumerateAttributes(paragraph.range,
                                  [&](const TextAttributes& attributes, TextRange range, bool&) {
                                      writeRun(attributes, range, endsCell ? "\\cell " : "\\par\n");
                                  });
        if (!paragraph.cell) continue;
        // Paragraph ranges are never empty, so end() - 1 is valid. A last cell paragraph that
        // lacks a trailing "\n" got no \cell from writeText, so one is added here.
        const bool endsWithBreak = text_.characterAt(paragraph.range.end() - 1) == u'\n';
        if (endsCell && !endsWithBreak) body_ += "\\cell ";
        // \row closes the row when the next paragraph leaves it: another row, another table, no
        // cell, or the end of the text.
        if (!sameTableRow(paragraph.cell, nextCell)) body_ += "\\row\n";
    }

    std::string document = "{\\rtf1\\ansi\\ansicpg1252\\uc1\n";
    if (!fontOrder_.empty()) {
        document += "{\\fonttbl";
        for (std::size_t i = 0; i < fontOrder_.size(); ++i) {
            const auto& [name, fixedPitch] = fontOrder_[i];
            document +=
                "\\f" + std::to_string(i) + (fixedPitch ? "\\fmodern" : "\\fnil") + "\\fcharset0 ";
            std::string plain = name; // ";" ends a font table entry, whatever escapes it
            std::erase(plain, ';');
            // An empty lineBreak drops any "\n" in the name.
            writeText(utf8ToUtf16(plain), "", document);
            document += ";";
        }
        document += "}\n";
    }
    if (!colors_.empty()) {
        document += "{\\colortbl;";
        for (const Color& color : colors_) {
            const auto [red, green, blue] = components(color);
            document += "\\red" + std::to_string(red) + "\\green" + std::to_string(green) +
                        "\\blue" + std::to_string(blue) + ";";
        }
        document += "}\n";
    }
    document += body_;
    document += "}\n";
    return Data::fromString(document);
}

// A row begins: its cells' right edges, one per column the row's paragraphs name.
void RTFWriter::writeRowDefinition(const std::vector<Paragraph>& all, std::size_t first) {
    // Counts columns as the highest column + 1 among this row's consecutive paragraphs. Cells in
    // columns 0 and 2 give 3 columns.
    std::size_t columns = 0;
    for (std::size_t i = first; i < all.size() && sameTableRow(all[i].cell, all[first].cell); ++i)
        columns = std::max(columns, all[i].cell->column + 1);
    body_ += "\\trowd";
    for (std::size_t column = 1; column <= columns; ++column)
        body_ += "\\cellx" + std::to_string(column * 2880);
    body_ += "\n";
}

void RTFWriter::writeParagraphProperties(const Paragraph& paragraph) {
    // \pard resets the previous paragraph's formatting, so each paragraph states all of its own
    // properties.
    body_ += "\\pard";
    if (paragraph.cell) body_ += "\\intbl";
    if (const ParagraphStyle* style = paragraph.style) {
        switch (style->alignment) {
        // Natural alignment writes no word and leaves the reader's default.
        case ParagraphStyle::Alignment::natural:
            break;
        case ParagraphStyle::Alignment::left:
            body_ += "\\ql";
            break;
        case ParagraphStyle::Alignment::right:
            body_ += "\\qr";
            break;
        case ParagraphStyle::Alignment::center:
            body_ += "\\qc";
            break;
        case ParagraphStyle::Alignment::justified:
            body_ += "\\qj";
            break;
        }
        // Writes a measure only when its rounded twips are nonzero: 0.02 points rounds to 0 and is
        // left out.
        const auto measure = [&](const char* word, double points) {
            if (const int value = twips(points)) body_ += word + std::to_string(value);
        };
        measure("\\li", style->headIndent);
        // \fi is relative to \li. A first line at 36 points with a head indent of 18 gives \fi360.
        measure("\\fi", style->firstLineHeadIndent - style->headIndent);
        measure("\\ri", style->tailIndent);
        measure("\\sb", style->paragraphSpacingBefore);
        measure("\\sa", style->paragraphSpacing);
        measure("\\slleading", style->lineSpacing);
    }
    body_ += "\n";
}

// One run as a group of its own, so that nothing needs switching off after it; a link
// wraps it in a HYPERLINK field.
void RTFWriter::writeRun(const TextAttributes& attributes, TextRange range, const char* lineBreak) {
    std::string target;
    // A link value may be a URL or a plain string. Any other type, or an empty target, writes no
    // field.
    if (const AttributeValue* link = attributes.find(AttributeName::link)) {
        if (const URL* url = std::get_if<URL>(link))
            target = url->absoluteString();
        else if (const std::string* text = std::get_if<std::string>(link))
            target = *text;
    }
    if (!target.empty()) {
        std::string quoted;
        // A '"' would end the quoted field argument, so it becomes %22.
        for (char c : target)
            quoted += c == '"' ? std::string("%22") : std::string(1, c);
        body_ += "{\\field{\\*\\fldinst{HYPERLINK \"";
        writeText(utf8ToUtf16(quoted), "", body_);
        body_ += "\"}}{\\fldrslt ";
    }
    body_ += "{";
    // Records where the format words start, so a separating space is added only when some word was
    // written.
    const std::size_t formatStart = body_.size();
    writeCharacterFormat(attributes);
    if (body_.size() > formatStart) body_ += " "; // ends the last control word
    const auto* attachment = attributes.get<TextAttachment>(AttributeName::attachment);
    const std::u16string_view units =
        std::u16string_view(text_.utf16()).substr(range.location, range.length);
    if (attachment) {
        // Only the attachment characters carry the file; other characters stay text.
        std::size_t start = 0;
        for (std::size_t i = 0; i <= units.size(); ++i) {
            if (i < units.size() && units[i] != TextAttachment::character) continue;
            writeText(units.substr(start, i - start), lineBreak, body_);
            if (i < units.size()) writeAttachment(*attachment);
            start = i + 1;
        }
    } else {
        writeText(units, lineBreak, body_);
    }
    body_ += "}";
    // Closes the \fldrslt group and the field group.
    if (!target.empty()) body_ += "}}";
    body_ += "\n";
}

void RTFWriter::writeCharacterFormat(const TextAttributes& attributes) {
    if (const Font* font = attributes.get<Font>(AttributeName::font)) {
        body_ += "\\f" + std::to_string(fontIndex(*font));
        // \fs counts half points: 10.5 points gives \fs21. A size that rounds to 0 is omitted.
        if (const int halfPoints = static_cast<int>(std::lround(font->pointSize * 2)))
            body_ += "\\fs" + std::to_string(halfPoints);
        if (font->isBold()) body_ += "\\b";
        if (font->isItalic()) body_ += "\\i";
    }
    // Registers the colour once, then writes its index after each of the given words.
    const auto color = [&](std::string_view name, std::initializer_list<const char*> words) {
        if (const Color* value = attributes.get<Color>(name)) {
            const std::string index = std::to_string(colorIndex(*value));
            for (const char* word : words)
                body_ += word + index;
        }
    };
    color(AttributeName::foregroundColor, {"\\cf"});
    // \cb for Cocoa, \chcbpat for word processors.
    color(AttributeName::backgroundColor, {"\\cb", "\\chcbpat"});
    color(AttributeName::underlineColor, {"\\ulc"});
    color(AttributeName::strikethroughColor, {"\\strikec"});
    color(AttributeName::strokeColor, {"\\strokec"});
    if (const auto* underline = attributes.get<std::int64_t>(AttributeName::underlineStyle)) {
        if (*underline == LineStyle::doubleLine)
            body_ += "\\uldb";
        else if (*underline == LineStyle::thick)
            body_ += "\\ulth";
        else if (*underline != LineStyle::none)
            body_ += "\\ul";
    }
    if (const auto* strike = attributes.get<std::int64_t>(AttributeName::strikethroughStyle)) {
        if (*strike == LineStyle::doubleLine)
            body_ += "\\striked1";
        else if (*strike != LineStyle::none)
            body_ += "\\strike";
    }
}

void RTFWriter::writeAttachment(const TextAttachment& attachment) {
    const std::string_view type = attachment.pictureType();
    // Embeds only in embedded mode, with a file name of a PNG or JPEG type, and with non-empty
    // contents. Anything else falls through to the file-name reference.
    if (attachments_ == RTFAttachments::embedded && !type.empty() && !attachment.contents.empty()) {
        static const char digits[] = "0123456789abcdef";
        // pictureType returns only PNG, JPEG or empty, and empty was excluded above, so every
        // other case is JPEG.
        body_ += type == "image/png" ? "{\\pict\\pngblip\n" : "{\\pict\\jpegblip\n";
        const std::uint8_t* bytes = attachment.contents.bytes();
        // Two lowercase hex digits per byte, with a line break after every 64 bytes (128 digits).
        for (std::size_t i = 0; i < attachment.contents.size(); ++i) {
            body_ += digits[bytes[i] >> 4];
            body_ += digits[bytes[i] & 15];
            if (i % 64 == 63) body_ += "\n";
        }
        body_ += "}";
        return;
    }
    // Cocoa's form: the graphic names its file, and a placeholder character follows it.
    body_ += "{{\\NeXTGraphic ";
    writeText(utf8ToUtf16(attachment.fileName), "", body_);
    body_ += " \\width0 \\height0}\\'ac}";
}

void RTFWriter::writeText(std::u16string_view units, const char* lineBreak,
                          std::string& out) const {
    static const char digits[] = "0123456789abcdef";
    for (const char16_t unit : units) {
        switch (unit) {
        case u'\\':
        case u'{':
        case u'}':
            out += '\\';
            out += static_cast<char>(unit);
            continue;
        case u'\t':
            out += "\\tab ";
            continue;
        case u'\n':
            // "\n" becomes the caller's lineBreak: \par, \cell, or nothing.
            out += lineBreak;
            continue;
        case u'\u2028':
            out += "\\line ";
            continue;
        case u'\f':
            out += "\\page ";
            continue;
        case u'\u00A0':
            out += "\\~";
            continue;
        case u'\u00AD':
            out += "\\-";
            continue;
        case u'\u2011':
            out += "\\_";
            continue;
        default:
            break;
        }
        if (unit >= 0x20 && unit < 0x7F) {
            out += static_cast<char>(unit);
        } else if (unit >= 0xA0 && unit <= 0xFF) {
            // Code page 1252 agrees with Latin-1 here.
            out += "\\'";
            out += digits[unit >> 4];
            out += digits[unit & 15];
        } else {
            out += "\\u" + std::to_string(static_cast<std::int16_t>(unit)) + "?";
        }
    }
}

int RTFWriter::fontIndex(const Font& font) {
    // Bold, italic and size are not part of the key; they are written as \b, \i and \fs. Fonts
    // that differ only in those traits share one table entry.
    auto key = std::make_pair(documentFontName(font), font.isMonospace());
    // When the key is already present, emplace keeps the existing index and fontOrder_ is left
    // unchanged.
    const auto [it, added] = fonts_.emplace(key, static_cast<int>(fontOrder_.size()));
    if (added) fontOrder_.push_back(std::move(key));
    return it->second;
}

int RTFWriter::colorIndex(const Color& color) {
    // Keyed by 8-bit components, so colours that round alike share one entry, and the first of
    // them is the one stored.
    const auto [it, added] =
        colorIndexes_.emplace(components(color), static_cast<int>(colors_.size()) + 1);
    if (added) colors_.push_back(color);
    return it->second;
}

} // namespace

Data writeRTF(const AttributedString& text, RTFAttachments attachments) {
    return RTFWriter(text, attachments).write();
}

} // namespace platform
