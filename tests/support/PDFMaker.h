#pragma once

// A one-page PDF document written at test time: a 200 by 100 point page with a black box
// (or the contents given), and a document title when one is given; `padding` bytes of comment
// lines make it as large as a test needs. `xmpTitle` gives the document an XMP metadata
// stream with that title (dc:title), as many writers keep it.

#include "platform/base/Data.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

// The page's contents unless a test gives its own: one black box.
inline constexpr const char* blackBoxContents = "0 0 0 rg 10 10 50 50 re f";

inline platform::Data makePDF(const std::optional<std::string>& title,
                              const std::string& content = blackBoxContents,
                              std::size_t padding = 0,
                              const std::optional<std::string>& xmpTitle = std::nullopt) {
    std::vector<std::string> objects = {
        xmpTitle ? "<< /Type /Catalog /Pages 2 0 R /Metadata 6 0 R >>"
                 : "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
        title ? "<< /Title (" + *title + ") >>" : "<< >>",
    };
    if (xmpTitle) {
        const std::string xmp =
            "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
            "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
            " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
            "  <rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
            "   <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">" +
            *xmpTitle +
            "</rdf:li></rdf:Alt></dc:title>\n"
            "  </rdf:Description>\n"
            " </rdf:RDF>\n"
            "</x:xmpmeta>\n"
            "<?xpacket end=\"w\"?>";
        objects.push_back("<< /Type /Metadata /Subtype /XML /Length " + std::to_string(xmp.size()) +
                          " >>\nstream\n" + xmp + "\nendstream");
    }
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t index = 0; index < objects.size(); ++index) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(index + 1) + " 0 obj\n" + objects[index] + "\nendobj\n";
    }
    for (std::size_t added = 0; added < padding; added += 64)
        pdf += "%" + std::string(62, 'x') + "\n";
    std::size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (auto offset : offsets) {
        char line[24];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
           " /Root 1 0 R /Info 5 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return platform::Data::fromString(pdf);
}

// Contents of many small boxes: a page that keeps poppler busy for a while.
inline std::string manyBoxes(int count) {
    std::string content = "0 0 0 rg\n";
    for (int box = 0; box < count; ++box)
        content += std::to_string(box % 190) + " " + std::to_string(box / 190 % 90) + " 1 1 re f\n";
    return content;
}
