#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

namespace platform {
class Value;
} // namespace platform

namespace platform::store {

enum class AttributeType;
class SQLiteStatement;

// How the value slots of one entity's objects lie in their ValueBlock: a tag byte per slot
// first (null, holding a value, and for a boolean the value itself), then each slot's bytes
// at an 8-byte aligned offset. Integers, unsigned integers and to-ones take 8 bytes, reals
// and dates a double, booleans none (the tag holds them), strings 32 (short text inline,
// longer text in one block of its own) and data the Data itself (which shares its bytes).
class ValueLayout {
public:
    enum class Kind : std::uint8_t { integer, boolean, real, date, string, data };

    ValueLayout() = default;
    // The layout of value slots of these kinds, in slot order.
    explicit ValueLayout(const std::vector<Kind>& kinds);
    // The kind an attribute of type `type` keeps its value as.
    static Kind kindOf(AttributeType type);
    // The value as an attribute of type `type` holds it, when the conversion loses nothing
    // (integer to real, boolean to integer; taken over, not copied, when it needs none);
    // nullopt for anything else, NaN too. Nil stays nil.
    static std::optional<Value> converted(Value&& value, AttributeType type);

    int slotCount() const { return int(slots_.size()); }
    Kind kind(int slot) const { return slots_[std::size_t(slot)].kind; }
    std::size_t offset(int slot) const { return slots_[std::size_t(slot)].offset; }
    // The bytes a block of this layout takes (a multiple of 8; 0 without slots).
    std::size_t size() const { return size_; }
    // Whether a slot may hold memory of its own that a clear must give back.
    bool hasOwnedSlots() const { return owned_; }

    // Text up to this long lives in the block itself.
    static constexpr std::size_t inlineTextBytes = 28;

private:
    struct Slot {
        Kind kind;
        std::uint32_t offset;
    };
    std::vector<Slot> slots_;
    std::size_t size_ = 0;
    bool owned_ = false;
};

// The attribute and to-one values of one object, in memory laid out by its entity's
// ValueLayout. The block does not own its bytes (the object does: they usually come in the
// object's own allocation); it owns what its slots hold (long text, data), which clear()
// and destroy() give back.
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
    std::byte* at(int slot) const { return storage_ + layout_->offset(slot); }
    std::string_view text(int slot) const;
    void setText(int slot, std::string_view text);
    // Empties the slot, giving back what it held.
    void release(int slot);

    const ValueLayout* layout_ = nullptr;
    std::byte* storage_ = nullptr;
};

} // namespace platform::store
