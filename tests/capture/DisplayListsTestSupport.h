/*
 * Extends the queue store fixture so display-list tests can make clippings with a list, shortcut,
 * application, kinds and trash state, and then fetch them by predicate. SetUp installs this
 * fixture's in-memory defaults as the standard ones after the base setup, and TearDown clears them
 * before the base teardown. A test starts a Clipping with named(...), chains its setters, and
 * passes it to make. make inserts the clipping through the base make and then sets the remaining
 * fields. fetchedNames runs a predicate on the same context and returns the sorted names.
 */
#pragma once

// A clipping store for the display lists' tests: settings in memory, and clippings made
// with the values a display list looks at.

#include "capture/display_lists/PODisplayList.h"
#include "model/PasteboardContentsItemsWrapper.h"
#include "platform/base/ErrorInfo.h"
#include "platform/base/UserDefaults.h"
#include "tests/capture/QueueTestSupport.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class DisplayListsTest : public QueueStoreTest {
protected:
    void SetUp() override {
        QueueStoreTest::SetUp();
        platform::UserDefaults::setStandard(defaults);
    }
    void TearDown() override {
        // Cleared so that no later test reads standard defaults that point at this test's
        // in-memory instance.
        platform::UserDefaults::setStandard(nullptr);
        QueueStoreTest::TearDown();
    }

    // What a clipping is made with: make(named("memo").text("call").list(work)).
    struct Clipping {
        std::string name_;
        std::optional<std::string> text_;
        // Every made clipping passes this to setKinds, so a clipping without a kinds(...) call
        // still gets 1.
        std::uint64_t kinds_ = 1;
        bool trashed_ = false;
        std::shared_ptr<PasteboardContentsList> list_;
        std::optional<std::string> shortcut_;
        std::shared_ptr<PasteboardContentsApp> application_;

        // Each setter assigns and then yields *this through the comma operator, so calls chain as
        // in named("memo").text("call").
        Clipping& text(std::optional<std::string> text) { return text_ = std::move(text), *this; }
        Clipping& kinds(std::uint64_t kinds) { return kinds_ = kinds, *this; }
        Clipping& trashed() { return trashed_ = true, *this; }
        Clipping& list(std::shared_ptr<PasteboardContentsList> list) {
            return list_ = std::move(list), *this;
        }
        Clipping& shortcut(std::string shortcut) { return shortcut_ = std::move(shortcut), *this; }
        Clipping& application(std::shared_ptr<PasteboardContentsApp> application) {
            return application_ = std::move(application), *this;
        }
    };
    static Clipping named(std::string name) {
        Clipping clipping;
        clipping.name_ = std::move(name);
        return clipping;
    }

    std::shared_ptr<PasteboardContents> make(const Clipping& made) {
        // created_++ gives each clipping a creation time one second after the previous one: the
        // first is 1'700'000'000, the next 1'700'000'001, so creation order follows the order of
        // make calls. The rank is always left empty.
        auto clipping =
            QueueStoreTest::make(Made{made.name_, created_++, std::nullopt, made.text_});
        clipping->itemsWrapper()->setKinds(made.kinds_);
        // A trashed clipping gets the current time as its trash date; an untrashed one is left as
        // insertClipping made it.
        if (made.trashed_) clipping->setTrashDate(platform::Date::now());
        // These three are set on every clipping, so an unset field passes null or nullopt rather
        // than being skipped.
        clipping->setList(made.list_);
        clipping->setShortcut(made.shortcut_);
        clipping->setApplication(made.application_);
        return clipping;
    }

    std::shared_ptr<PasteboardContentsList> makeList(const std::string& name) {
        return PasteboardContentsList::createWithName(name, {}, context());
    }

    // The names of the clippings the predicate fetches, sorted.
    std::vector<std::string> fetchedNames(const platform::store::Predicate& predicate) {
        platform::ErrorInfo error;
        auto found = context().fetch<PasteboardContents>(
            platform::store::FetchRequest::forEntity(PasteboardContents::entityName)
                .where(predicate),
            &error);
        // EXPECT rather than ASSERT, so a failed fetch still returns whatever names were found,
        // and the error's log text is shown.
        EXPECT_TRUE(error.description.empty()) << error.logText();
        auto names = namesOf(found);
        // Sorted so that tests compare sets of names without depending on the order the store
        // returns.
        std::sort(names.begin(), names.end());
        return names;
    }

    std::shared_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();

private:
    // Seconds since 1970, fed to the base make's creation date and bumped once per clipping.
    double created_ = 1'700'000'000;
};
