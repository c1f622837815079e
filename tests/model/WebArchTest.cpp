/*
 * Tests how WebArch reads a web archive held as a binary property list, built by a helper that
 * puts the given value under WebMainResource next to an empty subresource list. A well-formed main
 * resource gives its URL and its dictionary. A missing, non-string or unparsable URL gives no URL.
 * Data that is not a property list or not a dictionary, that lacks the main resource, or that
 * holds a non-dictionary there gives an archive with no main resource.
 */
#include "model/WebArch.h"

#include "tests/platform/text/PropertyListFixtures.h"

#include <gtest/gtest.h>

namespace {

using platform::Data;
using platform::Value;

Data webArchive(Value mainResource) {
    return fixtures::binaryPropertyList(Value::Dictionary{
        {"WebMainResource", std::move(mainResource)}, {"WebSubresources", Value::Array{}}});
}

TEST(WebArch, MainResourceAddress) {
    const auto archive = WebArch::create(webArchive(Value::Dictionary{
        {"WebResourceURL", "https://example.com/page"}, {"WebResourceMIMEType", "text/html"}}));
    ASSERT_TRUE(archive->dict());
    const auto resource = archive->mainResource();
    ASSERT_TRUE(resource);
    EXPECT_EQ(resource->url(), platform::URL::parse("https://example.com/page"));
    EXPECT_EQ(resource->dict().at("WebResourceMIMEType"), Value("text/html"));
}

TEST(WebArch, MissingOrMalformedPartsGiveNothing) {
    const auto noURL = WebArch::create(webArchive(Value::Dictionary{{"WebResourceData", 1}}));
    ASSERT_TRUE(noURL->mainResource());
    EXPECT_EQ(noURL->mainResource()->url(), std::nullopt);

    for (const Value& url : {Value(42), Value("not a url")}) {
        const auto archive =
            WebArch::create(webArchive(Value::Dictionary{{"WebResourceURL", url}}));
        EXPECT_EQ(archive->mainResource()->url(), std::nullopt) << url.description();
    }

    const Data noResource[] = {
        Data::fromString("no property list"),
        fixtures::binaryPropertyList(Value::Array{"no dictionary"}),
        fixtures::binaryPropertyList(Value::Dictionary{{"Other", 1}}),
        webArchive("a resource that is no dictionary"),
    };
    for (const Data& data : noResource) {
        const auto archive = WebArch::create(data);
        ASSERT_TRUE(archive);
        EXPECT_FALSE(archive->mainResource());
    }
    // create still answers an archive for unreadable data, but that archive has no dictionary.
    EXPECT_FALSE(WebArch::create(Data::fromString("no property list"))->dict());
}

} // namespace
