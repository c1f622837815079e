/*
 * Tests IndexPath, a list of indexes whose two-level form holds a segment and then an entry,
 * together with IndexPather. IndexPather walks the entries of an IndexPathing source using only
 * its section count and per-section entry counts, and steps over empty sections. Sections provides
 * those counts from a vector, and PrintTo lets failure messages show paths as lists of indexes.
 */
#include "foundation/observing/IndexPath.h"

#include "foundation/observing/IndexPather.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Readable paths in failure messages.
void PrintTo(const IndexPath& path, std::ostream* out) {
    *out << "(";
    for (std::size_t i = 0; i < path.length(); ++i)
        *out << (i ? ", " : "") << path.indexAtPosition(i);
    *out << ")";
}

namespace {

using platform::NotFound;
using Path = std::optional<IndexPath>;

// (entry, segment), in the order the two-level maker takes them.
Path at(std::size_t entry, std::size_t segment) {
    // at(1, 0) is entry 1 of segment 0, the same argument order as IndexPath::entry.
    return IndexPath::entry(entry, segment);
}

// A one-level path has no entry, and an empty path has no last index; both report NotFound. Paths
// compare index by index, and a prefix sorts before a longer path.
TEST(IndexPath, TwoLevelPathsHoldSegmentThenEntry) {
    const IndexPath path = IndexPath::entry(3, 1);
    EXPECT_EQ(path, (IndexPath{1, 3}));
    EXPECT_EQ(path.segment(), 1u);
    EXPECT_EQ(path.entry(), 3u);
    EXPECT_EQ(path.lastIndex(), 3u);
    EXPECT_EQ(IndexPath{4}.entry(), NotFound);
    EXPECT_EQ(IndexPath().lastIndex(), NotFound);
    EXPECT_LT((IndexPath{0, 9}), (IndexPath{1, 0}));
    EXPECT_LT((IndexPath{1}), (IndexPath{1, 0}));
}

// Previous lowers the last index and fails at 0. Next raises it only while the result stays below
// the limit, so (1,3) with limit 4 has no next. A path already past the limit, (1,7), still has a
// previous (1,6).
TEST(IndexPath, StepsToTheNeighbouringLastIndex) {
    const struct {
        IndexPath path;
        std::size_t limit;
        Path previous, next;
    } cases[] = {
        {{0, 0}, 4, std::nullopt, IndexPath{0, 1}},
        {{1, 2}, 4, IndexPath{1, 1}, IndexPath{1, 3}},
        {{1, 3}, 4, IndexPath{1, 2}, std::nullopt},
        {{1, 7}, 4, IndexPath{1, 6}, std::nullopt},
        {{5}, 1, IndexPath{4}, std::nullopt},
        // A limit of 0 leaves no index to step to.
        {{0, 0}, 0, std::nullopt, std::nullopt},
        {{0, NotFound}, NotFound, IndexPath{0, NotFound - 1}, std::nullopt},
        {{}, 4, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.path.indexPathForPreviousIndex(), c.previous) << testing::PrintToString(c.path);
        EXPECT_EQ(c.path.indexPathForNextIndexBelowLimit(c.limit), c.next)
            << testing::PrintToString(c.path) << " below " << c.limit;
    }
}

// Reports sections and their entry counts from a fixed vector.
class Sections : public IndexPathing {
public:
    explicit Sections(std::vector<std::size_t> counts) : counts_(std::move(counts)) {}
    std::size_t sectionCount() const override { return counts_.size(); }
    std::size_t entryCountInSection(std::size_t section) const override {
        // Asking for a section that doesn't exist is a fault of the pather.
        EXPECT_LT(section, counts_.size());
        // Returns 0 after the failed check so that the walk can go on and report its own result.
        return section < counts_.size() ? counts_[section] : 0;
    }

private:
    std::vector<std::size_t> counts_;
};

std::shared_ptr<IndexPather> patherOver(std::vector<std::size_t> counts) {
    return IndexPather::createFor(std::make_shared<Sections>(std::move(counts)));
}

// With counts (2, 0, 3), a path with no entry in its section, such as (5,0) or empty section 1,
// steps before to the last entry of section 0 and after to the first entry of section 2. A section
// past the end, 3, gives nothing either way.
TEST(IndexPather, StepsOverEmptySections) {
    // Counts (2, 0, 3): entries (0,0) (1,0) then (0,2) (1,2) (2,2).
    const auto pather = patherOver({2, 0, 3});
    const struct {
        Path from;
        Path before, after;
        bool has;
    } cases[] = {
        {at(0, 0), std::nullopt, at(1, 0), true},
        {at(1, 0), at(0, 0), at(0, 2), true},
        {at(0, 2), at(1, 0), at(1, 2), true},
        {at(2, 2), at(1, 2), std::nullopt, true},
        // Beyond the end of a section: before steps to its last entry.
        {at(5, 0), at(1, 0), at(0, 2), false},
        {at(0, 1), at(1, 0), at(0, 2), false},
        {at(0, 3), std::nullopt, std::nullopt, false},
        // A one-level path has no entry: before takes the last one of its section.
        {IndexPath{2}, at(2, 2), std::nullopt, false},
    };
    for (const auto& c : cases) {
        const std::string label = testing::PrintToString(*c.from);
        EXPECT_EQ(pather->indexPathForEntryBefore(*c.from), c.before) << label;
        EXPECT_EQ(pather->indexPathForEntryAfter(*c.from), c.after) << label;
        EXPECT_EQ(pather->hasEntryAt(*c.from), c.has) << label;
    }

    EXPECT_EQ(pather->indexPathForFirstEntry(), at(0, 0));
    EXPECT_EQ(pather->indexPathForLastEntry(), at(2, 2));
    // Section 1 is empty, so the entry before section 2 is the last one of section 0. A section
    // past the end, 9, gives the last entry overall, and NotFound as the section gives the first
    // entry.
    EXPECT_EQ(pather->indexPathForEntryBeforeSection(2), at(1, 0));
    EXPECT_EQ(pather->indexPathForEntryBeforeSection(0), std::nullopt);
    EXPECT_EQ(pather->indexPathForEntryBeforeSection(9), at(2, 2));
    EXPECT_EQ(pather->indexPathForEntryAfterSection(0), at(0, 2));
    EXPECT_EQ(pather->indexPathForEntryAfterSection(NotFound), at(0, 0));
    EXPECT_EQ(pather->indexPathForEntryAfterSection(2), std::nullopt);

    EXPECT_EQ(pather->indexPathForEntryBefore(*at(5, 0)), at(1, 0));
    // With a single section of three entries, the entry before (5,0) is its last entry, (2,0).
    EXPECT_EQ(patherOver({3})->indexPathForEntryBefore(*at(5, 0)), at(2, 0));
}

// Takes the given entry if it exists, otherwise the next one, otherwise the previous one. (4,0)
// moves forward to (0,2), (7,2) has nothing after it so it falls back to (2,2), and section 5
// gives none.
TEST(IndexPather, EntryAtOrAfterOrBefore) {
    const auto pather = patherOver({2, 0, 3});
    const struct {
        Path from, found;
    } cases[] = {
        {at(1, 0), at(1, 0)}, {at(4, 0), at(0, 2)},     {at(0, 1), at(0, 2)},
        {at(7, 2), at(2, 2)}, {at(0, 5), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pather->indexPathForEntryAtOrAfterOrBefore(*c.from), c.found)
            << testing::PrintToString(*c.from);
    }
}

TEST(IndexPather, EmptyListHasNoEntries) {
    // No sections and only empty sections behave alike: no first, last, neighbouring or nearest
    // entry.
    for (const auto& counts : {std::vector<std::size_t>{}, std::vector<std::size_t>{0, 0, 0}}) {
        const auto pather = patherOver(counts);
        EXPECT_EQ(pather->indexPathForFirstEntry(), std::nullopt);
        EXPECT_EQ(pather->indexPathForLastEntry(), std::nullopt);
        EXPECT_EQ(pather->indexPathForEntryBefore(*at(0, 1)), std::nullopt);
        EXPECT_EQ(pather->indexPathForEntryAfter(*at(0, 1)), std::nullopt);
        EXPECT_EQ(pather->indexPathForEntryAtOrAfterOrBefore(*at(0, 0)), std::nullopt);
    }
}

// Offsets count entries across sections and skip the empty one. From (1,0), +1 reaches (0,2), +3
// reaches (2,2), and +4 runs past the five entries. The extreme offsets give none, as does a start
// that is not an entry.
TEST(IndexPather, EntryAtOffsetCountsAcrossSections) {
    const auto pather = patherOver({2, 0, 3});
    const struct {
        std::ptrdiff_t offset;
        Path from, found;
    } cases[] = {
        {3, at(1, 0), at(2, 2)},
        {4, at(1, 0), std::nullopt},
        {1, at(1, 0), at(0, 2)},
        {0, at(1, 2), at(1, 2)},
        {-2, at(0, 2), at(0, 0)},
        {-3, at(0, 2), std::nullopt},
        {-1, at(2, 2), at(1, 2)},
        {-4, at(2, 2), at(0, 0)},
        {PTRDIFF_MIN, at(2, 2), std::nullopt},
        {PTRDIFF_MAX, at(0, 0), std::nullopt},
        // No entry at the start: nothing to count from.
        {1, at(0, 1), std::nullopt},
        {-1, at(3, 2), std::nullopt},
        {1, at(0, 3), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pather->indexPathForEntryAtOffset(c.offset, *c.from), c.found)
            << c.offset << " from " << testing::PrintToString(*c.from);
    }
}

} // namespace
