// The array under a text's characters and runs, against std::vector as the model: values
// must survive every growth (from the heap into a mapping, and remapping past it), and
// edits whose values come from the array itself.

#include "platform/text/PageArray.h"

#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace platform {
namespace {

std::vector<std::uint32_t> contents(const PageArray<std::uint32_t>& array) {
    return {array.begin(), array.end()};
}

std::vector<std::uint32_t> counting(std::size_t count, std::uint32_t from = 0) {
    std::vector<std::uint32_t> values(count);
    std::iota(values.begin(), values.end(), from);
    return values;
}

TEST(PageArrayTest, KeepsEveryValueWhileGrowingFromTheHeapIntoMappedPages) {
    for (const bool preferHuge : {false, true}) {
        SCOPED_TRACE(preferHuge ? "huge pages from the start" : "huge pages past 2 MB");
        PageArray<std::uint32_t> array;
        if (preferHuge) array.preferHugePages();
        // 6 MB: heap, a mapping, and remaps past its first huge pages.
        const std::size_t count = (std::size_t(6) << 20) / sizeof(std::uint32_t);
        bool wasOnHeap = false;
        for (std::uint32_t i = 0; i < count; ++i) {
            array.push_back(i * 2654435761u);
            wasOnHeap = wasOnHeap || !array.isMapped();
        }
        EXPECT_TRUE(wasOnHeap);
        EXPECT_TRUE(array.isMapped());
        ASSERT_EQ(array.size(), count);
        for (std::uint32_t i = 0; i < count; ++i)
            ASSERT_EQ(array[i], i * 2654435761u) << "at " << i;
    }
}

TEST(PageArrayTest, AppendsInPiecesAcrossTheMappingThreshold) {
    PageArray<std::uint32_t> array;
    std::vector<std::uint32_t> model;
    // The large piece maps more than 2 MB at once; the pieces after it grow that mapping.
    for (std::size_t piece :
         {std::size_t(3), std::size_t(5000), std::size_t(800000), std::size_t(1),
          std::size_t(300000), std::size_t(7), std::size_t(900000)}) {
        const auto values = counting(piece, std::uint32_t(model.size()));
        array.append(values.data(), values.size());
        model.insert(model.end(), values.begin(), values.end());
        ASSERT_EQ(contents(array), model);
    }
    EXPECT_TRUE(array.isMapped());
}

// Edits at the front, middle and end, growing, shrinking and keeping the size, on a small
// array and on a mapped one.
TEST(PageArrayTest, ReplacesLikeAVector) {
    struct Case {
        const char* name;
        double at;          // where, as a share of the size
        std::size_t remove; // how many values go
        std::size_t insert; // how many come
    };
    const Case cases[] = {
        {"insert at the front", 0, 0, 3},    {"insert in the middle", 0.5, 0, 100},
        {"insert at the end", 1, 0, 1},      {"erase at the front", 0, 2, 0},
        {"erase in the middle", 0.5, 50, 0}, {"replace, same size", 0.3, 4, 4},
        {"replace, longer", 0.3, 4, 40000},  {"replace, shorter", 0.3, 400, 1},
    };
    for (const std::size_t size : {std::size_t(1000), std::size_t(100000)}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " of " + std::to_string(size));
            const auto initial = counting(size);
            PageArray<std::uint32_t> array(initial.data(), initial.size());
            std::vector<std::uint32_t> model = initial;
            const auto position = std::size_t(c.at * double(size - c.remove));
            const auto values = counting(c.insert, 1u << 30);
            array.replace(position, c.remove, values.data(), values.size());
            model.erase(model.begin() + std::ptrdiff_t(position),
                        model.begin() + std::ptrdiff_t(position + c.remove));
            model.insert(model.begin() + std::ptrdiff_t(position), values.begin(), values.end());
            EXPECT_EQ(contents(array), model);
        }
    }
}

