/*
 * Tests the Qt bridge between QMimeData and ItemProvider in both directions.
 * itemProvidersFromMimeData turns formats into type identifiers in their order; the first URL
 * joins the first provider, and each later URL gets a provider of its own.
 * mimeDataFromItemProviders lists formats without loading anything and loads each type only when
 * asked, once, within a wait limit. OffscreenApp.h supplies the QApplication these Qt objects run
 * under. The helper loaded and CountingProvider let the tests read a provider's bytes and count
 * its loads.
 */
#include "platform/desktop/qt/MimeDataItemProviders.h"

#include "platform/base/ErrorInfo.h"
#include "tests/platform/desktop/qt/OffscreenApp.h"

#include <QImage>
#include <QUrl>
#include <atomic>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

using platform::Data;
using platform::ItemProvider;

namespace {

// The bytes a provider answers for a type, or "<none>"; the providers of these tests answer
// at once.
std::string loaded(ItemProvider& provider, const std::string& type) {
    std::string text = "<none>";
    // The completion's second argument is ignored; only the data matters here.
    provider.loadDataRepresentation(type, [&](std::optional<Data> data, auto) {
        if (data) text = std::string(data->view());
    });
    return text;
}

std::string bytesOf(const QByteArray& bytes) {
    return bytes.toStdString();
}

TEST(MimeDataItemProviders, DropFormatsBecomeTypesInTheirOrder) {
    struct Case {
        const char* name;
        std::vector<std::pair<QString, QByteArray>> formats;
        std::vector<std::string> types;
    };
    // Two MIME types naming the same type yield that type once, and a format with no known type
    // keeps its MIME name as the type.
    const std::vector<Case> cases = {
        {"text", {{"text/plain", "hello"}}, {"public.plain-text"}},
        {"UTF-8 text", {{"text/plain;charset=utf-8", "héllo"}}, {"public.utf8-plain-text"}},
        {"HTML with text",
         {{"text/html", "<b>hi</b>"}, {"text/plain", "hi"}},
         {"public.html", "public.plain-text"}},
        {"PNG", {{"image/png", "\x89PNG"}}, {"public.png"}},
        {"two MIME types of one type",
         {{"text/rtf", "{\\rtf1}"}, {"application/rtf", "x"}},
         {"public.rtf"}},
        {"private format", {{"application/x-editor-clip", "abc"}}, {"application/x-editor-clip"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QMimeData mimeData;
        for (const auto& [format, bytes] : c.formats)
            mimeData.setData(format, bytes);
        const auto providers = platform::itemProvidersFromMimeData(mimeData);
        // Formats alone, with no URLs, always make exactly one provider.
        ASSERT_EQ(providers.size(), 1u);
        EXPECT_EQ(providers[0]->registeredTypeIdentifiers(), c.types);
        // Only the first type's bytes are checked, against the first format's bytes.
        EXPECT_EQ(loaded(*providers[0], c.types[0]), bytesOf(c.formats[0].second));
    }
}

TEST(MimeDataItemProviders, EachDroppedURIAfterTheFirstIsAProviderOfItsOwn) {
    QMimeData mimeData;
    mimeData.setText("two files");
    // Three URLs make three providers: the first URL sits beside the text, and the other two stand
    // alone. A local path becomes public.file-url with its space escaped as %20, while the web
    // address becomes public.url.
    mimeData.setUrls({QUrl::fromLocalFile("/home/ann/a b.txt"), QUrl("https://example.org/page"),
                      QUrl::fromLocalFile("/tmp/c.png")});
    const auto providers = platform::itemProvidersFromMimeData(mimeData);
    ASSERT_EQ(providers.size(), 3u);
    EXPECT_EQ(providers[0]->registeredTypeIdentifiers(),
              (std::vector<std::string>{"public.plain-text", "public.file-url"}));
    EXPECT_EQ(loaded(*providers[0], "public.file-url"), "file:///home/ann/a%20b.txt");
    EXPECT_EQ(providers[1]->registeredTypeIdentifiers(), std::vector<std::string>{"public.url"});
    EXPECT_EQ(loaded(*providers[1], "public.url"), "https://example.org/page");
    EXPECT_EQ(loaded(*providers[2], "public.file-url"), "file:///tmp/c.png");
}

TEST(MimeDataItemProviders, QtsOwnImageBecomesPNG) {
    QImage red(2, 3, QImage::Format_RGB32);
    red.fill(Qt::red);
    QMimeData mimeData;
    mimeData.setImageData(red);
    const auto providers = platform::itemProvidersFromMimeData(mimeData);
    // An image set through setImageData is offered only as PNG; decoding it back checks the 2 by 3
    // size survived.
    ASSERT_EQ(providers[0]->registeredTypeIdentifiers(), std::vector<std::string>{"public.png"});
    const std::string png = loaded(*providers[0], "public.png");
    EXPECT_EQ(QImage::fromData(QByteArray::fromStdString(png), "PNG").size(), QSize(2, 3));
}

// A provider whose types answer fixed bytes and count how often they were asked.
struct CountingProvider {
    std::shared_ptr<ItemProvider> provider = ItemProvider::create();
    // Shared so the registered closures keep the counter alive and every copy of the struct sees
    // the same map.
    std::shared_ptr<std::map<std::string, int>> asks =
        std::make_shared<std::map<std::string, int>>();

    CountingProvider& offer(const std::string& type, const std::string& bytes) {
        // type and bytes are captured by value because the closure is called long after offer
        // returns.
        provider->registerDataRepresentation(type, [type, bytes, asks = asks](auto answer) {
            ++(*asks)[type];
            answer(Data::fromString(bytes), std::nullopt);
        });
        return *this;
    }
};

TEST(MimeDataItemProviders, DragDataIsLoadedOnlyWhenAskedAndOnce) {
    CountingProvider page;
    page.offer("public.html", "<p>Hi</p>")
        .offer("public.utf8-plain-text", "Hi")
        .offer("public.png", "\x89PNG")
        .offer("public.file-url", "file:///tmp/page.html");
    CountingProvider second;
    second.offer("public.file-url", "file:///tmp/other.png");
    const auto mimeData = platform::mimeDataFromItemProviders({page.provider, second.provider});

    // UTF-8 text appears both with and without a charset, and the file URLs of both providers
    // merge into a single text/uri-list entry.
    EXPECT_EQ(mimeData->formats(), (QStringList{"text/html", "text/plain;charset=utf-8",
                                                "text/plain", "image/png", "text/uri-list"}));
    EXPECT_TRUE(page.asks->empty()) << "listing formats loads nothing";

    // Reading text() asks only for the UTF-8 plain text, once.
    EXPECT_EQ(mimeData->text(), "Hi");
    EXPECT_EQ(bytesOf(mimeData->data("image/png")), "\x89PNG");
    // The second read comes from what the first one loaded, so the PNG count stays at 1.
    EXPECT_EQ(bytesOf(mimeData->data("image/png")), "\x89PNG");
    // URLs are gathered from every provider, in provider order.
    EXPECT_EQ(mimeData->urls(),
              (QList<QUrl>{QUrl("file:///tmp/page.html"), QUrl("file:///tmp/other.png")}));
    EXPECT_EQ(*page.asks,
              (std::map<std::string, int>{
                  {"public.utf8-plain-text", 1}, {"public.png", 1}, {"public.file-url", 1}}))
        << "HTML was never asked for; the PNG was asked twice and loaded once";
    // An unlisted format yields empty data and asks no provider.
    EXPECT_TRUE(mimeData->data("application/x-unknown").isEmpty());
}

TEST(MimeDataItemProviders, AFormatWhoseProviderDoesNotAnswerInTimeHasNoData) {
    auto silent = ItemProvider::create();
    std::vector<ItemProvider::DataCompletion> unanswered;
    silent->registerDataRepresentation("public.html",
                                       [&](auto answer) { unanswered.push_back(answer); });
    // The silent provider never answers, so with this short wait the HTML data comes back empty
    // instead of blocking.
    const auto mimeData = platform::mimeDataFromItemProviders({silent}, 0.01);
    EXPECT_TRUE(mimeData->data("text/html").isEmpty());
    ASSERT_EQ(unanswered.size(), 1u);
    unanswered[0](Data::fromString("late"), std::nullopt); // an answer after giving up is harmless
}

TEST(MimeDataItemProviders, TextAndURLsGoThereAndBack) {
    QMimeData dropped;
    dropped.setHtml("<i>x</i>");
    dropped.setText("x");
    dropped.setUrls({QUrl::fromLocalFile("/tmp/x.txt"), QUrl::fromLocalFile("/tmp/y.txt")});
    // Round trip: QMimeData to providers and back to QMimeData.
    const auto again =
        platform::mimeDataFromItemProviders(platform::itemProvidersFromMimeData(dropped));
    EXPECT_EQ(again->html(), "<i>x</i>");
    EXPECT_EQ(again->text(), "x");
    // The URL list survives in order, even though the first URL travelled inside the text
    // provider.
    EXPECT_EQ(again->urls(), dropped.urls());
}

} // namespace
