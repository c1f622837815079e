#include "capture/pasting/PasteboardContentsTransformer.h"
#include "capture/providers/ItemProviderLoading.h"
#include "capture/providers/ItemProviderPOLoader.h"
#include "capture/providers/POProviderWriting.h"
#include "model/POEventer.h"
#include "model/PasteboardContentsItem.h"
#include "platform/base/FileContents.h"
#include "platform/image/Image.h"
#include "tests/capture/ClippingStoreTestSupport.h"
#include "tests/foundation/TemporaryFolderScope.h"
#include "tests/foundation/WaitUntilRemoved.h"

#include <QBuffer>
#include <QImage>
#include <filesystem>

namespace {

using platform::Data;
using platform::ErrorInfo;
using platform::ItemProvider;

// A provider whose types answer fixed bytes at once; a type given no bytes answers an error.
ItemProviderPtr
provider(const std::vector<std::pair<std::string, std::optional<std::string>>>& types) {
    // Each pair registers one representation whose handler calls its completion immediately,
    // inside the load request, so a load of this provider can finish before the loading call
    // returns.
    auto provider = ItemProvider::create();
    for (const auto& type : types)
        provider->registerDataRepresentation(
            type.first, [bytes = type.second](ItemProvider::DataCompletion answer) {
                // A type paired with std::nullopt answers an ErrorInfo instead of bytes, which is
                // how the failure cases simulate a representation that cannot load.
                if (bytes)
                    answer(Data::fromString(*bytes), std::nullopt);
                else
                    answer(std::nullopt, ErrorInfo{"Test", 7, "No luck", {}});
            });
    return provider;
}

// "type=data:<bytes>", "type=file .<extension>:<bytes>" or "type=text:<text>" per entry.
std::vector<std::string> described(const ProviderEntries& entries) {
    // Turns each entry into one string so whole entry lists can be compared with EXPECT_EQ,
    // keeping the entries' own order.
    std::vector<std::string> lines;
    for (const auto& [type, value] : entries.entries()) {
        if (const auto* data = std::get_if<Data>(&value)) {
            lines.push_back(type + "=data:" + std::string(data->view()));
        } else if (const auto* owner = std::get_if<std::shared_ptr<FileOwner>>(&value)) {
            // File entries are read back from disk, so the expectation checks the bytes actually
            // written and not just that a file exists. A file that can't be read shows as
            // "<unreadable>" and fails the comparison visibly.
            const auto& url = (*owner)->ownedFileURL();
            const auto bytes = platform::readFileContents(url.path());
            lines.push_back(type + "=file ." + url.pathExtension() + ":" +
                            (bytes ? std::string(bytes->view()) : "<unreadable>"));
        } else {
            // Data and file owners were handled above, so std::get assumes the remaining
            // alternative is a string and would throw otherwise.
            lines.push_back(type + "=text:" + std::get<std::string>(value));
        }
    }
    return lines;
}

// Holds the completion's arguments and how often it ran, so tests can check that the completion
// fires exactly once.
struct Loaded {
    std::optional<ProviderEntries> entries;
    ProviderError error;
    int calls = 0;
};

// Usable only with providers that answer synchronously: the callback captures the local result by
// reference, and the result is returned as soon as loadItemProvider returns.
Loaded load(const ItemProviderPtr& provider, bool abortsOnError = false) {
    Loaded loaded;
    loadItemProvider(provider, abortsOnError, [&](ProviderEntries entries, ProviderError error) {
        ++loaded.calls;
        loaded.entries = std::move(entries);
        loaded.error = std::move(error);
    });
    return loaded;
}

// Nests the given key/value pairs under the preprocessing-results key of a property list, the
// shape the loader treats as a web page.
std::string webPage(const std::string& results) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
           "<key>NSExtensionJavaScriptPreprocessingResultsKey</key><dict>" +
           results + "</dict></dict></plist>";
}

// The test later checks this folder is empty, showing that temporary files written during loading
// were moved away.
class ItemProvidersTest : public ClippingStoreTest {
protected:
    TemporaryFolderScope temporaryFolder;
};