// Values taken from the array itself stay as they were before the edit moved them.
TEST(PageArrayTest, EditsWithItsOwnValues) {
    for (const std::size_t size : {std::size_t(100), std::size_t(50000)}) {
        SCOPED_TRACE(size);
        const auto initial = counting(size);
        const auto model = [&](std::size_t position, std::size_t remove, std::size_t from,
                               std::size_t count) {
            std::vector<std::uint32_t> result = initial;
            const std::vector<std::uint32_t> values(initial.begin() + std::ptrdiff_t(from),
                                                    initial.begin() + std::ptrdiff_t(from + count));
            result.erase(result.begin() + std::ptrdiff_t(position),
                         result.begin() + std::ptrdiff_t(position + remove));
            result.insert(result.begin() + std::ptrdiff_t(position), values.begin(), values.end());
            return result;
        };
        const std::size_t edits[][4] = {
            {0, 0, size / 2, size / 2},        // the back half copied to the front
            {size / 2, 0, 0, size / 2},        // the front half into the middle
            {10, 5, 0, 5},                     // same size, overlapping
            {size, 0, 0, size},                // the array appended to itself
            {1, size - 1, size / 2, size / 4}, // shrinking to a piece of itself
        };
        for (const auto& edit : edits) {
            PageArray<std::uint32_t> array(initial.data(), initial.size());
            array.replace(edit[0], edit[1], array.data() + edit[2], edit[3]);
            auto expected = model(edit[0], edit[1], edit[2], edit[3]);
            // And the array made anew grows on as any other (past its first mapping).
            for (std::uint32_t i = 0; i < 600000; ++i) {
                array.push_back(i);
                expected.push_back(i);
            }
            EXPECT_EQ(contents(array), expected)
                << "at " << edit[0] << " removing " << edit[1] << ", values from " << edit[2];
        }
        PageArray<std::uint32_t> pushed(initial.data(), initial.size());
        pushed.push_back(pushed[0]); // may reallocate: the value must be read first
        pushed.insert(pushed.begin(), pushed.back());
        EXPECT_EQ(pushed.size(), size + 2);
        EXPECT_EQ(pushed[0], 0u);
        EXPECT_EQ(pushed.back(), 0u);
        PageArray<std::uint32_t> assigned(initial.data(), initial.size());
        assigned.assign(assigned.data() + 1, size - 1);
        EXPECT_EQ(contents(assigned), counting(size - 1, 1));
    }
}

TEST(PageArrayTest, CopiesAreIndependentAndMovesLeaveNothingBehind) {
    const auto values = counting(200000);
    PageArray<std::uint32_t> original(values.data(), values.size());
    PageArray<std::uint32_t> copy = original;
    copy[0] = 7;
    EXPECT_EQ(original[0], 0u);
    EXPECT_EQ(copy, [&] {
        PageArray<std::uint32_t> expected(values.data(), values.size());
        expected[0] = 7;
        return expected;
    }());

    PageArray<std::uint32_t> moved = std::move(original);
    EXPECT_TRUE(original.empty()); // NOLINT(bugprone-use-after-move): moves leave it empty
    EXPECT_EQ(contents(moved), values);
    copy = std::move(moved);
    EXPECT_EQ(contents(copy), values);
    const PageArray<std::uint32_t>& same = copy;
    copy = same; // an array assigned to itself keeps its values
    EXPECT_EQ(contents(copy), values);
    copy.erase(copy.begin() + 1, copy.end());
    EXPECT_EQ(contents(copy), std::vector<std::uint32_t>{0});
}

std::size_t roundedUp(std::size_t bytes, std::size_t page) {
    return (bytes + page - 1) / page * page;
}

// Appended one value at a time, an array doubles on the heap, moves to a mapping of whole
// huge pages once it would take pages::mappedFrom bytes, then doubles the mapping; all along
// it backs no more than a quarter (or 64 KB) ahead of what it holds.
TEST(PageArrayTest, GrowsInDoublingStepsAndBacksLittleAhead) {
    PageArray<std::uint32_t> array;
    std::vector<std::size_t> steps;
    const std::size_t count = (std::size_t(9) << 20) / sizeof(std::uint32_t);
    for (std::uint32_t i = 0; i < count; ++i) {
        array.push_back(i);
        if (steps.empty() || steps.back() != array.capacity()) steps.push_back(array.capacity());
        const std::size_t held = array.size() * sizeof(std::uint32_t);
        const std::size_t page = held >= pages::hugePage ? pages::hugePage : 4096;
        const std::size_t bound = array.isMapped()
                                      ? roundedUp(std::max(held / 4 * 5, held + (64 << 10)), page)
                                      : std::max<std::size_t>(2 * held, 32);
        if (array.backedBytes() > bound)
            FAIL() << "holding " << held << " bytes, backs " << array.backedBytes();
    }
    std::vector<std::size_t> expected;
    for (std::size_t capacity = 8; capacity * sizeof(std::uint32_t) < pages::mappedFrom;
         capacity *= 2)
        expected.push_back(capacity);
    for (std::size_t capacity = pages::hugePage / sizeof(std::uint32_t); expected.back() < count;
         capacity *= 2)
        expected.push_back(capacity);
    EXPECT_EQ(steps, expected);
}

