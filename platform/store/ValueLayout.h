#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace platform {
class Value;
} // namespace platform

namespace platform::store {

enum class AttributeType;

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

} // namespace platform::store