// Each case builds a fresh provider from its type table and compares the loaded entries, in order,
// against strings in the format that described() produces.
TEST_F(ItemProvidersTest, EachTypeLoadsWhatCanBeStored) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::optional<std::string>>> types;
        std::vector<std::string> entries;
    };
    // Trace the first two rows. Plain text "hi" alone is kept as a .txt file and also gains a
    // UTF-8 data entry. When UTF-8 text "hi!" is already offered, both stay files and nothing is
    // added. A web page with a selection yields the selected text plus the page URL. Without one,
    // its empty URL falls back to baseURI and the title becomes a text entry.
    const std::vector<Case> cases = {
        {"plain text alone gains UTF-8 text",
         {{"public.plain-text", "hi"}},
         {"public.plain-text=file .txt:hi", "public.utf8-plain-text=data:hi"}},
        {"plain text beside UTF-8 text gains nothing",
         {{"public.plain-text", "hi"}, {"public.utf8-plain-text", "hi!"}},
         {"public.plain-text=file .txt:hi", "public.utf8-plain-text=file .txt:hi!"}},
        {"a URL gains its text",
         {{"public.url", "https://example.org/a"}},
         {"public.url=data:https://example.org/a",
          "public.utf8-plain-text=data:https://example.org/a"}},
        {"a file URL is its text",
         {{"public.file-url", "file:///tmp/a%20b.txt"}},
         {"public.file-url=data:file:///tmp/a%20b.txt"}},
        {"a movie gains a file URL",
         {{"public.mpeg-4", "MOOV"}},
         {"public.mpeg-4=file .mp4:MOOV", "public.file-url=file .mp4:MOOV"}},
        {"a movie beside a file URL gains nothing",
         {{"public.mpeg-4", "MOOV"}, {"public.file-url", "file:///tmp/m.mp4"}},
         {"public.mpeg-4=file .mp4:MOOV", "public.file-url=data:file:///tmp/m.mp4"}},
        {"a private type is its data",
         {{"com.example.clip", "xyz"}},
         {"com.example.clip=data:xyz"}},
        {"a web page with a selection",
         {{"com.apple.property-list",
           webPage("<key>URL</key><string>https://example.org/p</string>"
                   "<key>title</key><string>Page</string>"
                   "<key>selectedText</key><string>chosen words</string>")}},
         {"public.utf8-plain-text=data:chosen words",
          "com.quorventix.web-url=data:https://example.org/p"}},
        {"a web page without a selection",
         {{"com.apple.property-list",
           webPage("<key>URL</key><string></string>"
                   "<key>baseURI</key><string>https://example.org/base</string>"
                   "<key>title</key><string>Page</string>")}},
         {"public.utf8-plain-text=data:https://example.org/base", "title=text:Page"}},
        {"a property list of something else is a file",
         {{"com.apple.property-list", "<plist version=\"1.0\"><dict/></plist>"}},
         {"com.apple.property-list=file .plist:<plist version=\"1.0\"><dict/></plist>"}},
    };
    // SCOPED_TRACE labels any failure inside the loop with the case name, since all cases share
    // the same assertions.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto loaded = load(provider(c.types));
        EXPECT_EQ(loaded.calls, 1);
        EXPECT_FALSE(loaded.error);
        ASSERT_TRUE(loaded.entries);
        EXPECT_EQ(described(*loaded.entries), c.entries);
    }
}

// A 3x2 image saved as BMP forces the loader to convert it rather than store the bytes as given.
TEST_F(ItemProvidersTest, AnImageBecomesAPNGFile) {
    QImage picture(3, 2, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    QByteArray bmp;
    QBuffer buffer(&bmp);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&buffer, "BMP"));
    const auto loaded = load(provider({{"public.image", bmp.toStdString()}}));
    ASSERT_TRUE(loaded.entries);
    ASSERT_EQ(loaded.entries->size(), 1u);
    // The only entry sits under public.png, not the offered public.image type. std::get throws if
    // that entry is not a file owner.
    const auto& owner = std::get<std::shared_ptr<FileOwner>>(*loaded.entries->find("public.png"));
    EXPECT_EQ(owner->ownedFileURL().pathExtension(), "png");
    // Decoding the written file and checking its width confirms that real pixels were converted,
    // not merely that a .png file was created.
    const auto png =
        platform::Image::decode(*platform::readFileContents(owner->ownedFileURL().path()));
    EXPECT_EQ(png.size().width, 3);

    // The image type is the only type and its bytes fail to convert, so nothing loads and an error
    // is reported.
    const auto broken = load(provider({{"public.image", "not an image"}}));
    EXPECT_TRUE(broken.error) << "nothing loaded and a failure: the provider failed";
}

