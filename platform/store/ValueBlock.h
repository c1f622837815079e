#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {
class Value;
} // namespace platform

namespace platform::store {

class SQLiteStatement;
class ValueLayout;

// The attribute and to-one values of one object, in memory laid out by its entity's
// ValueLayout (ValueLayout.h). The block does not own its bytes (the object does: they usually come
// in the object's own allocation); it owns what its slots hold (long text, data), which clear() and
// destroy() give back.
//
// Values go in already converted to their slot's kind (ManagedObject::setValue() does that);
// a value of another kind reads back as null. Every slot of a new block is null.
class ValueBlock {
public:
    ValueBlock() = default;
    ValueBlock(const ValueBlock&) = delete;
    ValueBlock& operator=(const ValueBlock&) = delete;

    // Takes `storage` (layout.size() bytes, 8-byte aligned, outliving the block's use) as
    // its bytes, every slot null.
    void attach(const ValueLayout& layout, std::byte* storage);
    bool isAttached() const { return storage_ != nullptr; }
    std::byte* storage() const { return storage_; }
    const ValueLayout* layout() const { return layout_; }

    bool isNull(int slot) const { return tag(slot) == Tag::null; }
    Value get(int slot) const;
    // Whether the slot holds `value` (as Value's == would say), without copying text or data.
    bool equals(int slot, const Value& value) const;
    void set(int slot, const Value& value);
    void set(int slot, Value&& value);
    void setNull(int slot) { release(slot); }
    // Every slot null again.
    void clear();
    // Gives back what the slots hold; the block is left detached.
    void destroy();

    // Reads column `column` of the current row of `statement` into the slot; NULL reads as
    // null. Text and data go straight into the slot.
    void readColumn(int slot, SQLiteStatement& statement, int column);
    // Binds the slot's value at `parameter` without copying text or data: the block must
    // stay as it is until the statement has been stepped and reset.
    void bindBorrowed(int slot, SQLiteStatement& statement, int parameter) const;

private:
    enum class Tag : std::uint8_t { null, value, trueValue, outOfLine };

    Tag tag(int slot) const { return Tag(std::uint8_t(storage_[std::size_t(slot)])); }
    void setTag(int slot, Tag tag) { storage_[std::size_t(slot)] = std::byte(std::uint8_t(tag)); }
    std::byte* at(int slot) const;
    std::string_view text(int slot) const;
    void setText(int slot, std::string_view text);
    // Empties the slot, giving back what it held.
    void release(int slot);

    const ValueLayout* layout_ = nullptr;
    std::byte* storage_ = nullptr;
};

} // namespace platform::store
