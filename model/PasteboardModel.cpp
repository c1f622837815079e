/*
 * Declares the clipping store's schema once and shares it: buildModel adds five entities with
 * their attributes, indexes and relationships, finalizes the model, and pasteboardModel keeps the
 * result in a function-local static. Items and wrapper, list and entries, application and entries
 * each name the other side as inverse, so renaming one side means renaming its partner too. The
 * version number is given to the model when it is created.
 */
#include "model/PasteboardModel.h"

#include "model/ImageValueTransformer.h"
#include "model/PasteboardContents.h"
#include "model/PasteboardContentsApp.h"
#include "model/PasteboardContentsItem.h"
#include "model/PasteboardContentsItemsWrapper.h"
#include "model/PasteboardContentsList.h"
#include "model/TADsValueTransformer.h"
#include "platform/base/ErrorInfo.h"

#include <cassert>

using namespace platform::store;

namespace {

// 2: pasteDate.
constexpr int modelVersion = 2;

std::shared_ptr<const Model> buildModel() {
    auto model = Model::create(modelVersion);
    // One image transformer instance is shared by the application icon and the list icon
    // attributes.
    auto images = std::make_shared<ImageValueTransformer>();

    // Clippings: creationDate is required and indexed, and deleting a clipping cascades to its
    // items wrapper.
    model->addEntity(PasteboardContents::entityName)
        .objectClass<PasteboardContents>()
        .attribute("name", AttributeType::string)
        .attribute("creationDate", AttributeType::date, AttributeOptions().required().indexed())
        .attribute("lastUseDate", AttributeType::date)
        .attribute("useCount", AttributeType::unsignedInteger, AttributeOptions().defaultValue(0))
        .attribute("rowHeight", AttributeType::real)
        .attribute("desc", AttributeType::string)
        .attribute("rankInList", AttributeType::integer)
        .attribute("shortcut", AttributeType::string, AttributeOptions().indexed())
        .attribute("trashDate", AttributeType::date, AttributeOptions().indexed())
        .attribute("pasteDate", AttributeType::date, AttributeOptions().indexed())
        .toOne("itemsWrapper", PasteboardContentsItemsWrapper::entityName, {},
               RelationshipOptions().cascade())
        .toOne("list", PasteboardContentsList::entityName, "entries")
        .toOne("application", PasteboardContentsApp::entityName, "entries")
        // A new clipping's rank is looked up among the live clippings' ranks near it.
        .index({"trashDate", "rankInList"})
        // The queue's order (rank falling, then creation): the queue is read from this index at
        // each launch, without a sort of every clipping; it also finds those without a rank.
        .index({{"rankInList", Order::descending}, "creationDate"});

    // The items relationship is ordered, so a wrapper keeps its items in sequence, and it cascades
    // deletion to them.
    model->addEntity(PasteboardContentsItemsWrapper::entityName)
        .objectClass<PasteboardContentsItemsWrapper>()
        // The small columns first, so that reading kinds or crc64 never walks a long
        // string; the index on kinds lets the repairs at every opening and the filters by
        // kind skip the rows themselves.
        .attribute("kinds", AttributeType::unsignedInteger,
                   AttributeOptions().defaultValue(0).indexed())
        .attribute("crc64", AttributeType::unsignedInteger,
                   AttributeOptions().defaultValue(0).indexed())
        .attribute("string", AttributeType::string)
        .toMany("items", PasteboardContentsItem::entityName, "wrapper",
                RelationshipOptions().ordered().cascade());

    // Items: typesAndData goes through a TADsValueTransformer made for this attribute alone;
    // wrapper is the inverse of the wrapper's items.
    model->addEntity(PasteboardContentsItem::entityName)
        .objectClass<PasteboardContentsItem>()
        .attribute("typesAndData", AttributeType::transformable,
                   AttributeOptions().transformedBy(std::make_shared<TADsValueTransformer>()))
        .attribute("bookmarkForFileURL", AttributeType::binary)
        .toOne("wrapper", PasteboardContentsItemsWrapper::entityName, "items");

    // Applications: name is required, bundleID is indexed, and blacklisted defaults to false.
    model->addEntity(PasteboardContentsApp::entityName)
        .objectClass<PasteboardContentsApp>()
        .attribute("name", AttributeType::string, AttributeOptions().required())
        .attribute("bundleID", AttributeType::string, AttributeOptions().indexed())
        .attribute("icon", AttributeType::transformable, AttributeOptions().transformedBy(images))
        .attribute("blacklisted", AttributeType::boolean, AttributeOptions().defaultValue(false))
        .attribute("trashDate", AttributeType::date)
        .toMany("entries", PasteboardContents::entityName, "application");

    // User lists: entries is ordered, unlike an application's, so a list keeps its clippings in
    // sequence; keyEquivalentModifierMask and rankInList default to 0.
    model->addEntity(PasteboardContentsList::entityName)
        .objectClass<PasteboardContentsList>()
        .attribute("name", AttributeType::string, AttributeOptions().required())
        .attribute("icon", AttributeType::transformable, AttributeOptions().transformedBy(images))
        .attribute("creationDate", AttributeType::date, AttributeOptions().required())
        .attribute("keyEquivalent", AttributeType::string)
        .attribute("keyEquivalentModifierMask", AttributeType::integer,
                   AttributeOptions().defaultValue(0))
        .attribute("rankInList", AttributeType::integer, AttributeOptions().defaultValue(0))
        .attribute("trashDate", AttributeType::date)
        .toMany("entries", PasteboardContents::entityName, "list", RelationshipOptions().ordered());

    platform::ErrorInfo error;
    bool finalized = model->finalize(&error);
    // With NDEBUG the assertion vanishes and the model is returned whatever finalize reported; the
    // void cast keeps the then unused flag from warning.
    assert(finalized && "the clipping model is declared wrongly");
    (void)finalized;
    return model;
}

} // namespace

// C++ runs a function-local static's initializer exactly once even when first calls race, so
// buildModel runs once and every caller shares that model.
std::shared_ptr<const Model> pasteboardModel() {
    static const std::shared_ptr<const Model> model = buildModel();
    return model;
}
