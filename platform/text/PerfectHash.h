#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

// A fixed table of names (RTF control words, HTML element names) found with one hash of the
// name and one comparison: the readers look one up at every control word or tag.
//
// The table is made when the program is compiled, by hash and displace: a name's hash picks
// a bucket, and each bucket keeps the displacement that sends its names to slots no other
// name takes. A name that isn't in the table lands on some name's slot and fails the
// comparison.
//
//     constexpr auto numbers = makePerfectHashTable(
//         std::to_array<NamedValue<int>>({{"one", 1}, {"two", 2}}));
//     const int* two = numbers.find("two");
template <class Value> struct NamedValue {
    std::string_view name;
    Value value;
};

template <class Value, std::size_t Count> class PerfectHashTable {
public:
    using Entry = NamedValue<Value>;

    consteval explicit PerfectHashTable(const std::array<Entry, Count>& entries)
        : entries_(entries) {
        std::array<std::uint64_t, Count> hashes{};
        std::array<std::size_t, bucketCount> sizes{};
        std::size_t largest = 0;
        for (std::size_t i = 0; i < Count; ++i) {
            hashes[i] = hash(entries[i].name);
            for (std::size_t j = 0; j < i; ++j)
                if (hashes[j] == hashes[i]) fail("two names with one hash (or one name twice)");
            const std::size_t size = ++sizes[bucketOf(hashes[i])];
            largest = size > largest ? size : largest;
        }
        std::array<bool, slotCount> taken{};
        std::array<bool, Count> placed{};
        // The fullest buckets first, while most slots are free.
        for (std::size_t size = largest; size > 0; --size) {
            for (std::size_t bucket = 0; bucket < bucketCount; ++bucket) {
                if (sizes[bucket] != size) continue;
                for (std::uint32_t displacement = 0;; ++displacement) {
                    if (displacement == 1u << 20) fail("no displacement places a bucket");
                    std::array<bool, slotCount> trial = taken;
                    bool fits = true;
                    for (std::size_t i = 0; i < Count && fits; ++i) {
                        if (bucketOf(hashes[i]) != bucket) continue;
                        const std::size_t slot = slotOf(hashes[i], displacement);
                        fits = !trial[slot];
                        trial[slot] = true;
                    }
                    if (!fits) continue;
                    taken = trial;
                    displacements_[bucket] = displacement;
                    for (std::size_t i = 0; i < Count; ++i) {
                        if (bucketOf(hashes[i]) != bucket) continue;
                        slots_[slotOf(hashes[i], displacement)] = static_cast<std::uint16_t>(i);
                        placed[i] = true;
                    }
                    break;
                }
            }
        }
        for (const bool done : placed)
            if (!done) fail("a name was not placed");
    }

    // The value of `name`, or null when the table doesn't hold it.
    constexpr const Value* find(std::string_view name) const {
        const std::uint64_t h = hash(name);
        const Entry& entry = entries_[slots_[slotOf(h, displacements_[bucketOf(h)])]];
        // Names are a few letters: compared here rather than by a call to memcmp.
        if (entry.name.size() != name.size()) return nullptr;
        for (std::size_t i = 0; i < name.size(); ++i)
            if (entry.name[i] != name[i]) return nullptr;
        return &entry.value;
    }

    // FNV-1a over the name's bytes, 64 bits.
    static constexpr std::uint64_t hash(std::string_view name) {
        std::uint64_t h = 14695981039346656037u;
        for (const char c : name)
            h = (h ^ static_cast<unsigned char>(c)) * 1099511628211u;
        return h;
    }

private:
    static_assert(Count > 0 && Count < 65535);
    // A slot per name and as many again free, in a power of two; a bucket per two names.
    static constexpr std::size_t slotCount = [] {
        std::size_t count = 1;
        while (count < 2 * Count)
            count *= 2;
        return count;
    }();
    static constexpr std::size_t bucketCount = slotCount / 4;

    static constexpr std::size_t bucketOf(std::uint64_t h) { return (h >> 40) % bucketCount; }
    static constexpr std::size_t slotOf(std::uint64_t h, std::uint32_t displacement) {
        const std::uint64_t mixed =
            (h ^ (std::uint64_t(displacement) * 0x9E3779B97F4A7C15u)) * 0xD6E8FEB86659FD93u;
        return static_cast<std::size_t>(mixed >> 32) % slotCount;
    }
    // Called only while compiling, where it stops the compilation with `why`.
    static void fail(const char* why) { (void)why; }

    std::array<Entry, Count> entries_;
    std::array<std::uint16_t, slotCount> slots_{};
    std::array<std::uint32_t, bucketCount> displacements_{};
};

template <class Value, std::size_t Count>
consteval PerfectHashTable<Value, Count>
makePerfectHashTable(const std::array<NamedValue<Value>, Count>& entries) {
    return PerfectHashTable<Value, Count>(entries);
}

} // namespace platform