TEST_F(ItemProvidersTest, AFailingTypeIsSkippedUnlessItAborts) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::optional<std::string>>> types;
        bool aborts;
        std::vector<std::string> entries;
        bool error;
    };
    // In "the first failure aborts", html loads, rtf fails and aborting stops before
    // com.example.x, so x never appears and an error is set. Without aborting, an error appears
    // only when every type failed. A type the loader never reads gives neither entries nor an
    // error.
    const std::vector<Case> cases = {
        {"one of two fails",
         {{"public.html", "<b>"}, {"public.rtf", std::nullopt}},
         false,
         {"public.html=file .html:<b>"},
         false},
        {"every type fails",
         {{"public.rtf", std::nullopt}, {"com.example.x", std::nullopt}},
         false,
         {},
         true},
        {"the first failure aborts",
         {{"public.html", "<b>"}, {"public.rtf", std::nullopt}, {"com.example.x", "x"}},
         true,
         {"public.html=file .html:<b>"},
         true},
        {"no types", {}, false, {}, false},
        {"only types never read", {{"com.microsoft.Link-Source", "x"}}, false, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto loaded = load(provider(c.types), c.aborts);
        EXPECT_EQ(loaded.calls, 1);
        EXPECT_EQ(loaded.error.has_value(), c.error);
        ASSERT_TRUE(loaded.entries);
        EXPECT_EQ(described(*loaded.entries), c.entries);
    }
}

TEST_F(ItemProvidersTest, EntriesKeepTheProvidersOrderWhateverOrderTheAnswersCome) {
    auto late = ItemProvider::create();
    // Completions are collected instead of answered, so the test decides the order in which the
    // two types answer.
    std::vector<ItemProvider::DataCompletion> pending;
    for (const char* type : {"com.example.first", "com.example.second"})
        late->registerDataRepresentation(type,
                                         [&pending](auto answer) { pending.push_back(answer); });
    Loaded loaded;
    loadItemProvider(late, false, [&](ProviderEntries entries, ProviderError) {
        loaded.entries = std::move(entries);
    });
    ASSERT_EQ(pending.size(), 2u);
    // Answering the second type first must not finish the load, because the first type is still
    // outstanding.
    pending[1](Data::fromString("2"), std::nullopt);
    EXPECT_FALSE(loaded.entries);
    pending[0](Data::fromString("1"), std::nullopt);
    // Once both have answered, entries follow registration order even though the answers arrived
    // reversed.
    ASSERT_TRUE(loaded.entries);
    EXPECT_EQ(described(*loaded.entries),
              (std::vector<std::string>{"com.example.first=data:1", "com.example.second=data:2"}));
}

TEST_F(ItemProvidersTest, ABatchWaitsForEveryProviderUntilTheTimeOut) {
    // This provider stores its completion and never calls it, so the batch can only finish through
    // the timeout.
    auto silent = ItemProvider::create();
    ItemProvider::DataCompletion never;
    silent->registerDataRepresentation("com.example.slow",
                                       [&never](auto answer) { never = answer; });
    std::vector<ProviderAnswers> batches;
    loadItemProviders({provider({{"com.example.quick", "q"}}), silent},
                      [&](ProviderAnswers answers) { batches.push_back(std::move(answers)); });
    EXPECT_TRUE(batches.empty());
    // One tick before the timeout nothing is delivered, and at exactly the timeout the batch
    // arrives once.
    loop->advance(itemProvidersLoadingTimeout - 1);
    EXPECT_TRUE(batches.empty());
    loop->advance(1);
    ASSERT_EQ(batches.size(), 1u);
    ASSERT_EQ(batches[0].size(), 2u);
    EXPECT_EQ(described(std::get<ProviderEntries>(batches[0][0].second)),
              std::vector<std::string>{"com.example.quick=data:q"});
    // The silent provider stays in its slot, paired with a timeout ErrorInfo, so answers line up
    // with the providers passed in.
    EXPECT_EQ(batches[0][1].first, silent);
    EXPECT_EQ(std::get<ErrorInfo>(batches[0][1].second).description,
              "The item provider didn't answer in time");

    // A completion called after the timeout, plus more loop time, must not deliver a second batch.
    never(Data::fromString("late"), std::nullopt);
    loop->advance(60);
    EXPECT_EQ(batches.size(), 1u) << "a late answer changes nothing";

    std::vector<ProviderAnswers> empty;
    // An empty provider list delivers an empty batch synchronously, without waiting for the loop.
    loadItemProviders({}, [&](ProviderAnswers answers) { empty.push_back(std::move(answers)); });
    EXPECT_EQ(empty.size(), 1u) << "no providers: done at once";
}

