// The HTML writer of HTMLFormat.h: one <p> per paragraph, one <span> with an inline style
// per run, tables for table cells.

#include "platform/text/FontNames.h"
#include "platform/text/HTMLFormat.h"
#include "platform/text/TextParagraphs.h"
#include "platform/text/Utf16.h"

#include <cctype>
#include <cmath>
#include <cstdio>

namespace platform {

namespace {

// A number as CSS takes it, without needless digits.
std::string number(double value) {
    // The "%.10g" format keeps at most ten significant digits and drops trailing zeros, so 12.0
    // prints as "12" and 0.5 as "0.5".
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.10g", value);
    return buffer;
}

// Channels run from 0 to 1 and are scaled to 0–255 and rounded, e.g. 0.5 gives lround(127.5) =
// 128. Alpha of 1 or more gives rgb(); anything lower gives rgba() with the alpha written by
// number(), e.g. "rgba(255, 0, 0, 0.25)".
std::string cssColor(const Color& color) {
    const auto channel = [](double value) { return std::to_string(std::lround(value * 255)); };
    const std::string rgb =
        channel(color.red()) + ", " + channel(color.green()) + ", " + channel(color.blue());
    if (color.alpha() >= 1) return "rgb(" + rgb + ")";
    return "rgba(" + rgb + ", " + number(color.alpha()) + ")";
}

// Works byte by byte on UTF-8. All five escaped characters are ASCII, and no byte of a multi-byte
// UTF-8 sequence is ASCII, so other characters pass through whole.
void appendEscaped(std::string& out, std::string_view text) {
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\r':
            out += "&#13;"; // a raw one would read as a line break
            break;
        default:
            out += c;
        }
    }
}

// A null style yields only the base declarations.
std::string paragraphCSS(const ParagraphStyle* style) {
    // Our paragraphs have no margins unless they say so, and keep their spaces and tabs.
    std::string css = "margin: 0; white-space: pre-wrap";
    if (!style) return css;
    // Natural alignment adds no text-align, so the reader's default for the text direction
    // applies.
    switch (style->alignment) {
    case ParagraphStyle::Alignment::natural:
        break;
    case ParagraphStyle::Alignment::left:
        css += "; text-align: left";
        break;
    case ParagraphStyle::Alignment::right:
        css += "; text-align: right";
        break;
    case ParagraphStyle::Alignment::center:
        css += "; text-align: center";
        break;
    case ParagraphStyle::Alignment::justified:
        css += "; text-align: justify";
        break;
    }
    // Lengths of zero are left out rather than written as "0pt".
    const auto length = [&](const char* property, double points) {
        if (points != 0) css += std::string("; ") + property + ": " + number(points) + "pt";
    };
    length("margin-left", style->headIndent);
    // CSS measures text-indent from margin-left, so the first-line indent is written as a
    // difference. For example, headIndent 36 and firstLineHeadIndent 18 give "margin-left: 36pt;
    // text-indent: -18pt", a hanging indent.
    length("text-indent", style->firstLineHeadIndent - style->headIndent);
    length("margin-right", style->tailIndent);
    length("margin-top", style->paragraphSpacingBefore);
    length("margin-bottom", style->paragraphSpacing);
    return css;
}

// Collects declarations and joins them with "; ". The result is empty when no attribute maps to
// CSS, and writeRun then writes no span.
std::string runCSS(const TextAttributes& attributes) {
    std::vector<std::string> declarations;
    if (const Font* font = attributes.get<Font>(AttributeName::font)) {
        std::string family;
        // The family goes inside single quotes within a double-quoted style attribute, so quote
        // characters and semicolons are dropped from it.
        for (char c : documentFontName(*font)) // quotes would end the value early
            if (c != '\'' && c != '"' && c != ';') family += c;
        // A system monospace font is written as the generic family alone. Any other font is
        // written by name, with a monospace fallback when it is monospace.
        if (font->isSystemFont() && font->isMonospace())
            declarations.push_back("font-family: monospace");
        else
            declarations.push_back("font-family: '" + family + "'" +
                                   (font->isMonospace() ? ", monospace" : ""));
        // Sizes of zero or below are left out.
        if (font->pointSize > 0)
            declarations.push_back("font-size: " + number(font->pointSize) + "pt");
        if (font->isBold()) declarations.push_back("font-weight: bold");
        if (font->isItalic()) declarations.push_back("font-style: italic");
    }
    const auto color = [&](std::string_view name, const char* property) {
        if (const Color* value = attributes.get<Color>(name))
            declarations.push_back(std::string(property) + ": " + cssColor(*value));
    };
    color(AttributeName::foregroundColor, "color");
    color(AttributeName::backgroundColor, "background-color");
    const auto* underline = attributes.get<std::int64_t>(AttributeName::underlineStyle);
    const auto* strike = attributes.get<std::int64_t>(AttributeName::strikethroughStyle);
    // A style equal to LineStyle::none counts as absent. Underline and strikethrough share one
    // declaration, e.g. "text-decoration: underline line-through".
    const bool underlined = underline && *underline != LineStyle::none;
    const bool struck = strike && *strike != LineStyle::none;
    if (underlined || struck)
        declarations.push_back(std::string("text-decoration:") + (underlined ? " underline" : "") +
                               (struck ? " line-through" : ""));
    // The underline colour is written only when the run is underlined.
    if (underlined) color(AttributeName::underlineColor, "text-decoration-color");
    color(AttributeName::strokeColor, "-webkit-text-stroke-color");
    std::string css;
    for (const std::string& declaration : declarations)
        css += (css.empty() ? "" : "; ") + declaration;
    return css;
}

