/*
 * Tests KeyedUnarchiver, which decodes keyed archives (an $objects table reached from $top) into
 * plain Value trees. Archives are built with the KeyedArchiveBuilder fixture, which hands out
 * object indices. decodeRoot turns an archive into data under the key "root" and decodes that key
 * with a list of record classes. Foundation classes become plain values, listed classes become
 * records tagged with $classname, and other classes become dictionaries. Cycles, shared objects,
 * depth and broken references each get a fixed outcome.
 */
#include "platform/text/KeyedUnarchiver.h"

#include "platform/base/ErrorInfo.h"
#include "tests/platform/text/PropertyListFixtures.h"

#include <gtest/gtest.h>

namespace {

using fixtures::KeyedArchiveBuilder;
using platform::KeyedUnarchiver;
using platform::Value;

// FFAnchoredSequence is the one record class; its records keep only displayName and primaryObject.
const std::vector<KeyedUnarchiver::RecordClass> sequenceRecords = {
    {"FFAnchoredSequence", {"displayName", "primaryObject"}}};

// Decodes the archive's "root" through binary property-list data, as it arrives.
Value decodeRoot(const KeyedArchiveBuilder& archive, std::size_t root,
                 const std::vector<KeyedUnarchiver::RecordClass>& records = sequenceRecords) {
    // A failure to create is recorded, and a null Value is returned so the calling test can
    // continue.
    auto unarchiver = KeyedUnarchiver::createWithData(archive.data("root", root), records);
    EXPECT_TRUE(unarchiver);
    return unarchiver ? unarchiver->decodeObjectForKey("root") : Value();
}

TEST(KeyedUnarchiver, FoundationClassesBecomePlainValues) {
    KeyedArchiveBuilder archive;
    const auto name = archive.add("plain");
    const auto mutableName = archive.addInstance("NSMutableString", {{"NS.string", "mutable"}});
    const auto bytes = archive.add(platform::Data::fromString("abc"));
    const auto mutableBytes =
        archive.addInstance("NSMutableData", {{"NS.data", platform::Data::fromString("xyz")}});
    const auto number = archive.add(42);
    const auto flag = archive.add(true);
    // NS.time is read as seconds since the reference date.
    const auto date = archive.addInstance("NSDate", {{"NS.time", 10.5}});
    const auto null = archive.addInstance("NSNull", {});
    // The set is decoded as an array in archived order: 42, then "plain".
    const auto set = archive.addArray({number, name}, "NSMutableSet");
    const auto array = archive.addArray({name, mutableName, bytes, mutableBytes, date, null, set});
    const auto key = archive.add("key");
    // The second entry's key is the "plain" string object, so the result maps "plain" to true.
    const auto root = archive.addDictionary({{key, array}, {name, flag}}, "NSMutableDictionary");

    const Value expected = Value::Dictionary{
        {"key", Value::Array{"plain", "mutable", platform::Data::fromString("abc"),
                             platform::Data::fromString("xyz"),
                             platform::Date::fromSecondsSinceReferenceDate(10.5), Value(),
                             Value::Array{42, "plain"}}},
        {"plain", true}};
    // The decoded description is printed on a mismatch.
    EXPECT_EQ(decodeRoot(archive, root), expected) << decodeRoot(archive, root).description();
}

TEST(KeyedUnarchiver, NamedClassesBecomeRecordsOfTheirKeys) {
    KeyedArchiveBuilder archive;
    const auto name = archive.add("Opening titles");
    const auto other = archive.add("not asked for");
    // "notes" is not one of the class's keys, so it is dropped even though the archive holds it.
    const auto sequence = archive.addInstanceReferring("FFAnchoredSequence",
                                                       {{"displayName", name}, {"notes", other}});

    const Value record = decodeRoot(archive, sequence);
    EXPECT_TRUE(KeyedUnarchiver::isRecordOfClass(record, "FFAnchoredSequence"));
    EXPECT_FALSE(KeyedUnarchiver::isRecordOfClass(record, "FFAnchoredCollection"));
    // Only the keys of the record's class are read, and of those only what the archive has.
    EXPECT_EQ(record, (Value::Dictionary{{"$classname", "FFAnchoredSequence"},
                                         {"displayName", "Opening titles"}}));
}

// Whatever class an archive names, nothing of it is looked up: objects of classes nobody
// asked for become dictionaries of their keyed entries, or empty ones.
TEST(KeyedUnarchiver, OtherClassesBecomeDictionaries) {
    KeyedArchiveBuilder archive;
    const auto path = archive.add("/bin/sh");
    const auto task = archive.addInstanceReferring("NSTask", {{"launchPath", path}});
    const auto key = archive.add("path");
    const auto table = archive.addDictionary({{key, path}}, "SomeoneElsesTable");
    const auto root = archive.addArray({task, table});

    const Value decoded = decodeRoot(archive, root);
    // The NSTask has a keyed entry yet decodes to an empty dictionary. The table's key–value pairs
    // come through.
    EXPECT_EQ(decoded, (Value::Array{Value::Dictionary{}, Value::Dictionary{{"path", "/bin/sh"}}}));
    // An unlisted class yields no record class name.
    EXPECT_EQ(KeyedUnarchiver::recordClassName(decoded.asArray()[0]), nullptr);
}

TEST(KeyedUnarchiver, ADictionaryCannotPassForARecord) {
    KeyedArchiveBuilder archive;
    const auto classKey = archive.add("$classname");
    const auto className = archive.add("FFAnchoredSequence");
    const auto nameKey = archive.add("displayName");
    const auto name = archive.add("forged");
    // A plain dictionary carries its own "$classname" key.
    const auto root = archive.addDictionary({{classKey, className}, {nameKey, name}});

    const Value decoded = decodeRoot(archive, root);
    // The forged "$classname" entry is removed, so the dictionary can never test as a record.
    EXPECT_EQ(decoded, (Value::Dictionary{{"displayName", "forged"}}));
    EXPECT_FALSE(KeyedUnarchiver::isRecordOfClass(decoded, "FFAnchoredSequence"));
}

TEST(KeyedUnarchiver, CyclesAreCutWhereTheyCloseAndSharedObjectsStay) {
    KeyedArchiveBuilder archive;
    // reserve hands out an index before its object exists, so set can later close a cycle through
    // it.
    const auto self = archive.reserve();
    const auto text = archive.add("x");
    archive.set(self, archive.arrayInstance({self, text}));

    const auto first = archive.reserve();
    const auto second =
        archive.addInstanceReferring("FFAnchoredSequence", {{"primaryObject", first}});
    archive.set(first, archive.arrayInstance({second, text, second}));

    // The self-reference, where the cycle closes, reads as null, while the string stays.
    EXPECT_EQ(decodeRoot(archive, self), (Value::Array{Value(), "x"}));
    const Value record =
        Value::Dictionary{{"$classname", "FFAnchoredSequence"}, {"primaryObject", Value()}};
    // second's primaryObject points back to first and is cut to null. Both appearances of second
    // decode to the same record.
    EXPECT_EQ(decodeRoot(archive, first), (Value::Array{record, "x", record}));
}

// Each array refers to the next twice: decoded once each, it takes no time however often the
// expanded tree would repeat them.
TEST(KeyedUnarchiver, SharedObjectsAreDecodedOnce) {
    KeyedArchiveBuilder archive;
    std::size_t next = archive.add("leaf");
    // Each level refers to the one below twice, so the expanded tree would have 2^64 leaves.
    for (int level = 0; level < 64; ++level)
        next = archive.addArray({next, next});
    Value decoded = decodeRoot(archive, next);
    // Two decodings share nothing with each other: comparing them, and describing one,
    // must still visit each shared object once.
    EXPECT_EQ(decoded, decodeRoot(archive, next));
    // The bound only holds if describing visits each shared array once.
    EXPECT_LE(decoded.description().size(), 64u * 1024 + 3);
    for (int level = 0; level < 64; ++level) {
        ASSERT_TRUE(decoded.isArray()) << level;
        // Following the second element 64 times must end at the leaf.
        decoded = Value(decoded.asArray()[1]);
    }
    EXPECT_EQ(decoded, Value("leaf"));
}

TEST(KeyedUnarchiver, ObjectsNestedTooDeeplyReadAsNull) {
    KeyedArchiveBuilder archive;
    std::size_t next = archive.add("bottom");
    // 2000 nested single-element arrays, far more than the depth limit.
    for (int level = 0; level < 2000; ++level)
        next = archive.addArray({next});
    Value decoded = decodeRoot(archive, next);
    std::size_t depth = 0;
    for (; decoded.isArray(); ++depth)
        decoded = Value(decoded.asArray()[0]);
    // Exactly kMaxDepth arrays decode, and the level past them reads as null.
    EXPECT_EQ(depth, KeyedUnarchiver::kMaxDepth);
    EXPECT_TRUE(decoded.isNull());
}

TEST(KeyedUnarchiver, BrokenReferencesReadAsNull) {
    KeyedArchiveBuilder archive;
    const auto name = archive.add("kept");
    const auto classless = archive.add(Value::Dictionary{{"NS.string", "no class"}});
    const auto nameless = archive.add(Value::Dictionary{{"$class", fixtures::uid(name)}});
    const auto inside = archive.add(Value::Array{"an array is no object"});
    // The references are index 0, an out-of-range 999, an object without $class, one whose $class
    // points to a string, and a plain array stored as an object. All of them read as null; only
    // "kept" decodes.
    auto elements = archive.arrayInstance({0, name, 999, classless, nameless, inside});
    const auto root = archive.add(elements);

    EXPECT_EQ(decodeRoot(archive, root),
              (Value::Array{Value(), "kept", Value(), Value(), Value(), Value()}));
}

TEST(KeyedUnarchiver, RefusesWhatIsNoKeyedArchive) {
    // These are rejected in turn: a value that is no dictionary, a missing $top, a missing
    // $objects, and $objects that is no array. Each must also fill in the error's description.
    const Value cases[] = {
        Value("text"),
        Value::Dictionary{{"$objects", Value::Array{"$null"}}},
        Value::Dictionary{{"$top", Value::Dictionary{}}},
        Value::Dictionary{{"$objects", "no array"}, {"$top", Value::Dictionary{}}},
    };
    for (const Value& archive : cases) {
        platform::ErrorInfo error;
        EXPECT_FALSE(KeyedUnarchiver::create(archive, {}, &error)) << archive.description();
        EXPECT_FALSE(error.description.empty());
    }
    // Bytes that are no property list are refused too.
    EXPECT_FALSE(KeyedUnarchiver::createWithData(platform::Data::fromString("junk"), {}));

    KeyedArchiveBuilder archive;
    auto unarchiver = KeyedUnarchiver::create(archive.archive("root", archive.add("r")), {});
    ASSERT_TRUE(unarchiver);
    // Asking for a key the archive lacks gives null rather than a failure, and the unarchiver
    // still decodes the real key afterwards.
    EXPECT_TRUE(unarchiver->decodeObjectForKey("missing").isNull());
    EXPECT_EQ(unarchiver->decodeObjectForKey("root"), Value("r"));
}

} // namespace
