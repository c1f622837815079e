/*
 * Checks readHTMLHead, which pulls the title, meta values and link hrefs out of a page's head. The
 * tests cover case-insensitive matching of tags, attributes and keys, references and white space
 * in the title, what does not count as head content, and a declared charset.
 */
#include "platform/text/HTMLFormat.h"

#include <gtest/gtest.h>

using platform::Data;
using platform::readHTMLHead;

namespace {

platform::HTMLHead headOf(const std::string& page) {
    return readHTMLHead(Data::fromString(page));
}

TEST(HTMLHead, TitleMetaAndLinks) {
    // The title's white space collapses and is trimmed, and &#8211; is an en dash. "OG:Image" is
    // found under "og:image". The title inside the body is ignored.
    auto head = headOf("<!DOCTYPE html><HTML><Head>\n"
                       "<TITLE>\n  Fish &amp; Chips\t&#8211; menu  </TITLE>\n"
                       "<meta charset=utf-8>"
                       "<META Property='OG:Image' content=\"/big.png?a=1&amp;b=2\">"
                       "<meta name=description content='About fish'>"
                       "<link rel=\"stylesheet\" href=\"/s.css\">"
                       "<link rel=\"Shortcut Icon\" href=favicon.ico>"
                       "</head><body><title>Not this</title></body></html>");
    EXPECT_EQ(head.title, "Fish & Chips \u2013 menu");
    EXPECT_EQ(head.meta("og:image"), "/big.png?a=1&b=2");
    EXPECT_EQ(head.meta("description"), "About fish");
    EXPECT_FALSE(head.meta("og:title"));
    // The rel "Shortcut Icon" is matched by its token "icon".
    EXPECT_EQ(head.linkWithRel("icon"), "favicon.ico");
    EXPECT_EQ(head.linkWithRel("stylesheet"), "/s.css");
    EXPECT_FALSE(head.linkWithRel("apple-touch-icon"));
}

TEST(HTMLHead, WhatIsNotInTheHeadDoesNotCount) {
    struct Case {
        const char* name;
        std::string page;
    };
    // In every case the page offers no usable title or og:image, because the head is missing, the
    // title is blank, the markup is commented out, inside a script, after the body starts, or cut
    // off.
    for (const Case& test : {
             Case{"no title", "<html><head><meta name=x content=y></head></html>"},
             Case{"empty title", "<title>  </title>"},
             Case{"in a comment", "<!-- <title>Hidden</title> --><p>text"},
             Case{"in a script", "<script>var t = '<title>Script</title>';</script>"},
             Case{"after the body starts", "<body><title>Late</title><meta property=og:image "
                                           "content=/x.png>"},
             Case{"unclosed tag", "<title"},
         }) {
        SCOPED_TRACE(test.name);
        auto head = headOf(test.page);
        EXPECT_FALSE(head.title);
        EXPECT_FALSE(head.meta("og:image"));
    }
}

TEST(HTMLHead, DeclaredEncodingIsHonoured) {
    // The title's 0xE9 byte is read as é under the declared ISO-8859-1.
    auto head = headOf("<meta charset=\"iso-8859-1\"><title>Caf\xe9</title>");
    EXPECT_EQ(head.title, "Caf\u00e9");
}

} // namespace