// Keeps a reference to the text, which must outlive the writer. All output accumulates in out_
// until write() returns it.
class HTMLWriter {
public:
    explicit HTMLWriter(const AttributedString& text) : text_(text) {}
    Data write();

private:
    void writeRun(const TextAttributes& attributes, TextRange range);
    void writeImage(const TextAttachment& attachment);

    const AttributedString& text_;
    std::string out_;
};

Data HTMLWriter::write() {
    // Assigning rather than appending lets write() start from scratch on each call.
    out_ = "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n</head>\n<body>\n";
    const std::vector<TextParagraph> paragraphs = textParagraphs(text_);
    for (std::size_t i = 0; i < paragraphs.size(); ++i) {
        const TextParagraph& paragraph = paragraphs[i];
        // Table tags come from comparing each paragraph's cell with its neighbours'. A tag opens
        // when the cell differs from the previous paragraph's and closes when it differs from the
        // next one's, so consecutive paragraphs of one cell share a single <td>.
        const TextBlock* previous = i > 0 ? paragraphs[i - 1].cell : nullptr;
        const TextBlock* next = i + 1 < paragraphs.size() ? paragraphs[i + 1].cell : nullptr;
        const TextBlock* cell = paragraph.cell;
        if (cell && !sameTable(previous, cell)) out_ += "<table>\n";
        if (cell && !sameTableRow(previous, cell)) out_ += "<tr>";
        if (cell && !sameTableCell(previous, cell)) out_ += "<td>";

        // Reads the paragraph's last UTF-16 unit. For text "a\nb", the first paragraph ends in a
        // newline and becomes a <p>; the second, if it has no style, becomes a <span>.
        const bool unterminated = text_.characterAt(paragraph.range.end() - 1) != u'\n';
        // A block would end the last line; plain text in the body does not.
        const bool inline_ = unterminated && !paragraph.style;
        out_ += inline_ ? "<span style=\"" : "<p style=\"";
        out_ += paragraphCSS(paragraph.style);
        out_ += "\">";
        // Each attribute run of the paragraph goes through writeRun. The stop flag is never set,
        // so every run is visited.
        text_.enumerateAttributes(paragraph.range,
                                  [&](const TextAttributes& attributes, TextRange range, bool&) {
                                      writeRun(attributes, range);
                                  });
        out_ += inline_ ? "</span>" : "</p>";

        // Closing tags are written in the reverse order of the opening ones.
        if (cell && !sameTableCell(cell, next)) out_ += "</td>";
        if (cell && !sameTableRow(cell, next)) out_ += "</tr>";
        if (cell && !sameTable(cell, next)) out_ += "\n</table>";
        out_ += "\n";
    }
    out_ += "</body>\n</html>\n";
    return Data::fromString(out_);
}

void HTMLWriter::writeRun(const TextAttributes& attributes, TextRange range) {
    std::string target;
    // A link may be a URL or a string. Other kinds, and an empty target, produce no anchor. The
    // anchor wraps the style span.
    if (const AttributeValue* link = attributes.find(AttributeName::link)) {
        if (const URL* url = std::get_if<URL>(link))
            target = url->absoluteString();
        else if (const std::string* text = std::get_if<std::string>(link))
            target = *text;
    }
    if (!target.empty()) {
        out_ += "<a href=\"";
        appendEscaped(out_, target);
        out_ += "\">";
    }
    const std::string css = runCSS(attributes);
    if (!css.empty()) out_ += "<span style=\"" + css + "\">";
    const auto* attachment = attributes.get<TextAttachment>(AttributeName::attachment);
    // The run's range counts UTF-16 units, so the UTF-16 form is sliced before any conversion.
    const std::u16string_view units =
        std::u16string_view(text_.utf16()).substr(range.location, range.length);
    std::size_t start = 0;
    // The loop goes one step past the last unit so that the final segment is flushed. The run is
    // cut at each newline and, only when the run carries an attachment, at each attachment
    // character. For example, "ab\ncd" becomes "ab<br>cd".
    for (std::size_t i = 0; i <= units.size(); ++i) {
        const bool end = i == units.size();
        const bool lineBreak = !end && units[i] == u'\n';
        const bool object = !end && attachment && units[i] == TextAttachment::character;
        if (!end && !lineBreak && !object) continue;
        // Cutting only at these single units never splits a surrogate pair, so each segment
        // converts to UTF-8 whole.
        appendEscaped(out_, utf16ToUtf8(units.substr(start, i - start)));
        if (lineBreak) out_ += "<br>";
        if (object) writeImage(*attachment);
        // The newline or attachment character itself is skipped; it has already been written as
        // <br> or an image.
        start = i + 1;
    }
    if (!css.empty()) out_ += "</span>";
    if (!target.empty()) out_ += "</a>";
}

// Pictures travel inside the document as data: URLs; other files have no HTML form.
void HTMLWriter::writeImage(const TextAttachment& attachment) {
    // An attachment without a picture type or contents is written as nothing at all.
    const std::string_view type = attachment.pictureType();
    if (type.empty() || attachment.contents.empty()) return;
    out_ += "<img src=\"data:";
    out_ += type;
    out_ += ";base64," + attachment.contents.base64Encoded() + "\" alt=\"";
    appendEscaped(out_, attachment.fileName);
    out_ += "\">";
}

} // namespace

// A fresh writer for each call.
Data writeHTML(const AttributedString& text) {
    return HTMLWriter(text).write();
}

} // namespace platform
