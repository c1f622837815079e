/*
 * Maps between group paths and member paths by walking the members in order and adding up their
 * section counts. Queries are answered by the member owning a section. Selections are gathered
 * from every member and converted to group paths. Commands go back to one member through
 * memberPath.
 */
#include "app/controls/IndexPathEntryViewGroup.h"

std::optional<std::pair<IndexPathEntryViewGroup::Member, std::size_t>>
IndexPathEntryViewGroup::memberAndSection(std::size_t groupSection) const {
    for (const Member& member : group_) {
        const std::size_t count = member->sectionCount();
        // With members of 2 and 3 sections, group section 4 is 4 − 2 = 2 of the second member, and
        // section 5 runs past both and gives nothing. A member with no sections is passed over.
        if (groupSection < count) return std::make_pair(member, groupSection);
        groupSection -= count;
    }
    return std::nullopt;
}

IndexPath IndexPathEntryViewGroup::groupIPFromMember(const IndexPathEntryView& member,
                                                     const IndexPath& memberIP) const {
    std::size_t before = 0;
    for (const Member& other : group_) {
        // Members are matched by address, not by value.
        if (other.get() == &member) break;
        before += other->sectionCount();
    }
    // IndexPath::entry takes the entry first, then the segment.
    return IndexPath::entry(memberIP.entry(), memberIP.segment() + before);
}

std::size_t IndexPathEntryViewGroup::sectionCount() const {
    std::size_t count = 0;
    for (const Member& member : group_)
        count += member->sectionCount();
    return count;
}

std::size_t IndexPathEntryViewGroup::entryCountInSection(std::size_t section) const {
    const auto found = memberAndSection(section);
    // 0 for a section past the end of the group.
    return found ? found->first->entryCountInSection(found->second) : 0;
}

std::optional<IndexPath> IndexPathEntryViewGroup::indexPathForSelectedEntry() const {
    for (const Member& member : group_)
        if (const std::optional<IndexPath> selected = member->indexPathForSelectedEntry())
            return groupIPFromMember(*member, *selected);
    return std::nullopt;
}

// In group paths, like the single selection: a member's own paths would name sections of
// other members.
std::vector<IndexPath> IndexPathEntryViewGroup::indexPathsForSelectedEntries() const {
    std::vector<IndexPath> all;
    for (const Member& member : group_)
        for (const IndexPath& path : member->indexPathsForSelectedEntries())
            all.push_back(groupIPFromMember(*member, path));
    return all;
}

std::optional<std::pair<IndexPathEntryViewGroup::Member, IndexPath>>
IndexPathEntryViewGroup::memberPath(const IndexPath& path) const {
    const auto found = memberAndSection(path.segment());
    if (!found) return std::nullopt;
    return std::make_pair(found->first, IndexPath::entry(path.entry(), found->second));
}

void IndexPathEntryViewGroup::deselectEntryAt(const IndexPath& path, bool animated) {
    if (const auto member = memberPath(path))
        member->first->deselectEntryAt(member->second, animated);
}

void IndexPathEntryViewGroup::scrollToEntryAt(const IndexPath& path, int position, bool animated) {
    if (const auto member = memberPath(path))
        member->first->scrollToEntryAt(member->second, position, animated);
}

void IndexPathEntryViewGroup::selectAndScrollToEntryAt(const IndexPath& path, int position,
                                                       bool animated) {
    // A path no member holds leaves the selection as it is.
    const auto member = memberPath(path);
    if (!member) return;
    // Every member's selection is cleared before the new one is made; the other order would clear
    // the new selection too. Each group path is sent back to its own member through
    // deselectEntryAt.
    for (const IndexPath& selected : indexPathsForSelectedEntries())
        deselectEntryAt(selected, animated);
    member->first->selectAndScrollToEntryAt(member->second, position, animated);
}
