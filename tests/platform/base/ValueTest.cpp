/*
 * Checks platform::Value, a tagged value holding one of null, bool, integer, real, string, data,
 * date, array or dictionary. Each constructor picks the kind, and accessors of another kind give
 * an empty value. Equality compares kind and deep contents, copies are independent, and
 * description() renders bounded log text. The shared-chain cases build graphs whose subobjects
 * repeat, so comparing and describing them must finish even though the unfolded tree would be
 * astronomically large.
 */
#include "platform/base/Value.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>

namespace {

using platform::Data;
using platform::Date;
using platform::Value;

// The width of the source number is not kept: 1<<40 and the unsigned 4000000000 are both integers,
// 2.5f is a real, and typeName() gives one name per kind.
TEST(Value, EachKindKeepsItsTypeAndContents) {
    struct Case {
        Value value;
        Value::Type type;
        const char* name;
    } cases[] = {
        {Value(), Value::Type::null, "null"},
        {Value(true), Value::Type::boolean, "bool"},
        {Value(7), Value::Type::integer, "integer"},
        {Value(std::int64_t(1) << 40), Value::Type::integer, "integer"},
        {Value(std::uint32_t(4000000000u)), Value::Type::integer, "integer"},
        {Value(2.5), Value::Type::real, "double"},
        {Value(2.5f), Value::Type::real, "double"},
        {Value("text"), Value::Type::string, "string"},
        {Value(std::string("text")), Value::Type::string, "string"},
        {Value(Data::fromString("ab")), Value::Type::data, "data"},
        {Value(Date::fromSecondsSince1970(5)), Value::Type::date, "date"},
        {Value(Value::Array{1, "x"}), Value::Type::array, "array"},
        {Value(Value::Dictionary{{"k", 1}}), Value::Type::dictionary, "dictionary"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.value.type(), c.type) << c.name;
        EXPECT_STREQ(c.value.typeName(), c.name);
    }
    // 4000000000 is above the signed 32-bit range, so the unsigned constructor must keep the value
    // rather than let it wrap negative.
    EXPECT_EQ(Value(std::uint32_t(4000000000u)).asInteger(), 4000000000);
    EXPECT_EQ(Value("text").asString(), "text");
    EXPECT_EQ(Value(Data::fromString("ab")).asData().view(), "ab");
    EXPECT_EQ(Value(Date::fromSecondsSince1970(5)).asDate().secondsSince1970(), 5);
    EXPECT_EQ(Value(Value::Array{1, "x"}).asArray().at(1).asString(), "x");
    EXPECT_EQ(Value(Value::Dictionary{{"k", 1}}).asDictionary().at("k").asInteger(), 1);
}

// Accessors never convert between kinds: a string of digits has no integer view, and each accessor
// answers with its own type's zero or empty value.
TEST(Value, AccessorsOfAnotherKindGiveTheEmptyValue) {
    Value text("12");
    EXPECT_FALSE(text.asBool());
    EXPECT_EQ(text.asInteger(), 0);
    EXPECT_EQ(text.asDouble(), 0);
    EXPECT_TRUE(text.asData().empty());
    EXPECT_EQ(text.asDate(), Date());
    EXPECT_TRUE(text.asArray().empty());
    EXPECT_TRUE(text.asDictionary().empty());
    EXPECT_EQ(Value(12).asString(), "");
    EXPECT_EQ(Value(1).asDouble(), 0) << "integers are not doubles";
    EXPECT_FALSE(Value(1).asBool()) << "integers are not bools";
}

TEST(Value, EqualityIsByTypeAndDeepContents) {
    Value nested(Value::Dictionary{{"list", Value::Array{1, 2.5, "s", Value()}},
                                   {"data", Data::fromString("\x01\x02")}});
    Value sameNested(Value::Dictionary{{"list", Value::Array{1, 2.5, "s", Value()}},
                                       {"data", Data::fromString("\x01\x02")}});
    Value otherNested(Value::Dictionary{{"list", Value::Array{1, 2.5, "s", 0}},
                                        {"data", Data::fromString("\x01\x02")}});
    EXPECT_EQ(nested, sameNested);
    EXPECT_NE(nested, otherNested);
    // The kind takes part in equality, so 1, 1.0 and true differ, as do empty text and null; two
    // NaNs compare equal here although NaN == NaN is false for double.
    EXPECT_NE(Value(1), Value(1.0));
    EXPECT_NE(Value(1), Value(true));
    EXPECT_NE(Value(""), Value());
    EXPECT_NE(Value(0), Value());
    EXPECT_EQ(Value(std::nan("")), Value(std::nan("")));
}

TEST(Value, CopiesAreIndependentOfTheSource) {
    Value::Array array{1, 2};
    // The array grows after the Value is made, and the Value is reassigned after the copy, yet the
    // copy keeps two elements: construction took its own array, and assignment leaves copies
    // alone.
    Value value(array);
    array.push_back(3);
    Value copy = value;
    value = Value("replaced");
    EXPECT_EQ(copy.asArray().size(), 2u);
}

TEST(Value, DescriptionForLogs) {
    struct Case {
        Value value;
        const char* text;
    } cases[] = {
        {Value(), "null"},
        {Value(false), "false"},
        {Value(-3), "-3"},
        {Value(0.1), "0.1"},
        {Value(2.0), "2"},
        {Value("say \"hi\"\n"), R"("say \"hi\"\n")"},
        {Value(Data::fromString("\x0a\xff")), "<0aff>"},
        {Value(Date::fromSecondsSince1970(1.5)), "1970-01-01T00:00:01.5Z"},
        {Value(Value::Array{1, "a", Value::Array{}}), R"([1, "a", []])"},
        {Value(Value::Dictionary{{"b", true}, {"a", Value::Dictionary{}}}),
         R"({"a": {}, "b": true})"},
    };
    // Doubles print in shortest form (2.0 as "2"), strings quoted with escapes, Data as hex in
    // angle brackets, dates in UTC with fractional seconds, and dictionary keys sorted, so "a"
    // precedes "b" though given second.
    for (const auto& c : cases)
        EXPECT_EQ(c.value.description(), c.text);

    // Only the first 32 bytes of a long Data are shown, each 'x' as "78", followed by its full
    // byte count.
    std::string hexOfX;
    for (int i = 0; i < 32; ++i)
        hexOfX += "78";
    EXPECT_EQ(Value(Data::fromString(std::string(100, 'x'))).description(),
              "<" + hexOfX + "... 100 bytes>");
}

// The shape of a decoded archive whose objects each refer twice to the next: 60 levels
// unfold to 2^60 leaves, so anything that walks the tree rather than the graph never ends.
Value sharedChain(const Value& leaf, int levels) {
    Value level = leaf;
    for (int i = 0; i < levels; ++i)
        level = Value::Dictionary{{"left", level}, {"right", Value::Array{level, i}}};
    return level;
}

TEST(Value, SharedSubObjectsAreComparedAndDescribedOnce) {
    const Value chain = sharedChain("leaf", 60);
    EXPECT_EQ(chain, chain);
    // A chain built separately shares no objects with chain, so equality cannot answer by identity
    // and must still finish.
    EXPECT_EQ(chain, sharedChain("leaf", 60)); // equal graphs made apart
    EXPECT_NE(chain, sharedChain("other leaf", 60));
    EXPECT_NE(chain, sharedChain("leaf", 59));

    const std::string text = chain.description();
    EXPECT_LE(text.size(), 64u * 1024 + 3);
    EXPECT_NE(text.find(R"("leaf")"), std::string::npos);
    // A repeated scalar prints in full at each place, but a repeated array prints once and shows
    // as "[...]" where it recurs.
    EXPECT_EQ(sharedChain(1, 1).description(), R"({"left": 1, "right": [1, 0]})");
    EXPECT_EQ(sharedChain(Value::Array{1}, 1).description(),
              R"({"left": [1], "right": [[...], 0]})");
}

TEST(Value, LongDescriptionsAreCutAtACharacter) {
    // Each element prints as quoted "é" plus ", ", 6 bytes, so 40,000 reach 240,000 bytes and must
    // be cut; "é" is 0xC3 0xA9 in UTF-8, so 0xC3 before "..." would be half a character.
    Value::Array many(40000, Value("é"));
    const std::string text = Value(many).description();
    EXPECT_LE(text.size(), 64u * 1024 + 3);
    EXPECT_EQ(text.substr(text.size() - 3), "...");
    EXPECT_NE(static_cast<unsigned char>(text[text.size() - 4]), 0xC3); // no half "é"
}

} // namespace
