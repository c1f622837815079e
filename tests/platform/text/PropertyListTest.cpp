/*
 * Checks propertyListFromData. Binary and XML lists of every value kind must read back equal to
 * what was written. Malformed or hand-built broken lists must fail with the property-list domain's
 * not-readable code, while cycles, runaway sharing and nesting past kPropertyListMaxDepth must
 * fail as too complex. Lists come from libplist through the fixtures, or object by object from
 * rawBinaryPropertyList for shapes no writer makes.
 */
#include "platform/text/PropertyList.h"

#include "platform/base/ErrorInfo.h"
#include "tests/platform/text/PropertyListFixtures.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using fixtures::rawArray;
using fixtures::rawBinaryPropertyList;
using fixtures::rawDictionary;
using fixtures::rawInteger;
using fixtures::rawString;
using platform::Data;
using platform::propertyListFromData;
using platform::Value;

// One entry per value kind, with edge cases: text beyond ASCII, an empty string, an integer past
// 32 bits, a negative one, bytes including NUL, and a UID.
const Value everyKind = Value::Dictionary{
    {"text", "caf\u00e9 \U0001F600"},
    {"empty", ""},
    {"integer", 1234567890123},
    {"negative", -42},
    {"real", 2.5},
    {"yes", true},
    {"no", false},
    {"data", Data::fromString(std::string("\x00\x01\xff", 3))},
    {"date", platform::Date::fromSecondsSinceReferenceDate(700000000)},
    {"list", Value::Array{1, "two", Value::Array{}, Value::Dictionary{}}},
    {"nested", Value::Dictionary{{"inner", Value::Array{Value::Dictionary{{"deep", 3}}}}}},
    {"reference", fixtures::uid(7)},
};

TEST(PropertyList, ReadsBinaryAndXMLIntoValues) {
    for (const Data& data :
         {fixtures::binaryPropertyList(everyKind), fixtures::xmlPropertyList(everyKind)}) {
        platform::ErrorInfo error;
        const auto value = propertyListFromData(data, &error);
        ASSERT_TRUE(value) << error.logText();
        // Equality with everyKind means the UID under reference must read back equal to
        // fixtures::uid(7).
        EXPECT_EQ(*value, everyKind) << value->description();
    }
}

TEST(PropertyList, RefusesWhatIsNoPropertyList) {
    const Data valid = fixtures::binaryPropertyList(everyKind);
    // rawArray({1}) in a one-object list refers to index 1, which does not exist; a top of 1 does
    // the same for the top object.
    const Data cases[] = {
        Data(),
        Data::fromString("hello"),
        Data::fromString("<?xml version=\"1.0\"?><plist><dict><key>a</key>"),
        Data::fromString("bplist00"),
        valid.subdata(0, valid.size() - 1),        // the trailer cut short
        rawBinaryPropertyList({rawArray({1})}),    // a reference past the last object
        rawBinaryPropertyList({rawInteger(1)}, 1), // a top object past the last one
        // Keys that are no text, or text with a NUL (which libplist would stop the process on).
        rawBinaryPropertyList({rawDictionary({1}, {2}), rawInteger(1), rawInteger(2)}),
        rawBinaryPropertyList(
            {rawDictionary({1}, {2}), rawString(std::string_view("a\0b", 3)), rawInteger(2)}),
    };
    for (const Data& data : cases) {
        platform::ErrorInfo error;
        EXPECT_FALSE(propertyListFromData(data, &error)) << data.size();
        EXPECT_EQ(error.domain, platform::kPropertyListErrorDomain);
        EXPECT_EQ(error.code, platform::kPropertyListNotReadable);
    }
    // The same raw dictionary with a text key reads, so the failures above come from the keys and
    // not from the hand-built layout.
    EXPECT_EQ(propertyListFromData(rawBinaryPropertyList(
                  {rawDictionary({1}, {2}), rawString("key"), rawInteger(2)})),
              Value(Value::Dictionary{{"key", 2}}));
}

