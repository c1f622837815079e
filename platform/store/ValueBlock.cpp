/*
 * Keeps one object's values in a raw byte block that a ValueLayout describes. The layout is built
 * from slot kinds and puts one tag byte per slot ahead of 8-byte aligned slot storage; ValueBlock
 * reads and writes those slots through the tags. Values come in through set() or readColumn() and
 * go out through get(), equals() or bindBorrowed(). Every write first releases whatever the slot
 * held, so long text and Data are freed before being replaced. A block must be attached before any
 * slot is touched.
 */
#include "platform/store/ValueBlock.h"

#include "platform/store/Attribute.h"
#include "platform/store/SQLiteConnection.h"
#include "platform/store/ValueLayout.h"

#include <cmath>
#include <cstring>
#include <optional>

namespace platform::store {

namespace {

// A string slot: text up to inlineTextBytes in the slot, its length in the last 4 bytes; or
// (tag outOfLine) a pointer to the text's own block and its length.
constexpr std::size_t stringSlotBytes = 32;
// An inline string needs its 28 text bytes plus the 4-byte length at offset 28 to fit in one slot.
static_assert(ValueLayout::inlineTextBytes + sizeof(std::uint32_t) <= stringSlotBytes);
struct OutOfLineText {
    char* bytes;
    std::size_t length;
};
static_assert(sizeof(OutOfLineText) <= stringSlotBytes);
// Data slots come in multiples of 8 and need at most 8-byte alignment, so every offset the layout
// computes stays 8-aligned and a Data can be built in place there.
static_assert(sizeof(Data) % 8 == 0 && alignof(Data) <= 8);

// The bytes a slot takes after the tag area. A boolean needs none because its tag holds true or
// false; integers, reals and dates take 8.
std::size_t slotBytes(ValueLayout::Kind kind) {
    switch (kind) {
    case ValueLayout::Kind::boolean:
        return 0;
    case ValueLayout::Kind::string:
        return stringSlotBytes;
    case ValueLayout::Kind::data:
        return sizeof(Data);
    default:
        return 8;
    }
}

// Copies bytes instead of dereferencing a cast pointer, so no T object has to live at `at`.
template <class T> T load(const std::byte* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

template <class T> void store(std::byte* at, T value) {
    std::memcpy(at, &value, sizeof value);
}

// A data slot holds a Data constructed in place inside the byte block; std::launder gives a
// pointer that may reach that object.
Data* dataAt(std::byte* at) {
    return std::launder(reinterpret_cast<Data*>(at));
}

} // namespace

// The tags come first, rounded up to 8. With kinds {integer, boolean, string}, the tags take bytes
// 0-2 and the integer sits at 8. The boolean sits at 16 and takes no bytes, the string takes 16
// through 47, and size_ is 48.
ValueLayout::ValueLayout(const std::vector<Kind>& kinds) {
    std::size_t offset = (kinds.size() + 7) / 8 * 8;
    slots_.reserve(kinds.size());
    for (Kind kind : kinds) {
        slots_.push_back({kind, std::uint32_t(offset)});
        offset += slotBytes(kind);
        // Only strings (long text) and data can hold memory that a clear must give back.
        owned_ = owned_ || kind == Kind::string || kind == Kind::data;
    }
    size_ = offset;
}

// Both integer types share one kind; any type not listed here is kept as data.
ValueLayout::Kind ValueLayout::kindOf(AttributeType type) {
    switch (type) {
    case AttributeType::integer:
    case AttributeType::unsignedInteger:
        return Kind::integer;
    case AttributeType::boolean:
        return Kind::boolean;
    case AttributeType::real:
        return Kind::real;
    case AttributeType::date:
        return Kind::date;
    case AttributeType::string:
        return Kind::string;
    default:
        return Kind::data;
    }
}

// A null value passes for every type. An integer becomes a boolean only when it is 0 or 1, so 2 is
// refused.
std::optional<Value> ValueLayout::converted(Value&& value, AttributeType type) {
    if (value.isNull()) return std::move(value);
    switch (type) {
    case AttributeType::integer:
    case AttributeType::unsignedInteger:
        if (value.isInteger()) return std::move(value);
        if (value.isBool()) return Value(std::int64_t(value.asBool()));
        return std::nullopt;
    case AttributeType::boolean:
        if (value.isBool()) return std::move(value);
        if (value.isInteger() && (value.asInteger() == 0 || value.asInteger() == 1))
            return Value(value.asInteger() == 1);
        return std::nullopt;
    // NaN is refused: SQLite would store it as NULL behind the context's back.
    case AttributeType::real:
        if (value.isDouble())
            return std::isnan(value.asDouble()) ? std::nullopt
                                                : std::optional<Value>(std::move(value));
        if (value.isInteger()) return Value(double(value.asInteger()));
        return std::nullopt;
    case AttributeType::string:
        return value.isString() ? std::optional<Value>(std::move(value)) : std::nullopt;
    // A date whose seconds are NaN is refused, for the same reason as a NaN real.
    case AttributeType::date:
        return value.isDate() && !std::isnan(value.asDate().secondsSince1970())
                   ? std::optional<Value>(std::move(value))
                   : std::nullopt;
    default:
        return value.isData() ? std::optional<Value>(std::move(value)) : std::nullopt;
    }
}

void ValueBlock::attach(const ValueLayout& layout, std::byte* storage) {
    layout_ = &layout;
    storage_ = storage;
    // Zeroes only the tag bytes, which makes every slot null; slot bytes are read only after a
    // non-null tag has been set.
    if (storage_) std::memset(storage_, 0, std::size_t(layout.slotCount()));
}

std::byte* ValueBlock::at(int slot) const {
    return storage_ + layout_->offset(slot);
}

// Inline text is read in place, with its length taken from the 4 bytes at offset 28; long text is
// read from its own block. The view stays valid only until the slot changes.
std::string_view ValueBlock::text(int slot) const {
    const std::byte* where = at(slot);
    if (tag(slot) == Tag::outOfLine) {
        auto text = load<OutOfLineText>(where);
        return {text.bytes, text.length};
    }
    return {reinterpret_cast<const char*>(where),
            load<std::uint32_t>(where + ValueLayout::inlineTextBytes)};
}

// Does not release the slot, so callers release first; otherwise long text already held would
// never be deleted.
void ValueBlock::setText(int slot, std::string_view text) {
    std::byte* where = at(slot);
    // Text of 28 bytes fits inline. Text of 29 goes to a new[] block, and that block's pointer and
    // length overwrite the slot's bytes.
    if (text.size() <= ValueLayout::inlineTextBytes) {
        if (!text.empty()) std::memcpy(where, text.data(), text.size());
        store(where + ValueLayout::inlineTextBytes, std::uint32_t(text.size()));
        setTag(slot, Tag::value);
        return;
    }
    char* bytes = new char[text.size()];
    std::memcpy(bytes, text.data(), text.size());
    store(where, OutOfLineText{bytes, text.size()});
    setTag(slot, Tag::outOfLine);
}

// Inline text, numbers and booleans own nothing. Only long text is deleted, and only a Data has
// its destructor run; the tag ends null in every case.
void ValueBlock::release(int slot) {
    switch (tag(slot)) {
    case Tag::null:
        return;
    case Tag::outOfLine:
        delete[] load<OutOfLineText>(at(slot)).bytes;
        break;
    case Tag::value:
        if (layout_->kind(slot) == ValueLayout::Kind::data) dataAt(at(slot))->~Data();
        break;
    case Tag::trueValue:
        break;
    }
    setTag(slot, Tag::null);
}

void ValueBlock::clear() {
    if (!storage_) return;
    // Without owned slots there is nothing to free, so zeroing the tags is enough.
    if (layout_->hasOwnedSlots())
        for (int slot = 0; slot < layout_->slotCount(); ++slot)
            release(slot);
    else
        std::memset(storage_, 0, std::size_t(layout_->slotCount()));
}

// layout_ is kept, but attach() must run again before the block is used.
void ValueBlock::destroy() {
    clear();
    storage_ = nullptr;
}

// A date is stored as seconds since 1970 in a double and rebuilt here.
Value ValueBlock::get(int slot) const {
    if (isNull(slot)) return {};
    const std::byte* where = at(slot);
    switch (layout_->kind(slot)) {
    case ValueLayout::Kind::integer:
        return Value(load<std::int64_t>(where));
    case ValueLayout::Kind::boolean:
        return Value(tag(slot) == Tag::trueValue);
    case ValueLayout::Kind::real:
        return Value(load<double>(where));
    case ValueLayout::Kind::date:
        return Value(Date::fromSecondsSince1970(load<double>(where)));
    case ValueLayout::Kind::string:
        return Value(text(slot));
    case ValueLayout::Kind::data:
        return Value(*dataAt(storage_ + layout_->offset(slot)));
    }
    return {};
}

bool ValueBlock::equals(int slot, const Value& value) const {
    if (isNull(slot)) return value.isNull();
    const std::byte* where = at(slot);
    switch (layout_->kind(slot)) {
    case ValueLayout::Kind::integer:
        return value.isInteger() && value.asInteger() == load<std::int64_t>(where);
    case ValueLayout::Kind::boolean:
        return value.isBool() && value.asBool() == (tag(slot) == Tag::trueValue);
    // A held NaN matches a given NaN, although NaN == NaN is false.
    case ValueLayout::Kind::real: {
        double held = load<double>(where);
        return value.isDouble() &&
               (value.asDouble() == held || (std::isnan(value.asDouble()) && std::isnan(held)));
    }
    case ValueLayout::Kind::date:
        return value.isDate() && value.asDate() == Date::fromSecondsSince1970(load<double>(where));
    case ValueLayout::Kind::string:
        return value.isString() && std::string_view(value.asString()) == text(slot);
    case ValueLayout::Kind::data:
        return value.isData() && value.asData() == *dataAt(storage_ + layout_->offset(slot));
    }
    return false;
}

void ValueBlock::set(int slot, const Value& value) {
    // A Data value is copied and passed to the rvalue overload, which constructs it in the slot.
    // For every other case the slot is released first, so a value of the wrong kind leaves it
    // null. A false boolean is stored as Tag::value with no bytes.
    if (layout_->kind(slot) == ValueLayout::Kind::data && value.isData()) {
        set(slot, Value(value));
        return;
    }
    release(slot);
    std::byte* where = at(slot);
    switch (layout_->kind(slot)) {
    case ValueLayout::Kind::integer:
        if (!value.isInteger()) return;
        store(where, value.asInteger());
        break;
    case ValueLayout::Kind::boolean:
        if (!value.isBool()) return;
        setTag(slot, value.asBool() ? Tag::trueValue : Tag::value);
        return;
    case ValueLayout::Kind::real:
        if (!value.isDouble()) return;
        store(where, value.asDouble());
        break;
    case ValueLayout::Kind::date:
        if (!value.isDate()) return;
        store(where, value.asDate().secondsSince1970());
        break;
    case ValueLayout::Kind::string:
        if (value.isString()) setText(slot, value.asString());
        return;
    case ValueLayout::Kind::data:
        return;
    }
    setTag(slot, Tag::value);
}

void ValueBlock::set(int slot, Value&& value) {
    // A non-data slot or a non-data value goes through the copying overload, so a non-data value
    // in a data slot leaves the slot null.
    if (layout_->kind(slot) != ValueLayout::Kind::data || !value.isData()) {
        set(slot, static_cast<const Value&>(value));
        return;
    }
    // Data shares its bytes: the slot takes a reference, not a copy.
    Data data = value.asData();
    // The Data is taken out of `value` before the release, and the release comes before
    // construction, so the old Data is destroyed rather than overwritten.
    release(slot);
    new (at(slot)) Data(std::move(data));
    setTag(slot, Tag::value);
}

// The slot is released first, so a NULL column leaves it null. Reals and dates are both read as
// doubles, and any nonzero integer reads as true.
void ValueBlock::readColumn(int slot, SQLiteStatement& statement, int column) {
    release(slot);
    if (statement.isNullColumn(column)) return;
    std::byte* where = at(slot);
    switch (layout_->kind(slot)) {
    case ValueLayout::Kind::integer:
        store(where, statement.integerColumn(column));
        break;
    case ValueLayout::Kind::boolean:
        setTag(slot, statement.integerColumn(column) != 0 ? Tag::trueValue : Tag::value);
        return;
    case ValueLayout::Kind::real:
    case ValueLayout::Kind::date:
        store(where, statement.doubleColumn(column));
        break;
    case ValueLayout::Kind::string:
        setText(slot, statement.textBytes(column));
        return;
    case ValueLayout::Kind::data: {
        auto bytes = static_cast<const sqlite::Statement&>(statement).blobColumn(column);
        new (where) Data(bytes.data(), bytes.size());
        break;
    }
    }
    setTag(slot, Tag::value);
}

// Booleans bind as 1 or 0 and dates as their seconds. Text and data bind pointers into the block
// or into its long-text block, so changing or clearing the slot before the statement is reset
// leaves SQLite reading rewritten or freed bytes.
void ValueBlock::bindBorrowed(int slot, SQLiteStatement& statement, int parameter) const {
    if (isNull(slot)) {
        statement.bindNull(parameter);
        return;
    }
    const std::byte* where = at(slot);
    switch (layout_->kind(slot)) {
    case ValueLayout::Kind::integer:
        statement.bindInteger(parameter, load<std::int64_t>(where));
        return;
    case ValueLayout::Kind::boolean:
        statement.bindInteger(parameter, tag(slot) == Tag::trueValue ? 1 : 0);
        return;
    case ValueLayout::Kind::real:
    case ValueLayout::Kind::date:
        statement.bindDouble(parameter, load<double>(where));
        return;
    case ValueLayout::Kind::string:
        statement.bindText(parameter, text(slot), false);
        return;
    case ValueLayout::Kind::data: {
        const Data& data = *dataAt(storage_ + layout_->offset(slot));
        statement.bindBlob(parameter, data.bytes(), data.size(), false);
        return;
    }
    }
}

} // namespace platform::store
