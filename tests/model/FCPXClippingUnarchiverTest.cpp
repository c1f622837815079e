/*
 * Tests how FCPXClippingUnarchiver reads the editor's pasteboard data: a binary property list
 * whose "ffpasteboardobject" holds a keyed archive. Each test builds that archive with the
 * ClipArchive fixture, passes the bytes to createWithData, and checks the display names it
 * collects, the inputs it turns down, and the debug text of recordDescription. The expected names
 * come first from the sources under userInfo.copiedItemsPasteboardInfo.nonAudioComponentSources
 * and then from the top-level "objects" array.
 */
#include "model/FCPXClippingUnarchiver.h"

#include "FCPXClipFixture.h"

#include <gtest/gtest.h>

namespace {

using fixtures::ClipArchive;
using fixtures::KeyedArchiveBuilder;
using platform::Data;
using platform::Value;

// The collection names come in source order and then the title from its effect. The effect's name
// is its path's last component without the extension, so "/Titles/Lower Third.moti" gives "Lower
// Third".
TEST(FCPXClippingUnarchiver, NamesCollectionsThenTitles) {
    ClipArchive clip;
    const auto root = clip.root({clip.named("FFAnchoredCollection", "Interview"),
                                 clip.named("FFAnchoredCollection", "B-roll")},
                                {clip.effect("effect.video.title", "/Titles/Lower Third.moti")});

    const auto unarchiver = FCPXClippingUnarchiver::createWithData(clip.data(root));
    ASSERT_TRUE(unarchiver);
    EXPECT_EQ(unarchiver->displayNames(),
              (std::vector<std::string>{"Interview", "B-roll", "Lower Third"}));
    // root() gives back the decoded root dictionary itself, not just the names taken from it.
    EXPECT_TRUE(unarchiver->root().contains("userInfo"));
}

// Of the five sources, only the media component counts. The numeric displayName, the bare
// sequence, the FFAnchoredClip and the plain string are all skipped. Of the objects, only the
// sequence inside a time range and the video generator count. "Main cut" is expected once, even
// though the sequence also appears bare at the end of objects.
TEST(FCPXClippingUnarchiver, ReadsEachKindOfSourceAndObjectAndSkipsTheRest) {
    ClipArchive clip;
    auto& archive = clip.archive;
    const auto sequence = clip.named("FFAnchoredSequence", "Main cut");
    const auto inRange =
        archive.addInstanceReferring("FigTimeRangeAndObject", {{"object", sequence}});
    const auto collectionInRange = archive.addInstanceReferring(
        "FigTimeRangeAndObject",
        {{"object", clip.named("FFAnchoredCollection", "not a sequence")}});
    // The displayName is a number rather than a string, so this collection gives no name.
    const auto unnamed =
        archive.addInstanceReferring("FFAnchoredCollection", {{"displayName", archive.add(7)}});
    const auto root = clip.root(
        {clip.named("FFAnchoredMediaComponent", "Voice over"), unnamed,
         clip.named("FFAnchoredSequence", "a sequence is no source"),
         clip.named("FFAnchoredClip", "classes beyond the four are dictionaries"),
         archive.add("text")},
        {inRange, collectionInRange, clip.effect("effect.video.generator", "/Gen/Solid.motn"),
         clip.effect("effect.audio.fade", "/Fade.moef"), sequence});

    const auto unarchiver = FCPXClippingUnarchiver::createWithData(clip.data(root));
    ASSERT_TRUE(unarchiver);
    EXPECT_EQ(unarchiver->displayNames(),
              (std::vector<std::string>{"Voice over", "Main cut", "Solid"}));
}

// Hostile archives decode to values like any other: a class that could do harm is a name
// and nothing more, and a collection that contains itself stops where it closes.
TEST(FCPXClippingUnarchiver, HostileArchivesOnlyYieldNames) {
    ClipArchive clip;
    auto& archive = clip.archive;
    // The index is reserved first so that the instance stored there can refer to its own uid
    // through "containedItems".
    const auto loop = archive.reserve();
    archive.set(loop, archive.instance("FFAnchoredCollection",
                                       {{"displayName", fixtures::uid(archive.add("Loop"))},
                                        {"containedItems", fixtures::uid(loop)}}));
    // The task has a displayName, yet "x" must not appear from either sources or objects. Only the
    // recognised classes give names.
    const auto task = archive.addInstanceReferring(
        "NSTask", {{"launchPath", archive.add("/bin/sh")}, {"displayName", archive.add("x")}});
    const auto root = clip.root({loop, task}, {task});

    const auto unarchiver = FCPXClippingUnarchiver::createWithData(clip.data(root));
    ASSERT_TRUE(unarchiver);
    EXPECT_EQ(unarchiver->displayNames(), (std::vector<std::string>{"Loop"}));
}

// Each case fails at a different layer. The layers are the bytes, the property list, its top-level
// type, the type of "ffpasteboardobject", the archive, and finally the archive root, which is an
// array in one case and a class record in the other.
TEST(FCPXClippingUnarchiver, NoUnarchiverWithoutARootDictionary) {
    ClipArchive arrayRoot;
    const auto list = arrayRoot.archive.addArray({});
    ClipArchive recordRoot;
    const auto record = recordRoot.named("FFAnchoredSequence", "a record is no dictionary");

    const Data cases[] = {
        Data(),
        Data::fromString("not a property list"),
        fixtures::binaryPropertyList(Value::Array{"no dictionary"}),
        fixtures::binaryPropertyList(Value::Dictionary{{"ffpasteboardobject", "no data"}}),
        fixtures::binaryPropertyList(
            Value::Dictionary{{"ffpasteboardobject", Data::fromString("no archive")}}),
        arrayRoot.data(list),
        recordRoot.data(record),
    };
    // The size is printed so that a failing case can be told apart from the others.
    for (const Data& data : cases)
        EXPECT_FALSE(FCPXClippingUnarchiver::createWithData(data)) << data.size();
}

TEST(FCPXClippingUnarchiver, DescribesRecordsForDebugging) {
    const Value sequence =
        Value::Dictionary{{"$classname", "FFAnchoredSequence"}, {"displayName", "Main cut"}};
    const std::string description = FCPXClippingUnarchiver::recordDescription(sequence);
    // rfind with position 0 checks only for a prefix: the class name, then an address in hex.
    EXPECT_EQ(description.rfind("<FFAnchoredSequence(0x", 0), 0u) << description;
    // A field the record lacks, here primaryObject, is written as "(null)".
    EXPECT_NE(description.find(")\ndisplayName:Main cut\nprimaryObject:(null)\n>"),
              std::string::npos)
        << description;
}

} // namespace
