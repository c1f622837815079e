// Not used by the program yet: the shortcut rows of the settings and the clipping preview, which
// step through entries.
#pragma once

#include "app/controls/IndexPathEntryView.h"

#include <memory>
#include <optional>

class IndexPather;

// The "next" and "previous" keyboard commands of an entry view: select the entry after
// (before) the selected one, else the first (last), and scroll to it.
//
//     auto viewer = IndexPathEntryViewer::createFor(group);
//     viewer->selectNextOrFirstEntry();   // the path selected, or nothing in an empty view
class IndexPathEntryViewer {
public:
    static std::shared_ptr<IndexPathEntryViewer>
    createFor(std::shared_ptr<IndexPathEntryView> view);

    const std::shared_ptr<IndexPathEntryView>& object() const { return object_; }

    std::optional<IndexPath> selectNextOrFirstEntry();
    std::optional<IndexPath> selectPreviousOrLastEntry();

private:
    explicit IndexPathEntryViewer(std::shared_ptr<IndexPathEntryView> view);
    std::optional<IndexPath> select(std::optional<IndexPath> path);

    std::shared_ptr<IndexPathEntryView> object_;
    std::shared_ptr<IndexPather> pather_;
};
