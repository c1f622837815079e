/*
 * Checks how a clipping's kinds bitmask maps to a presentation type, both through
 * presentationTypeOfKinds and through the store predicates that pasteboardContentsPredicate
 * builds. The table test and the cache test call the mapping functions directly. The predicate
 * test saves one clipping per bit combination and checks that the seven predicates split them with
 * no overlap and no gap, agreeing with presentationTypeOfKinds. The last test drives a display
 * list whose content-type filter depends on a static hook: installInterfaceHooks sets it, and the
 * test clears it before and after.
 */
#include "app/application/InterfaceHooks.h"
#include "app/presentation/PasteboardContentsPresentationType.h"
#include "capture/display_lists/PODisplayList.h"
#include "model/Kinds.h"
#include "model/PasteboardContents.h"
#include "model/PasteboardContentsItemsWrapper.h"
#include "platform/base/ErrorInfo.h"
#include "platform/store/FetchRequest.h"
#include "tests/model/ModelTestSupport.h"

#include <gtest/gtest.h>
#include <map>
#include <set>

namespace {

// One table row: a kinds bitmask and the presentation type it must map to.
struct KindsCase {
    std::uint64_t kinds;
    PresentationType type;
};

TEST(PresentationType, FromKinds) {
    // Several rows hold more than one bit, so they fix which type wins when kinds combine. Pairs
    // such as 1024 and 1025, or 2048 and 2050, differ in one bit and show that bit changing the
    // result. The empty mask 0 lands on otherTypes.
    for (const KindsCase& test : {
             KindsCase{Kinds::text, PresentationType::text},
             {67, PresentationType::text}, // text, image and Microsoft data
             {3, PresentationType::image}, // text and image
             {6, PresentationType::image}, // image with icon, by rule 4
             {4, PresentationType::otherTypes},
             {33, PresentationType::file}, // text and file URL
             {2048, PresentationType::video},
             {2054, PresentationType::video},
             {2050, PresentationType::image}, // movie and image without icon, by rule 2
             {1032, PresentationType::pdf},   // PDF and quasi image
             {1024, PresentationType::pdf},
             {17, PresentationType::link},
             {16, PresentationType::link},
             {8, PresentationType::image},
             {4096, PresentationType::image},
             {1025, PresentationType::text}, // text wins over PDF
             {128, PresentationType::otherTypes},
             {0, PresentationType::otherTypes},
         }) {
        // The streamed kinds value names the failing row; otherwise the loop reports only this
        // shared line.
        EXPECT_EQ(presentationTypeOfKinds(test.kinds), test.type) << "kinds " << test.kinds;
    }
}

TEST(PresentationType, OfCache) {
    // With kinds 0 the second argument decides: 0 gives text and 12 gives otherTypes. With the pdf
    // bit set, 100 still gives pdf.
    EXPECT_EQ(pasteboardContentsPresentationType(0, 0), PresentationType::text);
    EXPECT_EQ(pasteboardContentsPresentationType(0, 12), PresentationType::otherTypes);
    EXPECT_EQ(pasteboardContentsPresentationType(Kinds::pdf, 100), PresentationType::pdf);
}

TEST(PresentationTypeDeathTest, UnknownTypeStopsTheProgram) {
    // The value 7 is forced into the enum by a cast. EXPECT_DEATH runs the call in a child process
    // and expects it to end with this message in its output.
    EXPECT_DEATH(pasteboardContentsPredicate(static_cast<PresentationType>(7)),
                 "Unrecognized content type");
}

// Every presentation type, walked by the predicate test so that each clipping can be claimed by
// one of them.
const PresentationType allTypes[] = {PresentationType::text,      PresentationType::image,
                                     PresentationType::file,      PresentationType::link,
                                     PresentationType::pdf,       PresentationType::video,
                                     PresentationType::otherTypes};

// Every combination of the 13 kinds bits, one clipping each, in a real store: each type's
// predicate fetches exactly the clippings the rule gives that type.
class PresentationPredicateTest : public OpenStoreTest {};

TEST_F(PresentationPredicateTest, EachPredicateSelectsExactlyItsClippingsInTheStore) {
    // 13 bits give 8192 masks, from 0 to 8191, each stored once as its own clipping.
    constexpr std::uint64_t combinations = 1 << 13;
    for (std::uint64_t kinds = 0; kinds < combinations; ++kinds) {
        auto clipping = context().insert<PasteboardContents>(PasteboardContents::entityName);
        clipping->setCreationDate(platform::Date::fromSecondsSince1970(1'700'000'000));
        clipping->setItemsWrapper(
            PasteboardContentsItemsWrapper::createWithCRC64(kinds + 1, kinds, "k", context()));
    }
    platform::ErrorInfo error;
    ASSERT_TRUE(context().save(&error)) << error.logText();
    // Dropping the context's objects after the save makes the fetches below evaluate the
    // predicates against the store.
    context().reset();

    std::map<std::uint64_t, PresentationType> found;
    for (PresentationType type : allTypes) {
        auto matches = context().fetch<PasteboardContents>(
            platform::store::FetchRequest::forEntity(PasteboardContents::entityName)
                .where(pasteboardContentsPredicate(type)),
            &error);
        ASSERT_TRUE(error.description.empty()) << error.logText();
        for (const auto& clipping : matches) {
            const std::uint64_t kinds = clipping->itemsWrapper()->kinds();
            // A second match for the same mask would mean two predicates overlap.
            ASSERT_FALSE(found.count(kinds)) << "kinds " << kinds << " matched twice";
            found[kinds] = type;
        }
    }
    // With no overlaps, 8192 entries means no mask was left without a type.
    ASSERT_EQ(found.size(), combinations) << "every clipping has exactly one type";
    for (const auto& [kinds, type] : found) {
        EXPECT_EQ(type, presentationTypeOfKinds(kinds)) << "kinds " << kinds;
    }
    // The same predicates evaluated in memory, as for unsaved clippings.
    auto pending = context().insert<PasteboardContents>(PasteboardContents::entityName);
    // Text plus link is a link, so only the link predicate may hold for this unsaved clipping.
    pending->setItemsWrapper(PasteboardContentsItemsWrapper::createWithCRC64(
        1, Kinds::text | Kinds::link, "l", context()));
    for (PresentationType type : allTypes)
        EXPECT_EQ(context().evaluate(pasteboardContentsPredicate(type), *pending),
                  type == PresentationType::link);
}

// The display lists filter by content type through the hook the interface installs at
// start; before it, a content type filters nothing.
TEST_F(PresentationPredicateTest, TheInstalledHookLetsADisplayListFilterByContentType) {
    // The file clipping also carries the text bit, so the text filter must not select it: file
    // takes precedence, as in the FromKinds table.
    const std::pair<const char*, std::uint64_t> clippings[] = {
        {"text", Kinds::text}, {"image", Kinds::image}, {"file", Kinds::fileURL | Kinds::text}};
    for (const auto& [name, kinds] : clippings) {
        auto clipping = context().insert<PasteboardContents>(PasteboardContents::entityName);
        clipping->setName(name);
        clipping->setCreationDate(platform::Date::fromSecondsSince1970(1'700'000'000));
        clipping->setItemsWrapper(
            PasteboardContentsItemsWrapper::createWithCRC64(kinds, kinds, name, context()));
    }
    platform::ErrorInfo error;
    ASSERT_TRUE(context().save(&error)) << error.logText();
    auto namesOfType = [&](PresentationType type) {
        auto list = POAllDisplayList::create();
        // Sets the list's content-type filter to the given type before its fetch predicate is
        // read.
        list->changeApplication(nullptr, std::int32_t(type), "");
        std::set<std::string> names;
        for (const auto& clipping : context().fetch<PasteboardContents>(
                 platform::store::FetchRequest::forEntity(PasteboardContents::entityName)
                     .where(list->fetchPredicate()),
                 &error))
            names.insert(clipping->name().value_or("-"));
        return names;
    };
    using Names = std::set<std::string>;
    // With no hook installed, asking for images still returns all three clippings.
    PODisplayList::setContentTypePredicateFunction({});
    EXPECT_EQ(namesOfType(PresentationType::image), (Names{"text", "image", "file"}));

    installInterfaceHooks();
    const std::pair<PresentationType, Names> cases[] = {
        {PresentationType::text, {"text"}},
        {PresentationType::image, {"image"}},
        {PresentationType::file, {"file"}},
        {PresentationType::pdf, {}},
    };
    for (const auto& [type, expected] : cases)
        EXPECT_EQ(namesOfType(type), expected) << int(type);
    // The hook is static state on PODisplayList; clearing it keeps it from reaching later tests.
    PODisplayList::setContentTypePredicateFunction({});
}

} // namespace