class ProviderClippingsTest : public ItemProvidersTest {
protected:
    void SetUp() override {
        ItemProvidersTest::SetUp();
        // Each of the three event names records its name and the payload's object count, or "none"
        // for a null payload, so tests can assert the exact announcement sequence.
        for (const char* name :
             {POEventer::beforeAddingPOs, POEventer::whenAddingPOs, POEventer::afterAddingPOs})
            eventer.setName(name, nullptr, [this, name](const POEventer::Payload& objects) {
                events.push_back(std::string(name) + ":" +
                                 (objects ? std::to_string(objects->size()) : "none"));
            });
    }

    // The providers' clippings, once loading and the context's work are done.
    std::optional<ItemProviderPOLoader::Clippings>
    create(const std::vector<ItemProviderPtr>& providers) {
        // The outer optional records whether the completion ran at all. The inner one is what the
        // completion was given, which may itself be empty.
        std::optional<std::optional<ItemProviderPOLoader::Clippings>> result;
        // The first callback records how many clippings exist before saving, and the second
        // captures the final result.
        ItemProviderPOLoader::initWithPOMOC(context)->createPOsFromItemProviders(
            providers, [&](const auto& clippings) { beforeSaving.push_back(clippings.size()); },
            [&](const auto& clippings) { result = clippings; });
        // Drains queued loop work so loading and the context's work finish before the result is
        // checked.
        loop->runPending();
        EXPECT_TRUE(result) << "the completion ran";
        return result ? *result : std::nullopt;
    }

    POEventer eventer;
    std::vector<std::string> events;
    std::vector<std::size_t> beforeSaving;
};

TEST_F(ProviderClippingsTest, EachProviderBecomesAClippingAnnouncedLikeARecordedOne) {
    auto page = provider(
        {{"com.apple.property-list", webPage("<key>URL</key><string>https://example.org/</string>"
                                             "<key>title</key><string>Example</string>")}});
    auto picture = provider({{"public.png", "PNGBYTES"}, {"public.utf8-plain-text", "a picture"}});
    auto broken = provider({{"public.rtf", std::nullopt}});

    const auto clippings = create({page, broken, picture});
    ASSERT_TRUE(clippings);
    // Three providers give two clippings because the provider whose only type fails is skipped,
    // and the survivors keep their relative order.
    ASSERT_EQ(clippings->size(), 2u);
    // Only the before and after events fire, each with both clippings. No WhenAddingPOs event is
    // recorded.
    EXPECT_EQ(events, (std::vector<std::string>{"BeforeAddingPOs:2", "AfterAddingPOs:2"}));
    EXPECT_EQ(beforeSaving, std::vector<std::size_t>{2});
    EXPECT_FALSE(context->hasChanges()) << "saved";

    // The page has a non-empty URL and a title, so its clipping is named after the title and its
    // text is the URL.
    EXPECT_EQ((*clippings)[0]->name(), "Example");
    EXPECT_EQ(textOf(*(*clippings)[0]), "https://example.org/");
    EXPECT_EQ(textOf(*(*clippings)[1]), "a picture");

    // The PNG's temporary file moved into the disk cache.
    const auto cache = diskCache(*store);
    // The picture provider gives one item with two entries, the PNG first and the text after it.
    const auto items = (*clippings)[1]->itemsWrapper()->items();
    ASSERT_EQ(items.size(), 1u);
    const auto entries = items[0]->typesAndData();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].type(), "public.png");
    EXPECT_TRUE(entries[0].isDataInFileURL());
    // The PNG entry now refers to a file, and resolving it through the disk cache yields the
    // original bytes.
    EXPECT_EQ(entries[0].resolveData(cache.get())->view(), "PNGBYTES");
    EXPECT_TRUE(std::filesystem::is_empty(temporaryFolder.folder().path()))
        << "no temporary file is left";
}

