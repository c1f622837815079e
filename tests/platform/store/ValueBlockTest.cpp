/*
 * Tests ValueBlock, first on storage the test owns and then through managed objects in contexts
 * over an SQLite store. The OwnedBlock tests set, read, compare and clear each slot kind. They
 * check that neighbouring slots stay untouched, that a value of the wrong kind leaves the slot
 * null, and that shared data is let go once replaced. The StoredValuesTest cases save notes built
 * from makeModel and read them back through other contexts, faults, batched fetches and refreshes.
 * They also cover merges between contexts, default values the model accepts or refuses, and to-one
 * slots holding row numbers.
 */
#include "platform/store/ValueBlock.h"

#include "StoreTestModel.h"
#include "platform/base/ErrorInfo.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ValueLayout.h"

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform::store::test {
namespace {

using Kind = ValueLayout::Kind;

// A block over storage of its own, for the tests of the block alone.
class OwnedBlock {
public:
    // The storage is counted in 16-byte units, rounded up, plus one unit more: a layout of 40
    // bytes gives (40 + 15) / 16 + 1 = 4 elements.
    explicit OwnedBlock(const std::vector<Kind>& kinds)
        : layout_(kinds), storage_((layout_.size() + 15) / 16 + 1) {
        // The block is attached before any test touches it; until then it has no layout or bytes
        // to work on.
        block.attach(layout_, reinterpret_cast<std::byte*>(storage_.data()));
    }
    // This runs in the destructor body, before the members are destroyed, so layout_ and storage_
    // still exist while the block is destroyed.
    ~OwnedBlock() { block.destroy(); }

    // Public so that the tests call the block directly.
    ValueBlock block;

private:
    // Declared before storage_, so it is built first; the storage_ initializer reads
    // layout_.size(), which would read an unbuilt layout if the order of the two fields were
    // swapped.
    ValueLayout layout_;
    // std::max_align_t elements give a start aligned for any scalar type a slot might hold.
    std::vector<std::max_align_t> storage_;
};

// A string of `length` copies of `fill`, used for lengths around the inline text limit.
std::string text(std::size_t length, char fill = 'x') {
    return std::string(length, fill);
}

// Values of each kind that a slot must give back as they went in: both ends of the ranges,
// text on both sides of the inline limit, text with NUL bytes, empty and shared data.
struct KindCase {
    // Label for SCOPED_TRACE, so a failure names its kind.
    const char* name;
    Kind kind;
    // Each is set into the middle slot in turn and must read back equal and of the same type.
    std::vector<Value> values;
    // A value of the slot's kind that equals none of `values`.
    Value other;
};

// Text of exactly `limit` bytes and of `limit + 1` fall on opposite sides of the inline limit. The
// boolean case has a null `other`, so its inequality check is skipped.
std::vector<KindCase> kindCases() {
    const std::size_t limit = ValueLayout::inlineTextBytes;
    // 5000 bytes, used both whole and as a piece cut from it, so a slot must keep data that shares
    // its bytes with other data.
    const Data shared = Data::fromString(text(5000, 'd'));
    return {
        {"integer",
         Kind::integer,
         {Value(0), Value(-1), Value(std::numeric_limits<std::int64_t>::min()),
          Value(std::numeric_limits<std::int64_t>::max())},
         Value(42)},
        {"boolean", Kind::boolean, {Value(false), Value(true)}, Value()},
        {"real",
         Kind::real,
         {Value(0.0), Value(-0.5), Value(1e308), Value(std::nan(""))},
         Value(2.5)},
        {"date",
         Kind::date,
         {Value(Date::fromSecondsSince1970(0)), Value(Date::fromSecondsSince1970(-1e9)),
          Value(Date::fromSecondsSince1970(1.7e9 + 0.25))},
         Value(Date::fromSecondsSince1970(5))},
        {"string",
         Kind::string,
         {Value(""), Value(text(1)), Value(text(limit)), Value(text(limit + 1)),
          Value(text(100000)), Value(std::string("a\0b", 3)), Value("gr\xc3\xbc\xc3\x9f")},
         Value(text(limit - 1))},
        {"data",
         Kind::data,
         {Value(Data()), Value(Data::fromString(std::string_view("\x00\x01", 2))), Value(shared),
          Value(shared.subdata(10, 20))},
         Value(Data::fromString("other"))},
    };
}

TEST(ValueBlockTest, EverySlotKindGivesBackWhatWentInAndStartsNull) {
    for (const KindCase& kindCase : kindCases()) {
        SCOPED_TRACE(kindCase.name);
        // Between two integer slots, so that a slot writing past its end shows.
        OwnedBlock owned({Kind::integer, kindCase.kind, Kind::integer});
        ValueBlock& block = owned.block;
        // Every slot starts null and compares equal to a null Value, before anything is set.
        for (int slot = 0; slot < 3; ++slot) {
            EXPECT_TRUE(block.isNull(slot));
            EXPECT_TRUE(block.get(slot).isNull());
            EXPECT_TRUE(block.equals(slot, Value()));
        }
        block.set(0, Value(-7));
        block.set(2, Value(-8));
        for (const Value& value : kindCase.values) {
            SCOPED_TRACE(value.description().substr(0, 40));
            block.set(1, value);
            EXPECT_FALSE(block.isNull(1));
            EXPECT_EQ(block.get(1), value);
            EXPECT_EQ(block.get(1).type(), value.type());
            EXPECT_TRUE(block.equals(1, value));
            EXPECT_FALSE(block.equals(1, Value()));
            if (!kindCase.other.isNull()) {
                EXPECT_FALSE(block.equals(1, kindCase.other));
            }
            // A number of another type is another value (1 is not 1.0, nor true).
            EXPECT_FALSE(block.equals(1, Value("1")));
            // `moved` is a copy, so `value` stays intact for the comparison after the move; a
            // moved-in value must read back like a copied one.
            Value moved = value;
            block.set(1, std::move(moved));
            EXPECT_EQ(block.get(1), value);
            EXPECT_EQ(block.get(0), Value(-7));
            EXPECT_EQ(block.get(2), Value(-8));
        }
        // After setNull the slot no longer equals the first value it held.
        block.setNull(1);
        EXPECT_TRUE(block.isNull(1));
        EXPECT_TRUE(block.get(1).isNull());
        EXPECT_FALSE(block.equals(1, kindCase.values.front()));
    }
}

TEST(ValueBlockTest, AValueOfTheWrongKindLeavesTheSlotNull) {
    OwnedBlock owned(
        {Kind::integer, Kind::boolean, Kind::real, Kind::date, Kind::string, Kind::data});
    ValueBlock& block = owned.block;
    // One wrong value per slot, in slot order: a real into integer, an integer into boolean, a
    // boolean into real, a real into date, data into string and text into data.
    const std::vector<Value> wrong{
        Value(1.5), Value(1), Value(true), Value(2.0), Value(Data::fromString("x")), Value("x")};
    for (int slot = 0; slot < 6; ++slot) {
        // The slot first receives text. Only slot 4, the string slot, can hold it; it then gets an
        // integer as well. The expectation is that the last set leaves the slot null whatever came
        // before.
        block.set(slot, Value(text(40)));
        if (slot == 4) block.set(slot, Value(1));
        block.set(slot, wrong[std::size_t(slot)]);
        EXPECT_TRUE(block.isNull(slot)) << slot;
    }
}

TEST(ValueBlockTest, TextMovesBetweenInlineAndItsOwnBlock) {
    const std::size_t limit = ValueLayout::inlineTextBytes;
    OwnedBlock owned({Kind::string, Kind::string});
    ValueBlock& block = owned.block;
    block.set(1, Value("neighbour"));
    // The lengths go back and forth across the limit: 3 inline, limit + 1 out of line, 2 inline
    // again, 70000 out, then limit, limit + 1, 0 and 5.
    for (std::size_t length : {std::size_t(3), limit + 1, std::size_t(2), std::size_t(70000), limit,
                               limit + 1, std::size_t(0), std::size_t(5)}) {
        // The fill letter changes with the length, so a stale copy shows: length 3 gives 'd',
        // 70000 gives 'i' (70000 % 26 = 8).
        const std::string expected = text(length, char('a' + length % 26));
        block.set(0, Value(expected));
        EXPECT_EQ(block.get(0).asString(), expected) << length;
        EXPECT_EQ(block.get(1).asString(), "neighbour");
    }
    // clear empties every slot, including the one holding text of its own.
    block.clear();
    EXPECT_TRUE(block.isNull(0));
    EXPECT_TRUE(block.isNull(1));
}

TEST(ValueBlockTest, DataSharesItsBytesAndLetsThemGoWhenReplaced) {
    OwnedBlock owned({Kind::data});
    ValueBlock& block = owned.block;
    // After `bytes.reset()` the vector is kept alive only through `data`; `watch` reports when the
    // last holder lets it go.
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(1000, std::uint8_t(7));
    std::weak_ptr<std::vector<std::uint8_t>> watch = bytes;
    Data data = Data::adopt(bytes->data(), bytes->size(), bytes);
    bytes.reset();
    block.set(0, Value(data));
    // Equal byte pointers mean the slot refers to the same bytes rather than a copy.
    EXPECT_EQ(block.get(0).asData().bytes(), data.bytes()); // shared, not copied
    // Drops the test's Data, so the slot is the only remaining holder of the 1000 bytes.
    data = Data();
    EXPECT_FALSE(watch.expired());
    // Replacing the value must release the old bytes: `watch` expires once nothing else holds
    // them.
    block.set(0, Value(Data::fromString("small")));
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(block.get(0).asData().view(), "small");
}

// MARK: Through the store

class StoredValuesTest : public StoreTest {
protected:
    // Sets every attribute of the note from `values` (by key), answering whether each took.
    static void setAll(ManagedObject& note, const std::map<std::string, Value>& values) {
        for (const auto& [key, value] : values)
            EXPECT_TRUE(note.setValue(key, value)) << key;
    }
    // Checks the type as well as equality, so every mismatch names both the key and its type.
    static void expectAll(ManagedObject& note, const std::map<std::string, Value>& values) {
        for (const auto& [key, value] : values) {
            EXPECT_EQ(note.value(key), value)
                << key << ": " << note.value(key).description().substr(0, 80) << " for "
                << value.description().substr(0, 80);
            EXPECT_EQ(note.value(key).type(), value.type()) << key;
        }
    }
    // Null when the title matches no note or more than one.
    std::shared_ptr<ManagedObject> fetchNote(Context& context, const std::string& title) {
        auto notes = context.fetch(FetchRequest::forEntity("Note").where(key("title") == title));
        return notes.size() == 1 ? notes[0] : nullptr;
    }
};

// Every attribute kind of Note, in a small and a large form.
std::map<std::string, Value> smallValues() {
    // 0x8000000000000001 has the top bit set, so as int64 it is -9223372036854775807. The unsigned
    // crc attribute must give back that same value.
    return {{"count", Value(-3)},
            {"crc", Value(std::int64_t(0x8000000000000001ull))},
            {"flag", Value(true)},
            {"score", Value(0.125)},
            {"created", Value(Date::fromSecondsSince1970(1.5e9 + 0.5))},
            {"bytes", Value(Data::fromString("ab"))}};
}

// crc -1 has every bit set. bytes is 300000 bytes long, far beyond any inline size.
std::map<std::string, Value> largeValues() {
    return {{"count", Value(std::numeric_limits<std::int64_t>::max())},
            {"crc", Value(std::int64_t(-1))},
            {"flag", Value(false)},
            {"score", Value(-1e300)},
            {"created", Value(Date::fromSecondsSince1970(-2e9))},
            {"bytes", Value(Data::fromString(text(300000, 'b')))}};
}

TEST_F(StoredValuesTest, EveryAttributeKindSurvivesASaveAndAReadInAnotherContext) {
    auto store = openFile("kinds");
    auto writer = Context::create(store, ConcurrencyType::mainQueue);
    const std::string longTitle = text(500, 't') + "\xc3\xa9";
    for (const auto& [title, values] :
         {std::pair{std::string("small"), smallValues()}, std::pair{longTitle, largeValues()}}) {
        auto note = writer->insertObject("Note");
        note->setValue("title", title);
        setAll(*note, values);
        expectAll(*note, values);
    }
    ASSERT_TRUE(writer->save());

    for (bool batched : {false, true}) {
        SCOPED_TRACE(batched ? "batched fetch" : "whole rows");
        auto reader = Context::create(store, ConcurrencyType::mainQueue);
        auto request = FetchRequest::forEntity("Note").sortedBy("title");
        // With a batch size of 1 each note is read in a batch of its own rather than with whole
        // rows.
        if (batched) request.batchSize(1);
        auto notes = reader->fetch(request);
        ASSERT_EQ(notes.size(), 2u);
        EXPECT_EQ(notes[0]->value("title"), Value("small"));
        expectAll(*notes[0], smallValues());
        EXPECT_EQ(notes[1]->value("title"), Value(longTitle));
        expectAll(*notes[1], largeValues());
    }
}

TEST_F(StoredValuesTest, NilIsAValueUnlikeAnUnreadSlot) {
    auto store = openFile("nil");
    auto writer = Context::create(store, ConcurrencyType::mainQueue);
    auto note = insertNote(*writer, "nil");
    // A new object starts with its defaults, the other attributes nil.
    EXPECT_EQ(note->value("count"), Value(0));
    EXPECT_EQ(note->value("flag"), Value(false));
    for (const char* key : {"crc", "score", "bytes", "words", "folder"})
        EXPECT_TRUE(note->value(key).isNull()) << key;
    setAll(*note, smallValues());
    ASSERT_TRUE(writer->save());
    // Values that go back to nil are written as nil, not left as they were.
    for (const char* key : {"count", "crc", "flag", "score", "bytes"})
        EXPECT_TRUE(note->setValue(key, Value())) << key;
    ASSERT_TRUE(writer->save());

    auto reader = Context::create(store, ConcurrencyType::mainQueue);
    // A fault's slots are unread, not nil: the first read fills them from the row.
    auto fault = reader->objectWithID(note->objectID());
    ASSERT_TRUE(fault->isFault());
    EXPECT_EQ(fault->value("title"), Value("nil"));
    EXPECT_FALSE(fault->isFault());
    for (const char* key : {"count", "crc", "flag", "score", "bytes"})
        EXPECT_TRUE(fault->value(key).isNull()) << key;
    // created was never set back to null, so it keeps the saved small value.
    EXPECT_EQ(fault->value("created"), smallValues()["created"]);
}

TEST_F(StoredValuesTest, ABatchedFaultAnswersOnlyWhatItsFetchRead) {
    auto store = openFile("batched");
    auto writer = Context::create(store, ConcurrencyType::mainQueue);
    auto note = insertNote(*writer, text(60, 'q'), 5);
    note->setValue("score", Value(1.5));
    ASSERT_TRUE(writer->save());
    // Another save changes the row behind the reader's batch.
    auto reader = Context::create(store, ConcurrencyType::mainQueue);
    // The fetch reads only title, in batches of up to 4 rows.
    auto faults =
        reader->fetch(FetchRequest::forEntity("Note").batchSize(4).propertiesToFetch({"title"}));
    ASSERT_EQ(faults.size(), 1u);
    // The change is saved after the reader's fetch, so the batch holds the older score of 1.5.
    note->setValue("score", Value(2.5));
    ASSERT_TRUE(writer->save());
    // title comes from the batch without firing the fault.
    EXPECT_EQ(faults[0]->value("title"), Value(text(60, 'q')));
    EXPECT_TRUE(faults[0]->isFault());
    // A slot the fetch did not read fires the fault: the row as it is now.
    EXPECT_EQ(faults[0]->value("score"), Value(2.5));
    EXPECT_FALSE(faults[0]->isFault());
    // count comes from the same refreshed row: 5, as insertNote set it.
    EXPECT_EQ(faults[0]->value("count"), Value(5));
}

TEST_F(StoredValuesTest, OverwritesFromSmallToLargeToSmallKeepEveryStep) {
    auto store = openFile("overwrite");
    auto context = Context::create(store, ConcurrencyType::mainQueue);
    auto note = insertNote(*context, "start");
    const std::size_t limit = ValueLayout::inlineTextBytes;
    int step = 0;
    for (const std::string& title :
         {text(3), text(limit + 1), text(limit), text(5000), text(0), text(limit + 2)}) {
        SCOPED_TRACE(title.size());
        // The data grows with the title: a 3-byte title gives 10 bytes, one of limit + 1 bytes
        // gives 3 × limit + 4.
        const Value bytes(Data::fromString(text(title.size() * 3 + 1, 'z')));
        ASSERT_TRUE(note->setValue("title", title));
        ASSERT_TRUE(note->setValue("bytes", bytes));
        ASSERT_TRUE(note->setValue("count", ++step));
        // Setting the same value again is no change.
        ASSERT_TRUE(context->save());
        // setValue still reports success for an unchanged value, but hasChanges stays false.
        EXPECT_TRUE(note->setValue("title", title));
        EXPECT_FALSE(note->hasChanges());
        // Refreshing without merging turns the note into a fault, so the reads below come from the
        // saved row.
        context->refresh(*note, false);
        EXPECT_TRUE(note->isFault());
        EXPECT_EQ(note->value("title"), Value(title));
        EXPECT_EQ(note->value("bytes"), bytes);
        EXPECT_EQ(note->value("count"), Value(step));
    }
}

TEST_F(StoredValuesTest, RefreshDropsOrKeepsUnsavedValuesOfEveryKind) {
    auto store = openFile("refresh");
    auto context = Context::create(store, ConcurrencyType::mainQueue);
    auto note = insertNote(*context, "kept");
    setAll(*note, smallValues());
    ASSERT_TRUE(context->save());

    // Without merging: every unsaved value goes, the saved ones come back.
    setAll(*note, largeValues());
    note->setValue("title", text(90, 'u'));
    context->refresh(*note, false);
    EXPECT_FALSE(note->hasChanges());
    EXPECT_EQ(note->value("title"), Value("kept"));
    expectAll(*note, smallValues());

    // Merging: the unsaved values stay over what another save wrote; the rest is reloaded.
    auto other = Context::create(store, ConcurrencyType::mainQueue);
    auto copy = other->objectWithID(note->objectID());
    copy->setValue("title", text(70, 'o'));
    copy->setValue("score", Value(9.0));
    ASSERT_TRUE(other->save());
    // Local unsaved changes to score and bytes, made after the other save.
    note->setValue("score", Value(-2.0));
    note->setValue("bytes", Value(Data::fromString(text(100, 'n'))));
    // With merging, title takes the other context's save because this note left it unchanged.
    // score and bytes keep the local values, count keeps the saved -3, and the note still has
    // changes.
    context->refresh(*note, true);
    EXPECT_EQ(note->value("title"), Value(text(70, 'o')));
    EXPECT_EQ(note->value("score"), Value(-2.0));
    EXPECT_EQ(note->value("bytes"), Value(Data::fromString(text(100, 'n'))));
    EXPECT_EQ(note->value("count"), Value(-3));
    EXPECT_TRUE(note->hasChanges());
}

TEST_F(StoredValuesTest, ContextsHoldCopiesOfTheirOwnAndMergeEachOthersSaves) {
    auto store = openFile("copies");
    auto first = Context::create(store, ConcurrencyType::mainQueue);
    auto second = Context::create(store, ConcurrencyType::mainQueue);
    // Each save of `first` is merged into `second` by this observer, so `copy` follows without a
    // fetch.
    auto token = first->addDidSaveObserver(
        [&](const ObjectChanges& changes) { second->mergeChanges(changes); });
    auto note = insertNote(*first, text(40, 'a'));
    ASSERT_TRUE(first->save());
    auto copy = second->objectWithID(note->objectID());
    EXPECT_EQ(copy->value("title"), Value(text(40, 'a')));

    // A change in one context is not seen by the other until saved and merged.
    copy->setValue("title", "second's own");
    EXPECT_EQ(note->value("title"), Value(text(40, 'a')));
    // Drops the copy's own unsaved title before the merges that follow.
    second->refresh(*copy, false);
    for (const std::string& title : {std::string("short"), text(200, 'b'), std::string("s")}) {
        note->setValue("title", title);
        note->setValue("bytes", Value(Data::fromString(title)));
        ASSERT_TRUE(first->save());
        // The merge from the observer updates the copy on every save, whether the title is short
        // or long.
        EXPECT_EQ(copy->value("title"), Value(title));
        EXPECT_EQ(copy->value("bytes"), Value(Data::fromString(title)));
    }
    // Either object outlives the other context's.
    first.reset();
    EXPECT_EQ(copy->value("title"), Value("s"));
}

TEST_F(StoredValuesTest, DefaultsTakeTheirAttributesKindOrTheModelIsRefused) {
    auto defaults = Model::create(1);
    defaults->addEntity("Item")
        .attribute("ratio", AttributeType::real, AttributeOptions().defaultValue(0))
        .attribute("count", AttributeType::integer, AttributeOptions().defaultValue(true))
        .attribute("on", AttributeType::boolean, AttributeOptions().defaultValue(1))
        .attribute("name", AttributeType::string, AttributeOptions().defaultValue("x"));
    ErrorInfo error;
    ASSERT_TRUE(defaults->finalize(&error)) << error.logText();
    auto context = Context::create(Store::openInMemory(defaults), ConcurrencyType::mainQueue);
    auto item = context->insertObject("Item");
    // A default of another number kind is converted: real 0 becomes 0.0, integer true becomes 1,
    // boolean 1 becomes true.
    EXPECT_EQ(item->value("ratio"), Value(0.0));
    EXPECT_EQ(item->value("count"), Value(1));
    EXPECT_EQ(item->value("on"), Value(true));
    EXPECT_EQ(item->value("name"), Value("x"));

    // Defaults that finalize refuses: text for an integer, 2 for a boolean, a real for a date and
    // NaN for a real.
    for (const auto& [type, initial] :
         {std::pair{AttributeType::integer, Value("7")},
          std::pair{AttributeType::boolean, Value(2)}, std::pair{AttributeType::date, Value(0.5)},
          std::pair{AttributeType::real, Value(std::nan(""))}}) {
        auto refused = Model::create(1);
        refused->addEntity("Item").attribute("value", type,
                                             AttributeOptions().defaultValue(initial));
        ErrorInfo refusal;
        EXPECT_FALSE(refused->finalize(&refusal)) << initial.description();
        // The refusal names the entity and attribute in this exact wording.
        EXPECT_NE(refusal.logText().find("Item.value cannot hold its default value"),
                  std::string::npos)
            << refusal.logText();
    }
}

TEST_F(StoredValuesTest, ToOnesTakeTheirPermanentRowsInTheirSlots) {
    auto store = openFile("toones");
    auto context = Context::create(store, ConcurrencyType::mainQueue);
    auto note = insertNote(*context, "linked");
    auto folder = context->insertObject("Folder");
    note->setObject("folder", folder);
    // Before the save the folder has only a temporary row, which the slot holds as a negative
    // number.
    EXPECT_LT(note->value("folder").asInteger(), 0); // a temporary row
    ASSERT_TRUE(context->save());
    // After the save the slot holds the folder's permanent row.
    EXPECT_EQ(note->value("folder"), Value(folder->objectID().row()));
    auto reader = Context::create(store, ConcurrencyType::mainQueue);
    auto read = fetchNote(*reader, "linked");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->object("folder")->objectID(), folder->objectID());
    // The inverse to-many, read in another context, holds this one note.
    EXPECT_EQ(read->object("folder")->objectCount("notes"), 1u);
}

} // namespace
} // namespace platform::store::test
