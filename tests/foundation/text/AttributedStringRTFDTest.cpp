/*
 * Tests writing attributed text as an RTFD package folder and as RTF or RTFD data. Package tests
 * write into a scratch folder, read back every file found beneath it with filesIn, and parse the
 * package's TXT.rtf to check attachment names, contents and folder permissions. The data test
 * parses the returned bytes directly. withAttachments builds each test text from a fixed prefix
 * followed by one space and one attachment per entry.
 */
#include "foundation/text/AttributedStringRTFD.h"

#include "platform/base/ErrorInfo.h"
#include "platform/base/FileContents.h"
#include "platform/text/RichTextFormat.h"
#include "tests/support/ScratchFolder.h"

#include <filesystem>
#include <map>
#include <sys/stat.h>

namespace {

using platform::AttributedString;
using platform::Data;
using platform::TextAttachment;
using platform::URL;
namespace Name = platform::AttributeName;

// Every file below `folder` (relative path to contents), so a test sees all that was
// written, and nothing written elsewhere escapes it.
std::map<std::string, std::string> filesIn(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[std::filesystem::relative(entry.path(), folder).string()] =
                ScratchFolder::readFile(entry.path().string());
    return files;
}

std::vector<std::string> attachmentNames(const AttributedString& text) {
    std::vector<std::string> names;
    // Names are collected in text order, which the package test compares with the order of
    // writing.
    for (std::size_t i = 0; i < text.length(); ++i)
        if (const auto* attachment = text.attributeAt<TextAttachment>(Name::attachment, i))
            names.push_back(attachment->fileName);
    return names;
}

AttributedString withAttachments(std::initializer_list<TextAttachment> attachments) {
    AttributedString text("Look:");
    for (const auto& attachment : attachments) {
        text.append(" ");
        text.append(AttributedString::withAttachment(attachment));
    }
    return text;
}

TEST(AttributedStringRTFD, PackageKeepsEveryAttachmentInsideUnderANameOfItsOwn) {
    ScratchFolder scratch;
    // The attachments cover a repeated name, a name with parent-folder steps, a name equal to the
    // package's own text file, and an empty name.
    const AttributedString text = withAttachments({
        {"image.png", Data::fromString("first")},
        {"image.png", Data::fromString("second")},
        {"../../escape.txt", Data::fromString("third")},
        {"TXT.rtf", Data::fromString("fourth")},
        {"", Data::fromString("fifth")},
    });
    // nullopt means no error was reported.
    EXPECT_EQ(OV::writeToRTFDAtURL(text, URL::fileURL(scratch / "Note.rtfd", true)), std::nullopt);

    auto files = filesIn(scratch.path());
    // The text file is taken out of the map because its bytes are RTF, which is checked by parsing
    // instead.
    ASSERT_EQ(files.count("Note.rtfd/TXT.rtf"), 1u);
    const auto rtf = platform::readRTF(Data::fromString(files["Note.rtfd/TXT.rtf"]));
    files.erase("Note.rtfd/TXT.rtf");
    // A repeated name gets " 2" before its extension, path steps are stripped so the file stays
    // inside the package, and an empty name becomes "Attachment".
    EXPECT_EQ(files, (std::map<std::string, std::string>{{"Note.rtfd/image.png", "first"},
                                                         {"Note.rtfd/image 2.png", "second"},
                                                         {"Note.rtfd/escape.txt", "third"},
                                                         {"Note.rtfd/TXT 2.rtf", "fourth"},
                                                         {"Note.rtfd/Attachment", "fifth"}}));
    ASSERT_TRUE(rtf.has_value());
    EXPECT_EQ(rtf->string(), text.string());
    // The parsed text refers to attachments by the names they received on disk, not the names they
    // were given.
    EXPECT_EQ(attachmentNames(*rtf),
              (std::vector<std::string>{"image.png", "image 2.png", "escape.txt", "TXT 2.rtf",
                                        "Attachment"}));
}

TEST(AttributedStringRTFD, WritingAgainReplacesThePackageWhole) {
    ScratchFolder scratch;
    const URL url = URL::fileURL(scratch / "Note.rtfd", true);
    ASSERT_EQ(OV::writeToRTFDAtURL(withAttachments({{"a.png", Data::fromString("a")}}), url),
              std::nullopt);
    // Writing plain text to the same URL must replace the earlier package rather than add to it.
    ASSERT_EQ(OV::writeToRTFDAtURL(AttributedString("only text"), url), std::nullopt);
    const auto files = filesIn(scratch.path());
    ASSERT_EQ(files.size(), 1u); // no old attachment, no temporary folder left behind
    // Readable as the user's umask allows, like any folder the user makes.
    const mode_t umaskNow = ::umask(0);
    ::umask(umaskNow);
    EXPECT_EQ(std::filesystem::status(scratch / "Note.rtfd").permissions(),
              std::filesystem::perms(0777 & ~umaskNow));
    EXPECT_EQ(platform::readRTF(Data::fromString(files.at("Note.rtfd/TXT.rtf")))->string(),
              "only text");
}

TEST(AttributedStringRTFD, FailuresAreReportedAndLeaveNothingBehind) {
    ScratchFolder scratch;
    // The parent folder does not exist, so the error carries the POSIX domain with ENOENT.
    const auto missingFolder =
        OV::writeToRTFDAtURL(AttributedString("x"), URL::fileURL(scratch / "no/Note.rtfd", true));
    ASSERT_TRUE(missingFolder.has_value());
    EXPECT_EQ(missingFolder->domain, platform::posixErrorDomain);
    EXPECT_EQ(missingFolder->code, ENOENT);

    // A URL that is no file URL is refused with an error too.
    EXPECT_TRUE(OV::writeToRTFDAtURL(AttributedString("x"), *URL::parse("https://example.com/a"))
                    .has_value());
    // After both failures the scratch folder must be empty, with no files and no folders left
    // behind.
    EXPECT_TRUE(filesIn(scratch.path()).empty());
    EXPECT_TRUE(std::filesystem::is_empty(scratch.path()));
}

TEST(AttributedStringRTFD, RTFDataReadsBackWithItsPictures) {
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";
    AttributedString text("Bold",
                          {{Name::font, platform::Font{"Helvetica", 14, platform::Font::bold}}});
    text.append(" link", {{Name::link, *URL::parse("https://example.com/")}});
    text.append(AttributedString::withAttachment({"image.png", Data::fromString(png)}));

    // Both data forms must read back with the same characters and the attachment's contents byte
    // for byte. "Bold" takes positions 0 to 3 and " link" 4 to 8, so the attachment sits at 9.
    for (const Data& data : {OV::RTFData(text), OV::RTFDData(text)}) {
        const auto read = platform::readRTF(data);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->string(), text.string());
        const auto* picture = read->attributeAt<TextAttachment>(Name::attachment, 9);
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->contents, Data::fromString(png));
    }
}

} // namespace