// Containers that contain themselves, directly or through others.
TEST(PropertyList, RefusesCyclicBinaryLists) {
    // Object 0 holding itself, and object 0 leading through 1 and 3 back to 0 with an integer
    // beside them.
    const Data cases[] = {
        rawBinaryPropertyList({rawArray({0})}),
        rawBinaryPropertyList({rawArray({1}), rawArray({2, 3}), rawInteger(1), rawArray({0})}),
    };
    for (const Data& data : cases) {
        platform::ErrorInfo error;
        EXPECT_FALSE(propertyListFromData(data, &error));
        EXPECT_EQ(error.code, platform::kPropertyListNotReadable);
    }
}

// Each array refers to the next one twice: a few hundred bytes that would expand to 2^40
// copies of the last object.
TEST(PropertyList, RefusesSharingThatWouldExpandBeyondReason) {
    std::vector<fixtures::RawObject> objects;
    // Object n holds object n+1 twice; this must fail with the too-complex code rather than the
    // not-readable one.
    for (std::uint32_t level = 0; level < 40; ++level)
        objects.push_back(rawArray({std::uint32_t(level + 1), std::uint32_t(level + 1)}));
    objects.push_back(rawInteger(7));
    platform::ErrorInfo error;
    EXPECT_FALSE(propertyListFromData(rawBinaryPropertyList(objects), &error));
    EXPECT_EQ(error.code, platform::kPropertyListTooComplex);
}

// What writers do share, one small dictionary in a thousand places, stays readable.
TEST(PropertyList, ReadsModestSharing) {
    const Value entry = Value::Dictionary{{"name", "same"}, {"size", 3}};
    // Reads 1000 equal dictionaries however the writer stores them, so the expansion limit must
    // allow this much.
    const Value list = Value::Array(1000, entry);
    const auto value = propertyListFromData(fixtures::binaryPropertyList(list));
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, list);
}

TEST(PropertyList, RefusesNestingBeyondTheLimitInBothForms) {
    // levels counts the containers plus the leaf: 3 gives two arrays, each referring to the next,
    // and then the integer.
    const auto nestedBinary = [](std::size_t levels) {
        std::vector<fixtures::RawObject> objects;
        for (std::size_t level = 0; level + 1 < levels; ++level)
            objects.push_back(rawArray({std::uint32_t(level + 1)}));
        objects.push_back(rawInteger(1));
        return rawBinaryPropertyList(objects);
    };
    const auto nestedXML = [](std::size_t levels) {
        std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">";
        for (std::size_t level = 0; level + 1 < levels; ++level)
            text += "<array>";
        text += "<integer>1</integer>";
        for (std::size_t level = 0; level + 1 < levels; ++level)
            text += "</array>";
        return Data::fromString(text + "</plist>");
    };
    const std::size_t limit = platform::kPropertyListMaxDepth;
    // The unary plus turns each capture-free lambda into a function pointer, so both share one
    // type in the list.
    for (const auto& nested : {+nestedBinary, +nestedXML}) {
        // Exactly the limit reads; one level past it and a quarter million levels both fail.
        EXPECT_TRUE(propertyListFromData(nested(limit)));
        // Deep enough to overflow the stack of a reader or freer that recursed freely.
        for (std::size_t levels : {limit + 1, std::size_t(250000)}) {
            platform::ErrorInfo error;
            EXPECT_FALSE(propertyListFromData(nested(levels), &error)) << levels;
            EXPECT_EQ(error.code, platform::kPropertyListTooComplex) << levels;
        }
    }
}

TEST(PropertyList, ReadsLongXMLLists) {
    Value::Array names;
    for (int i = 0; i < 5000; ++i)
        names.push_back("name " + std::to_string(i));
    // Five thousand strings in one XML array must all come back in order.
    const auto value = propertyListFromData(fixtures::xmlPropertyList(names));
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, Value(names));
}

} // namespace