TEST_F(ProviderClippingsTest, NothingStorableMakesNoClipping) {
    struct Case {
        const char* name;
        std::vector<ItemProviderPtr> providers;
        // Distinguishes a completion that got no list from one that got an empty list, as in the
        // "only a title" case.
        std::optional<std::size_t> clippings; // nullopt: the completion gets none
        std::vector<std::string> events;
    };
    // Failing providers and an empty provider list both pass no clippings, while a page with only
    // a title passes an empty list. No case announces any event.
    const std::vector<Case> cases = {
        {"every provider fails", {provider({{"public.rtf", std::nullopt}})}, std::nullopt, {}},
        {"no providers", {}, std::nullopt, {}},
        {"only a title",
         {provider({{"com.apple.property-list", webPage("<key>title</key><string>T</string>")}})},
         0u,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        const auto clippings = create(c.providers);
        EXPECT_EQ(clippings ? std::optional<std::size_t>(clippings->size()) : std::nullopt,
                  c.clippings);
        EXPECT_EQ(events, c.events);
    }
}

TEST_F(ProviderClippingsTest, AProvidersTypeIsNeverTakenForACommand) {
    // The first type string begins with a command-like prefix. The clipping must keep it as an
    // ordinary type with an unknown command, not treat it as data stored in a file.
    const auto clippings = create(
        {provider({{"@DATA_IN_FILE public.png", "local:///00000000-0000-0000-0000-000000000000/x"},
                   {"public.utf8-plain-text", "x"}})});
    ASSERT_TRUE(clippings && clippings->size() == 1);
    const auto entry = (*clippings)[0]->itemsWrapper()->items()[0]->typesAndData()[0];
    EXPECT_FALSE(entry.isDataInFileURL());
    EXPECT_TRUE(entry.command().empty());
    EXPECT_TRUE(entry.hasUnknownCommand());
}

// MARK: A clipping as an item provider

std::string loadedText(ItemProvider& provider, const std::string& type) {
    std::string text = "<none>";
    provider.loadDataRepresentation(type, [&](std::optional<Data> data, auto) {
        if (data) text = std::string(data->view());
    });
    return text;
}

TEST_F(ItemProvidersTest, AClippingIsOfferedAsTheTransformerWritesIt) {
    auto clipping = clippingWithText("Hello world");
    struct Case {
        const char* name;
        bool uppercases;
        std::string text;
    };
    // Both cases wrap the same clipping in a fresh writing object, so the uppercase result comes
    // only from the transformer.
    for (const auto& c : {Case{"without transformer", false, "Hello world"},
                          Case{"uppercasing", true, "HELLO WORLD"}}) {
        SCOPED_TRACE(c.name);
        auto writing = POProviderWriting::initWithContents(clipping);
        if (c.uppercases)
            writing->setTransformer([this] {
                auto transformer = PasteboardContentsTransformer::create(defaults);
                transformer->setMakesUppercase(true);
                return transformer;
            });
        auto offered = platform::itemProviderWithObject(writing);
        // A text clipping is offered under the UTF-8 plain-text type only.
        EXPECT_EQ(offered->registeredTypeIdentifiers(),
                  std::vector<std::string>{"public.utf8-plain-text"});
        EXPECT_EQ(loadedText(*offered, "public.utf8-plain-text"), c.text);
        // After the first load the writing drops its contents, so a second load of the same type
        // yields no data.
        EXPECT_EQ(writing->contents(), nullptr) << "let go after the first load";
        EXPECT_EQ(loadedText(*offered, "public.utf8-plain-text"), "<none>");
    }
}

TEST_F(ItemProvidersTest, SetTypesAndDataAreOfferedAsTheyAre) {
    auto writing = POProviderWriting::initWithContents(clippingWithText("ignored"));
    // Explicit types and data replace the clipping's own contents. Registered types follow the
    // given order, and a string value is served as its UTF-8 bytes.
    writing->setTypesAndData(POProviderWriting::TypesAndData{
        {"public.html", std::string("<i>é</i>")}, {"public.png", Data::fromString("PNG")}});
    auto offered = platform::itemProviderWithObject(writing);
    EXPECT_EQ(offered->registeredTypeIdentifiers(),
              (std::vector<std::string>{"public.html", "public.png"}));
    EXPECT_EQ(loadedText(*offered, "public.html"), "<i>é</i>");
    // After one load, even a different type answers no data.
    EXPECT_EQ(loadedText(*offered, "public.png"), "<none>") << "one load only";
}

} // namespace
