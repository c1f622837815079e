#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace platform::store {

// A set of property indexes (value slots, then to-manys) of one object: which properties
// changed since the last save. Every object carries one, so the first 64 indexes live in
// the object itself; only entities with more properties make a block for the rest.
class PropertySet {
public:
    PropertySet() = default;
    PropertySet(const PropertySet& other)
        : low_(other.low_),
          high_(other.high_ ? std::make_unique<std::vector<bool>>(*other.high_) : nullptr) {}
    PropertySet(PropertySet&&) noexcept = default;
    PropertySet& operator=(const PropertySet& other) {
        if (this != &other) *this = PropertySet(other);
        return *this;
    }
    PropertySet& operator=(PropertySet&&) noexcept = default;

    bool contains(std::size_t index) const {
        if (index < inlineCount) return (low_ >> index) & 1u;
        return high_ && index - inlineCount < high_->size() && (*high_)[index - inlineCount];
    }
    void insert(std::size_t index) {
        if (index < inlineCount) {
            low_ |= std::uint64_t(1) << index;
            return;
        }
        if (!high_) high_ = std::make_unique<std::vector<bool>>();
        if (high_->size() <= index - inlineCount) high_->resize(index - inlineCount + 1);
        (*high_)[index - inlineCount] = true;
    }
    bool empty() const { return low_ == 0 && !high_; }
    void clear() {
        low_ = 0;
        high_.reset();
    }
    // Calls visit(index) for each index in the set, in increasing order.
    template <class Visit> void forEach(Visit visit) const {
        for (std::uint64_t bits = low_; bits; bits &= bits - 1)
            visit(std::size_t(std::countr_zero(bits)));
        if (high_)
            for (std::size_t index = 0; index < high_->size(); ++index)
                if ((*high_)[index]) visit(inlineCount + index);
    }

private:
    static constexpr std::size_t inlineCount = 64;
    std::uint64_t low_ = 0;
    // Indexes from inlineCount on; null while none of them is in the set.
    std::unique_ptr<std::vector<bool>> high_;
};

} // namespace platform::store