// An owner that learnt how large an array will grow moves it into a mapping of that size,
// in huge pages or back to small ones; its values stay, and it grows no more up to there.
TEST(PageArrayTest, RemapsForAnExpectedSize) {
    for (const std::size_t size : {std::size_t(100), std::size_t(100000)}) {
        for (const bool huge : {true, false}) {
            SCOPED_TRACE(std::to_string(size) + (huge ? " into huge pages" : " into small pages"));
            const auto initial = counting(size);
            PageArray<std::uint32_t> array(initial.data(), initial.size());
            array.remapFor(3 * size, huge);
            EXPECT_EQ(contents(array), initial);
            EXPECT_TRUE(array.isMapped());
            EXPECT_EQ(array.prefersHugePages(), huge);
            EXPECT_EQ(array.backedBytes(),
                      huge ? pages::hugePage : roundedUp(size * sizeof(std::uint32_t), 4096));
            const std::size_t capacity = array.capacity();
            EXPECT_GE(capacity, 3 * size);
            const auto more = counting(2 * size, std::uint32_t(size));
            array.append(more.data(), more.size());
            EXPECT_EQ(array.capacity(), capacity);

            // And back: a smaller expectation never drops values.
            array.remapFor(0, !huge);
            EXPECT_EQ(contents(array), counting(3 * size));
            EXPECT_EQ(array.prefersHugePages(), !huge);
        }
    }
}

// Two arrays in one mapping: each keeps its values, grows out of its part without touching
// the other's, and the mapping lasts as long as either holds its part.
TEST(PageArrayTest, TwoArraysShareOneMapping) {
    for (const bool firstLeaves : {true, false}) {
        SCOPED_TRACE(firstLeaves ? "the first grows out" : "the second grows out");
        const auto wide = counting(30000);
        const std::vector<std::uint16_t> narrow(50000, std::uint16_t(7));
        PageArray<std::uint32_t> first(wide.data(), wide.size());
        PageArray<std::uint16_t> second(narrow.data(), narrow.size());
        first.mapWith(40000, second, 60000);
        EXPECT_TRUE(first.isShared());
        EXPECT_TRUE(second.isShared());
        EXPECT_GE(first.capacity(), 40000u);
        EXPECT_GE(second.capacity(), 60000u);
        EXPECT_EQ(first.backedBytes() + second.backedBytes(), pages::hugePage);
        EXPECT_EQ(contents(first), wide);
        EXPECT_TRUE(std::equal(second.begin(), second.end(), narrow.begin(), narrow.end()));

        // Filling its part, then going past it.
        auto wideModel = wide;
        std::vector<std::uint16_t> narrowModel = narrow;
        if (firstLeaves) {
            while (first.isShared()) {
                first.push_back(std::uint32_t(first.size()));
                wideModel.push_back(std::uint32_t(wideModel.size()));
            }
            EXPECT_FALSE(first.isShared());
            second.push_back(9);
            narrowModel.push_back(9);
        } else {
            while (second.isShared()) {
                second.push_back(3);
                narrowModel.push_back(3);
            }
            EXPECT_FALSE(second.isShared());
            first.push_back(9);
            wideModel.push_back(9);
        }
        EXPECT_EQ(contents(first), wideModel);
        EXPECT_TRUE(
            std::equal(second.begin(), second.end(), narrowModel.begin(), narrowModel.end()));

        // A copy has a block of its own; a move takes the part along.
        PageArray<std::uint16_t> copy = second;
        EXPECT_FALSE(copy.isShared());
        PageArray<std::uint32_t> moved = std::move(first);
        PageArray<std::uint16_t> movedSecond = std::move(second);
        moved = {}; // one holder gone; the other's values stay
        EXPECT_TRUE(std::equal(movedSecond.begin(), movedSecond.end(), narrowModel.begin(),
                               narrowModel.end()));
        EXPECT_TRUE(copy == movedSecond);
    }
}

} // namespace
} // namespace platform
