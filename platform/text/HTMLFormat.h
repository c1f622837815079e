#pragma once

#include "platform/base/Data.h"
#include "platform/text/AttributedString.h"
#include "platform/text/TextReadLimits.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

struct ErrorInfo;

// Reading and writing HTML, the rich-text form that text/html on the clipboard carries.
//
// The reader takes the fragments browsers and office programs put on the clipboard: a
// <meta charset> or byte-order mark names the encoding (else UTF-8), and when the data
// marks a fragment with <!--StartFragment--> and <!--EndFragment--> only the text between
// them is kept. It keeps what AttributedString models: inline styles (color,
// background-color, font-family, font-size, font-weight, font-style, text-decoration) and
// the tags that imply them (<b>, <strong>, <i>, <em>, <u>, <s>, <del>, <code>, <h1>..<h6>,
// <font>), links of <a href>, paragraph alignment, indents and spacing of block elements,
// table cells (each cell's text ends with a line break and carries a table-cell text
// block), and images given inline as data: URLs as attachments. Block elements (<p>,
// <div>, <li>, <tr>...) and <br> end lines; white space collapses as a browser collapses
// it, except in <pre> and under white-space: pre. <head>, <script> and <style> contents are
// dropped, and nothing is ever fetched: other images and style sheets are ignored.
//
// Character references are read as HTML5 reads them: every named reference of its table,
// the old names without ";" where browsers accept them, numeric references. Comments end
// as browsers end them ("<!-->", "--!>"), NUL characters are dropped, and <noscript> is
// skipped as a browser with scripts skips it.
//
// Untrusted input is safe: the reader keeps no recursion, takes time linear in the input
// and memory bounded by TextReadLimits, and answers nullopt with an ErrorInfo in
// TextFormatError's domain for elements nested more than 512 deep (no page nests that
// deep; browsers stop there too).
//
// The writer produces a complete UTF-8 document with inline styles that the reader turns
// back into an equal attributed string (colours to 8 bits per component; underline and
// strikethrough as single lines; no strikethrough colour or line spacing; a last
// paragraph without a line break that has a paragraph style gains one; attachments other
// than PNG and JPEG pictures and text blocks that are no table cells are left out).
//
//     if (auto text = platform::readHTML(clipboardData)) ...
//     platform::Data html = platform::writeHTML(*text);
std::optional<AttributedString> readHTML(const Data& data, ErrorInfo* error = nullptr,
                                         const TextReadLimits& limits = {});
Data writeHTML(const AttributedString& text);

// What the head of a web page says about it: its <title> (white space collapsed, nullopt
// when missing or empty), and the <meta> and <link> elements with their attributes
// (names lowercased, values with references decoded), in document order. The scan stops at
// </head> or <body>; like readHTML it never fetches anything, keeps no recursion and takes
// time linear in the input.
//
//     auto head = platform::readHTMLHead(page);
//     head.meta("og:image");          // <meta property="og:image" content="...">
//     head.linkWithRel("icon");       // <link rel="shortcut icon" href="...">
struct HTMLHead {
    using Attributes = std::vector<std::pair<std::string, std::string>>;
    std::optional<std::string> title;
    std::vector<Attributes> metas;
    std::vector<Attributes> links;

    // The content of the first <meta> whose property or name is `key` (any case).
    std::optional<std::string> meta(const std::string& key) const;
    // The href of the first <link> whose rel list holds `rel` (any case).
    std::optional<std::string> linkWithRel(const std::string& rel) const;
};
HTMLHead readHTMLHead(const Data& data);

} // namespace platform
