#pragma once

#include "capture/queue/PasteboardContentsSortOrders.h"
#include "model/PasteboardContentsApp.h"
#include "model/PasteboardContentsList.h"
#include "platform/image/Image.h"
#include "platform/store/Predicate.h"
#include "platform/store/SortDescriptor.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class UserDefaults;
} // namespace platform

namespace platform::store {
class Context;
}

// One way of showing clippings in the queue window: which clippings belong to it (a fixed
// predicate per kind of list), how the user narrowed it (source application, content type,
// search text) and how it is sorted (two sort tags and a reverse flag, kept per list in the
// user defaults under "<displayListID>.sortTag1", ".sortTag2" and ".reverseSort").
//
//     auto all = POAllDisplayList::create();
//     all->changeApplication(nullptr, 0, "invoice");
//     queue->setFetchPredicate(all->fetchPredicate());
//     queue->setSortDescriptors(all->sortDescriptors());
//
// Subclasses: the "All", "Unstarred" and "My Shortcuts" lists below, a user list's
// (POFavoritesDisplayList) and the trash (POTrashDisplayList). Main thread only.
class PODisplayList : public std::enable_shared_from_this<PODisplayList> {
public:
    // The predicate of a presentation type (1 text ... 6 video, 255 other types). The
    // interface owns the classification of kinds into types and hands it over at start;
    // until then a content type filters nothing.
    using ContentTypePredicateFunction = std::function<platform::store::Predicate(std::int32_t)>;
    static void setContentTypePredicateFunction(ContentTypePredicateFunction function);

    virtual ~PODisplayList() = default;
    PODisplayList(const PODisplayList&) = delete;
    PODisplayList& operator=(const PODisplayList&) = delete;

    bool hidesList() const { return hidesList_; }
    void setHidesList(bool hides) { hidesList_ = hides; }
    // A presentation type; 0 is any.
    std::int32_t contentType() const { return contentType_; }
    void setContentType(std::int32_t type) { contentType_ = type; }
    virtual platform::Image icon() { return icon_; }
    virtual void setIcon(const platform::Image& icon) { icon_ = icon; }
    virtual std::string title() { return title_; }
    virtual void setTitle(const std::string& title) { title_ = title; }
    // The standard defaults when none were set.
    std::shared_ptr<platform::UserDefaults> defaults() const;
    void setDefaults(std::shared_ptr<platform::UserDefaults> defaults) {
        defaults_ = std::move(defaults);
    }
    // Null for any application.
    const std::shared_ptr<PasteboardContentsApp>& application() const { return application_; }
    void setApplication(std::shared_ptr<PasteboardContentsApp> application) {
        application_ = std::move(application);
    }
    // Empty for none.
    const std::string& searchString() const { return searchString_; }
    void setSearchString(std::string searchString) { searchString_ = std::move(searchString); }

    // MARK: What a kind of list decides

    virtual std::shared_ptr<PasteboardContentsList> list() { return nullptr; }
    virtual std::optional<platform::store::Predicate> fullListFetchPredicate() {
        return std::nullopt;
    }
    virtual std::string displayListID() { return {}; }
    virtual int defaultSortTag1() { return POSortTag::manual; }
    virtual int defaultSortTag2() { return POSortTag::undefined; }

    // MARK: Sorting (stored in the defaults)

    // "<displayListID>.<property>".
    std::string idForProperty(const std::string& property);
    // The stored tag, else the default; the default too when sort tags are disallowed or
    // the stored number is no sort tag.
    int sortTag1();
    void setSortTag1(int tag);
    int sortTag2();
    void setSortTag2(int tag);
    // NO when absent or when reversing is disallowed.
    bool reverseSort();
    void setReverseSort(bool reverse);
    // When set and answering YES, stored sort settings are ignored (one for every list).
    static void setDisallowsSortTags(std::function<bool()> block);
    static void setDisallowsReverseSort(std::function<bool()> block);

    // A new primary tag; the old one becomes the secondary when the new one needs a
    // secondary order and the old one can serve as such (else "New items on top").
    void setSortTag(int tag);
    bool hasSortTag(int tag);
    // The descriptors of sortTag1 then sortTag2; empty when sortTag1 gives none.
    std::vector<platform::store::SortDescriptor> sortDescriptors();
    // The keys whose changes can disturb the order.
    SortedKeyPaths contentsKeyPathsForSorting();
    bool newEntriesLikelyNearFront() { return !reverseSort(); }
    void removeFromUserDefaults();

    // MARK: Fetching

    // The list's own predicate, the application, the content type and the search text
    // (name or plain text containing it, ignoring case and diacritics, as plain text: '%'
    // and '_' match only themselves), all of them together.
    platform::store::Predicate fetchPredicate();
    // The clippings of the full list; nullopt when the count fails.
    std::optional<std::size_t> fullCountInMOC(platform::store::Context& context);

    // Sets those of the three that differ; whether anything changed.
    bool changeApplication(std::shared_ptr<PasteboardContentsApp> application,
                           std::int32_t contentType, const std::string& searchString);
    bool sameSearchStringAs(const std::string& searchString) const {
        return searchString_ == searchString;
    }

protected:
    PODisplayList() = default;

private:
    std::optional<int> storedSortTag(const std::string& property);

    bool hidesList_ = false;
    std::int32_t contentType_ = 0;
    platform::Image icon_;
    std::string title_;
    std::shared_ptr<platform::UserDefaults> defaults_;
    std::shared_ptr<PasteboardContentsApp> application_;
    std::string searchString_;
};

// Every live clipping.
class POAllDisplayList : public PODisplayList {
public:
    static constexpr const char* listID = "AllList";
    static std::shared_ptr<POAllDisplayList> create();
    std::optional<platform::store::Predicate> fullListFetchPredicate() override;
    std::string displayListID() override { return listID; }

private:
    POAllDisplayList();
};

// The live clippings in no user list.
class POUnstarredDisplayList : public PODisplayList {
public:
    static constexpr const char* listID = "UnstarredList";
    static std::shared_ptr<POUnstarredDisplayList> create();
    std::optional<platform::store::Predicate> fullListFetchPredicate() override;
    std::string displayListID() override { return listID; }

private:
    POUnstarredDisplayList();
};

// The live clippings with a keyboard shortcut.
class POShortcutsDisplayList : public PODisplayList {
public:
    static constexpr const char* listID = "MyShortcutsList";
    static std::shared_ptr<POShortcutsDisplayList> create();
    std::optional<platform::store::Predicate> fullListFetchPredicate() override;
    std::string displayListID() override { return listID; }

private:
    POShortcutsDisplayList();
};
