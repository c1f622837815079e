// Not used by the program yet: the shortcut rows of the settings and the clipping preview, which
// step through entries.
#pragma once

#include "app/controls/IndexPathEntryView.h"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

// Several entry views as one, their sections numbered one after another: with members of 2
// and 3 sections, group section 3 is section 1 of the second member. One selection spans
// them: selecting an entry in one member first deselects the group's selection.
//
//     auto group = std::make_shared<IndexPathEntryViewGroup>();
//     group->setGroup({favoritesView, queueView});
//     IndexPathEntryViewer::createFor(group)->selectNextOrFirstEntry();
class IndexPathEntryViewGroup final : public IndexPathEntryView {
public:
    using Member = std::shared_ptr<IndexPathEntryView>;

    const std::vector<Member>& group() const { return group_; }
    void setGroup(std::vector<Member> members) { group_ = std::move(members); }

    // The member holding the group section, with the section inside it; nothing past the end.
    std::optional<std::pair<Member, std::size_t>> memberAndSection(std::size_t groupSection) const;
    // The member's path as a path of the group.
    IndexPath groupIPFromMember(const IndexPathEntryView& member, const IndexPath& memberIP) const;

    std::size_t sectionCount() const override;
    std::size_t entryCountInSection(std::size_t section) const override;
    // The first member's selection that has one.
    std::optional<IndexPath> indexPathForSelectedEntry() const override;
    // Every member's selection, in member order.
    std::vector<IndexPath> indexPathsForSelectedEntries() const override;
    void deselectEntryAt(const IndexPath& path, bool animated) override;
    void scrollToEntryAt(const IndexPath& path, int position, bool animated) override;
    void selectAndScrollToEntryAt(const IndexPath& path, int position, bool animated) override;

private:
    // The member and its own path for a group path; nothing when no member has the section.
    std::optional<std::pair<Member, IndexPath>> memberPath(const IndexPath& path) const;

    std::vector<Member> group_;
};
