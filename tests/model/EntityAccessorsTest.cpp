// Every typed accessor of the clipping entities, written, saved, read back from a reopened
// store: the accessors name their keys as text, so a misspelt key would otherwise read nil
// without a sound.

#include "ModelTestSupport.h"
#include "model/ImageValueTransformer.h"
#include "model/PasteboardContentsApp.h"
#include "platform/image/QtImage.h"

#include <QImage>
#include <functional>

using platform::Data;
using platform::Date;
using platform::store::ManagedObject;

namespace {

// A solid-colour image of the given size, built through Qt.
platform::Image picture(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(QColor(10, 200, 30, 255));
    return platform::QtImage::image(image);
}

// Compares two images by their PNG bytes. A null first image never matches.
bool sameImage(const platform::Image& a, const platform::Image& b) {
    return !a.isNull() &&
           a.encode(platform::ImageFormat::png) == b.encode(platform::ImageFormat::png);
}

// One accessor under test: the entity to insert, how to write its value, and how to check it
// afterwards.
struct Accessor {
    std::string label;
    const char* entity;
    // Writes the value (and any object it refers to) in the context.
    std::function<void(ManagedObject&, platform::store::Context&)> set;
    // True when the object holds the value that set wrote.
    std::function<bool(ManagedObject&)> readsBack;
};

// A row for a setter and getter of T that take and give `value`.
template <class T, class Set, class Get, class V>
Accessor row(std::string label, Set set, Get get, V value) {
    // The value is captured by copy, so the row keeps it for both the write and the later check.
    return {std::move(label), T::entityName,
            [=](ManagedObject& object, platform::store::Context&) {
                (static_cast<T&>(object).*set)(value);
            },
            [=](ManagedObject& object) { return (static_cast<T&>(object).*get)() == value; }};
}

// A row for a to-one relationship to a new object of entity `Target`, told apart by the
// label in its "name" or "string".
template <class T, class Target, class Set, class Get>
Accessor relationship(std::string label, Set set, Get get) {
    // Reads whichever of name and string holds text, which lets one check serve target entities
    // that keep their label in either attribute.
    auto mark = [label](ManagedObject& object) {
        auto name = object.value("name"), string = object.value("string");
        return (name.isString() ? name : string).asString();
    };
    return {label, T::entityName,
            [=](ManagedObject& object, platform::store::Context& context) {
                // The label goes into both name and string so that mark finds it whichever
                // attribute the target holds. The creation date fills that required attribute.
                auto made = context.insert<Target>(Target::entityName);
                made->setValue("name", label);
                made->setValue("string", label);
                made->setValue("creationDate", Date::fromSecondsSince1970(1));
                (static_cast<T&>(object).*set)(made);
            },
            [=](ManagedObject& object) {
                auto found = (static_cast<T&>(object).*get)();
                // Fails when there is no related object or when the related object has another
                // label.
                return found && mark(*found) == label;
            }};
}

// Values that fill the required attributes, so that each row saves.
void fillRequired(ManagedObject& object) {
    // Every row's object gets these values first, and the row's own setter runs afterwards, so a
    // row for name or creationDate overrides them.
    object.setValue("creationDate", Date::fromSecondsSince1970(1));
    object.setValue("name", std::string("required"));
}

class EntityAccessorsTest : public ModelTest {};

TEST_F(EntityAccessorsTest, EverySetterSurvivesSaveAndReopen) {
    using C = PasteboardContents;
    using W = PasteboardContentsItemsWrapper;
    using I = PasteboardContentsItem;
    using A = PasteboardContentsApp;
    using L = PasteboardContentsList;
    // Both the top and the low bits are set, so a 64-bit value that is stored signed or cut short
    // would read back differently.
    const std::uint64_t highBits = 0x9000000000000005;
    // A quarter-second fraction, so the round trip must keep fractions of a second.
    const Date date = Date::fromSecondsSince1970(1'700'000'123.25);
    // One entry with inline data and one built from a raw type that marks its data as held in a
    // file.
    TADs entries = {
        PasteboardContentsItemTypeAndData::pasteboardEntry("public.utf8-plain-text",
                                                           Data::fromString("t")),
        typeAndDataFromRawType("@DATA_IN_FILE public.png", Data::fromString("local:///x"))};
    std::vector<Accessor> rows = {
        row<C>("clipping name", &C::setName, &C::name, std::optional<std::string>("n")),
        row<C>("clipping creationDate", &C::setCreationDate, &C::creationDate, date),
        row<C>("clipping lastUseDate", &C::setLastUseDate, &C::lastUseDate, std::optional(date)),
        row<C>("clipping useCount", &C::setUseCount, &C::useCount, highBits),
        row<C>("clipping rowHeight", &C::setRowHeight, &C::rowHeight, std::optional(31.5)),
        row<C>("clipping desc", &C::setDesc, &C::desc, std::optional<std::string>("d")),
        row<C>("clipping rankInList", &C::setRankInList, &C::rankInList,
               std::optional<std::int64_t>(-42)),
        row<C>("clipping shortcut", &C::setShortcut, &C::shortcut, std::optional<std::string>("s")),
        row<C>("clipping trashDate", &C::setTrashDate, &C::trashDate, std::optional(date)),
        relationship<C, W>("clipping itemsWrapper", &C::setItemsWrapper, &C::itemsWrapper),
        relationship<C, L>("clipping list", &C::setList, &C::list),
        relationship<C, A>("clipping application", &C::setApplication, &C::application),
        row<W>("wrapper string", &W::setString, &W::string, std::optional<std::string>("w")),
        row<W>("wrapper kinds", &W::setKinds, &W::kinds, highBits),
        row<W>("wrapper crc64", &W::setCrc64, &W::crc64, highBits),
        row<I>("item typesAndData", &I::setTypesAndData, &I::typesAndData, entries),
        row<I>("item bookmarkForFileURL", &I::setBookmarkForFileURL, &I::bookmarkForFileURL,
               std::optional(Data::fromString("b"))),
        row<A>("app name", &A::setName, &A::name, std::string("Editor")),
        row<A>("app bundleID", &A::setBundleID, &A::bundleID, std::optional<std::string>("org.x")),
        row<A>("app blacklisted", &A::setBlacklisted, &A::blacklisted, true),
        row<A>("app trashDate", &A::setTrashDate, &A::trashDate, std::optional(date)),
        row<L>("list name", &L::setName, &L::name, std::string("Work")),
        row<L>("list creationDate", &L::setCreationDate, &L::creationDate, date),
        row<L>("list keyEquivalent", &L::setKeyEquivalent, &L::keyEquivalent,
               std::optional<std::string>("k")),
        row<L>("list keyEquivalentModifierMask", &L::setKeyEquivalentModifierMask,
               &L::keyEquivalentModifierMask, std::int64_t(0x100)),
        row<L>("list rankInList", &L::setRankInList, &L::rankInList, std::int64_t(-7)),
        row<L>("list trashDate", &L::setTrashDate, &L::trashDate, std::optional(date)),
    };
    // Icons are added by hand because their check compares PNG bytes instead of using ==.
    auto icon = picture(5, 3);
    rows.push_back(
        {"app icon", A::entityName,
         [=](ManagedObject& object, auto&) { static_cast<A&>(object).setIcon(icon); },
         [=](ManagedObject& object) { return sameImage(static_cast<A&>(object).icon(), icon); }});
    rows.push_back(
        {"list icon", L::entityName,
         [=](ManagedObject& object, auto&) { static_cast<L&>(object).setIcon(icon); },
         [=](ManagedObject& object) { return sameImage(static_cast<L&>(object).icon(), icon); }});

    {
        // `opened` goes out of scope at the end of this block, before the store is opened again.
        auto opened = openStore();
        for (const auto& accessor : rows) {
            auto object = opened.context->insertObject(accessor.entity);
            fillRequired(*object);
            accessor.set(*object, *opened.context);
            // Checking before the save tells a setter fault apart from a storage fault.
            ASSERT_TRUE(accessor.readsBack(*object)) << accessor.label << " before saving";
        }
        ASSERT_FALSE(saveOrError(*opened.context, "test"));
    }
    // Only the row's own object holds its value, so some stored object of the entity must.
    auto reopened = openStore();
    for (const auto& accessor : rows) {
        bool found = false;
        for (const auto& object : allOfEntity(*reopened.context, accessor.entity))
            found = found || accessor.readsBack(*object);
        EXPECT_TRUE(found) << accessor.label << " after reopening";
    }
}

TEST_F(EntityAccessorsTest, IconsAreStoredAsImagesAndDamagedBytesReadAsNone) {
    // The round trip encodes, decodes, compares the pixels, and then encodes again to the same
    // bytes.
    ImageValueTransformer transformer;
    auto icon = picture(7, 4);
    Data stored = transformer.encode(std::make_shared<const platform::Image>(icon));
    auto decoded = std::static_pointer_cast<const platform::Image>(transformer.decode(stored));
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(sameImage(*decoded, icon));
    EXPECT_EQ(transformer.encode(decoded), stored) << "the same pixels give the same bytes";
    // Empty data, text that is no image, and the first 20 bytes of a valid encoding each decode to
    // nothing. The size labels any failure.
    for (const Data& damaged : {Data(), Data::fromString("not an image"), stored.subdata(0, 20)})
        EXPECT_FALSE(transformer.decode(damaged)) << damaged.size();
}

} // namespace
