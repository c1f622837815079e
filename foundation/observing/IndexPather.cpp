/*
 * Answers navigation questions about a sectioned list by asking the IndexPathing object for its
 * section and entry counts on every call, so nothing is cached. Stepping before or after moves
 * within a section and falls back to the section scans, which skip empty sections. The first and
 * last entries reuse those scans from the list's two ends, and the offset walk adds up section
 * counts across sections.
 */
#include "foundation/observing/IndexPather.h"

#include "platform/base/IndexSet.h"

#include <algorithm>
#include <utility>

std::shared_ptr<IndexPather> IndexPather::createFor(std::shared_ptr<const IndexPathing> object) {
    return std::shared_ptr<IndexPather>(new IndexPather(std::move(object)));
}

IndexPather::IndexPather(std::shared_ptr<const IndexPathing> object) : object_(std::move(object)) {}

bool IndexPather::hasEntryAt(const IndexPath& path) const {
    const std::size_t segment = path.segment();
    return segment < object_->sectionCount() &&
           path.entry() < object_->entryCountInSection(segment);
}

std::optional<IndexPath> IndexPather::indexPathForEntryBefore(const IndexPath& path) const {
    const std::size_t segment = path.segment();
    if (segment >= object_->sectionCount()) return std::nullopt;
    const std::size_t count = object_->entryCountInSection(segment);
    const std::size_t entry = path.entry();
    // A path whose entry lies past its section lands on the section's last entry: a count of 3 and
    // an entry of 7 give entry 2.
    if (entry == 0 || count == 0) return indexPathForEntryBeforeSection(segment);
    return IndexPath::entry(std::min(entry - 1, count - 1), segment);
}

std::optional<IndexPath> IndexPather::indexPathForEntryAfter(const IndexPath& path) const {
    const std::size_t segment = path.segment();
    if (segment >= object_->sectionCount()) return std::nullopt;
    const std::size_t count = object_->entryCountInSection(segment);
    const std::size_t entry = path.entry();
    // entry + 1 >= count, without wrapping around for an entry of NotFound.
    if (count == 0 || entry >= count - 1) return indexPathForEntryAfterSection(segment);
    return IndexPath::entry(entry + 1, segment);
}

std::optional<IndexPath> IndexPather::indexPathForEntryBeforeSection(std::size_t section) const {
    // Sections past the end of the list don't exist to be asked about.
    for (std::size_t below = std::min(section, object_->sectionCount()); below-- > 0;) {
        // Visits sections from one below the start down to 0; with counts (2, 0, 0) and a start of
        // 3, the answer is entry 1 of section 0.
        if (const std::size_t count = object_->entryCountInSection(below))
            return IndexPath::entry(count - 1, below);
    }
    return std::nullopt;
}

std::optional<IndexPath> IndexPather::indexPathForEntryAfterSection(std::size_t section) const {
    const std::size_t sectionCount = object_->sectionCount();
    // NotFound is tested for so that the scan begins at section 0 instead of computing section +
    // 1.
    for (std::size_t above = section == platform::NotFound ? 0 : section + 1; above < sectionCount;
         ++above) {
        if (object_->entryCountInSection(above) > 0) return IndexPath::entry(0, above);
    }
    return std::nullopt;
}

std::optional<IndexPath>
IndexPather::indexPathForEntryAtOrAfterOrBefore(const IndexPath& path) const {
    // The exact entry wins, then the following one, so a path past the end of its section moves
    // forward before it moves back.
    if (hasEntryAt(path)) return path;
    if (auto after = indexPathForEntryAfter(path)) return after;
    return indexPathForEntryBefore(path);
}

std::optional<IndexPath> IndexPather::indexPathForFirstEntry() const {
    return indexPathForEntryAfterSection(platform::NotFound);
}

std::optional<IndexPath> IndexPather::indexPathForLastEntry() const {
    return indexPathForEntryBeforeSection(object_->sectionCount());
}

std::optional<IndexPath>
IndexPather::indexPathForEntryAtOffset(std::ptrdiff_t offset, const IndexPath& fromEntryAt) const {
    if (!hasEntryAt(fromEntryAt)) return std::nullopt;
    const std::size_t entry = fromEntryAt.entry();
    const std::size_t segment = fromEntryAt.segment();

    if (offset < 0) {
        // Counted up through the earlier sections until it is no longer before their start.
        auto target = static_cast<std::ptrdiff_t>(entry) + offset;
        if (target >= 0) return IndexPath::entry(static_cast<std::size_t>(target), segment);
        for (std::size_t section = segment; section-- > 0;) {
            const std::size_t count = object_->entryCountInSection(section);
            // From entry 1 of section 2 with offset -3 and counts (5, 0, …): the target is -2,
            // section 1 adds nothing and is skipped, and section 0 raises it to 3, so the answer
            // is entry 3 of section 0.
            target += static_cast<std::ptrdiff_t>(count);
            if (count > 0 && target >= 0)
                return IndexPath::entry(static_cast<std::size_t>(target), section);
        }
        return std::nullopt;
    }

    // Counted down through the later sections until it falls within one.
    std::size_t target = entry + static_cast<std::size_t>(offset);
    const std::size_t sectionCount = object_->sectionCount();
    for (std::size_t section = segment; section < sectionCount; ++section) {
        const std::size_t count = object_->entryCountInSection(section);
        // Empty sections leave the target unchanged; from entry 3 of section 0 with offset 4 and
        // counts (5, 0, 3), the target of 7 becomes 2 after section 0 and lands on entry 2 of
        // section 2.
        if (target < count) return IndexPath::entry(target, section);
        target -= count;
    }
    return std::nullopt;
}
