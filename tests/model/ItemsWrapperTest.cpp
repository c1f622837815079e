#include "ModelTestSupport.h"
#include "model/Kinds.h"

using platform::Data;
using TAD = PasteboardContentsItemTypeAndData;

namespace {

TAD entry(const std::string& type, const std::string& bytes) {
    return TAD::pasteboardEntry(type, Data::fromString(bytes));
}

class ItemsWrapperTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        opened = openStore();
    }
    std::shared_ptr<PasteboardContentsItemsWrapper> wrapperOf(const std::vector<TADs>& items) {
        return PasteboardContentsItemsWrapper::createInMOC(
            *opened.context, [&](PasteboardContentsItemsWrapper& wrapper) {
                for (const auto& entries : items)
                    wrapper.appendItem(
                        PasteboardContentsItem::createWithTypesAndData(entries, *opened.context));
            });
    }
    OpenStore opened;
};

TEST_F(ItemsWrapperTest, StringRule) {
    struct Case {
        const char* name;
        std::vector<TADs> items;
        std::optional<std::string> string;
    } cases[] = {
        {"text", {{entry("public.utf8-plain-text", "note")}}, "note"},
        {"link other than the text",
         {{entry("public.url", "https://a.example"), entry("public.utf8-plain-text", "note")}},
         "https://a.example\nnote"},
        {"link that is the text",
         {{entry("public.utf8-plain-text", "https://a.example")}},
         "https://a.example"},
        {"link without text", {{entry("public.url", "https://a.example")}}, "https://a.example"},
        {"no text", {{entry("public.png", "png")}}, std::nullopt},
        {"no items", {}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wrapperOf(c.items)->string(), c.string) << c.name;
}

TEST_F(ItemsWrapperTest, ItemsThatLoseTheirTextClearTheString) {
    auto wrapper = wrapperOf({{entry("public.utf8-plain-text", "searchable")}});
    ASSERT_EQ(wrapper->string(), "searchable");
    wrapper->items().front()->setWithTypesAndData({entry("public.png", "png")});
    wrapper->refreshOtherPropertiesAfterChangingItems();
    EXPECT_EQ(wrapper->string(), std::nullopt);
    wrapper->adjustItemsCount(0);
    wrapper->refreshOtherPropertiesAfterChangingItems();
    EXPECT_EQ(wrapper->kinds(), 0u);
    EXPECT_EQ(wrapper->crc64(), 0u);
}

TEST_F(ItemsWrapperTest, ChecksumIgnoresOrderButSameContentsDoesNot) {
    TADs a = {entry("public.utf8-plain-text", "a")}, b = {entry("public.utf8-plain-text", "b")};
    auto ab = wrapperOf({a, b}), ba = wrapperOf({b, a});
    EXPECT_EQ(ab->crc64(), ba->crc64());
    EXPECT_FALSE(ab->readIfSameContentsAs(*ba));
    EXPECT_TRUE(ab->readIfSameContentsAs(*wrapperOf({a, b})));
    EXPECT_TRUE(wrapperOf({b})->readIfApproxSubsetOf(*ab));
    EXPECT_FALSE(ab->readIfApproxSubsetOf(*wrapperOf({b})));
    EXPECT_TRUE(wrapperOf({})->readIfApproxSubsetOf(*ab));
}

TEST_F(ItemsWrapperTest, FileURLsAreVisitedOnlyWhenTheKindsSaySo) {
    auto wrapper = wrapperOf({{entry("public.file-url", "file:///tmp/a")},
                              {entry("public.utf8-plain-text", "t")},
                              {entry("public.file-url", "file:///tmp/b")}});
    std::vector<std::string> visited;
    auto visit = [&](PasteboardContentsItem&, const platform::URL& url) {
        visited.push_back(url.path());
    };
    wrapper->visitEachFileURL(visit);
    EXPECT_EQ(visited, (std::vector<std::string>{"/tmp/a", "/tmp/b"}));
    visited.clear();
    wrapper->setKinds(wrapper->kinds() & ~Kinds::fileURL);
    wrapper->visitEachFileURL(visit);
    EXPECT_TRUE(visited.empty());
    EXPECT_EQ(wrapper->readFileURLAndTADAndItem()->item, wrapper->items().front());
}

TEST_F(ItemsWrapperTest, CopyingMakesTheItemCountsEqual) {
    auto source = wrapperOf({{entry("public.utf8-plain-text", "1")}, {entry("public.html", "2")}});
    auto target = wrapperOf({{entry("public.utf8-plain-text", "x")},
                             {entry("public.utf8-plain-text", "y")},
                             {entry("public.utf8-plain-text", "z")}});
    auto surplus = target->items().back();
    target->setPropertiesFrom(*source);
    EXPECT_TRUE(surplus->isDeleted());
    EXPECT_TRUE(target->readIfSameContentsAs(*source));
    EXPECT_EQ(target->crc64(), source->crc64());
    EXPECT_EQ(target->string(), "1");
    auto clone = source->cloneInMOC(*opened.context);
    EXPECT_TRUE(clone->readIfSameContentsAs(*source));
}

TEST_F(ItemsWrapperTest, AWrapperFindsItsClipping) {
    auto clipping = insertClipping(*opened.context, {entry("public.utf8-plain-text", "t")});
    EXPECT_EQ(clipping->itemsWrapper()->contents(), clipping);
    EXPECT_FALSE(wrapperOf({})->contents());
}

} // namespace
