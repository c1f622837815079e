// A clipping deleted on one machine stays deleted while the other machine, in the same
// second, moves another clipping out of its list: neither edit may bring it back, whichever
// machine syncs first and whichever wins ties of equal times.

#include "model/ContextExtras.h"
#include "model/PasteboardContents.h"
#include "model/PasteboardContentsApp.h"
#include "model/PasteboardContentsItemsWrapper.h"
#include "model/PasteboardContentsList.h"
#include "platform/store/Context.h"
#include "platform/store/Expression.h"
#include "tests/support/ScratchFolder.h"
#include "tests/sync/SyncSite.h"

#include <gtest/gtest.h>

using platform::store::Context;
using platform::store::key;

namespace {

constexpr std::int64_t second = 1'700'000'100;

template <class T>
std::shared_ptr<T> named(Context& context, const char* entity, const std::string& name) {
    auto found = objectsWithEntityName(context, entity, key("name") == name);
    return found.empty() ? nullptr : std::dynamic_pointer_cast<T>(found[0]);
}

std::shared_ptr<PasteboardContents> clipping(Context& context, const std::string& name) {
    return named<PasteboardContents>(context, PasteboardContents::entityName, name);
}

void makeClipping(Context& context, const std::string& name, std::uint64_t crc,
                  const std::shared_ptr<PasteboardContentsList>& list,
                  const std::shared_ptr<PasteboardContentsApp>& app) {
    auto made = context.insert<PasteboardContents>(PasteboardContents::entityName);
    auto wrapper =
        context.insert<PasteboardContentsItemsWrapper>(PasteboardContentsItemsWrapper::entityName);
    wrapper->setCrc64(crc);
    wrapper->setString("text of " + name);
    made->setItemsWrapper(wrapper);
    made->setCreationDate(platform::Date::fromSecondsSince1970(1.7e9 + double(crc)));
    made->setName(name);
    made->setApplication(app);
    made->setList(list);
}

bool holds(SyncSite& site, const std::string& name) {
    bool found = false;
    site.edit([&](Context& context) { found = clipping(context, name) != nullptr; });
    return found;
}

TEST(DeletedClipping, staysDeletedWhenTheOtherMachineMovesAClippingOutOfItsListInTheSameSecond) {
    struct Case {
        const char* name;
        const char* deleterSiteID; // the larger site ID wins ties of equal times
        bool deleterSyncsFirst;
    };
    const Case cases[] = {
        {"mover wins ties, mover syncs first", "1-DELETER", false},
        {"mover wins ties, deleter syncs first", "1-DELETER", true},
        {"deleter wins ties, mover syncs first", "9-DELETER", false},
        {"deleter wins ties, deleter syncs first", "9-DELETER", true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        ScratchFolder folder;
        OV::Sync::InMemoryRemoteSite server;
        SyncSite deleter("A", server, folder / "A", test.deleterSiteID);
        SyncSite mover("B", server, folder / "B", "5-MOVER");

        // The list and its clippings come from the mover, in the second of the edits.
        mover.edit(
            [&](Context& context) {
                auto list =
                    context.insert<PasteboardContentsList>(PasteboardContentsList::entityName);
                list->setName("Work");
                list->setCreationDate(platform::Date::fromSecondsSince1970(1.7e9));
                auto app = context.insert<PasteboardContentsApp>(PasteboardContentsApp::entityName);
                app->setName("Editor");
                app->setBundleID("org.example.editor");
                makeClipping(context, "deleted", 1, list, app);
                makeClipping(context, "moved", 2, list, app);
            },
            second);
        ASSERT_FALSE(mover.syncRound());
        ASSERT_FALSE(deleter.syncRound());
        ASSERT_TRUE(holds(deleter, "deleted"));

        deleter.edit([&](Context& context) { context.deleteObject(clipping(context, "deleted")); },
                     second);
        mover.edit([&](Context& context) { clipping(context, "moved")->setList(nullptr); }, second);
        SyncSite& first = test.deleterSyncsFirst ? deleter : mover;
        SyncSite& then = test.deleterSyncsFirst ? mover : deleter;
        for (int pass = 0; pass < 2; ++pass) {
            EXPECT_FALSE(first.syncRound());
            EXPECT_FALSE(then.syncRound());
        }

        EXPECT_FALSE(holds(deleter, "deleted"));
        EXPECT_FALSE(holds(mover, "deleted"));
        EXPECT_TRUE(holds(deleter, "moved"));
        EXPECT_EQ(deleter.contents(), mover.contents());
    }
}

// A clipping deleted on one machine comes back from another (edited there later, or made
// again with the same content) to a machine that took the deletion and so still names the
// deleted object in its log. Killed after the store saved the returned clipping but before
// the log committed, that machine must find the saved clipping when the download comes
// again, not make a second one.
TEST(DeletedClipping, comesBackOnceToAMachineKilledWhileTakingItBack) {
    struct Case {
        const char* name;
        bool editedOnThirdMachine; // else made again by the machine that deleted it
    };
    const Case cases[] = {
        {"edited later on a third machine", true},
        {"made again by the deleting machine", false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        ScratchFolder folder;
        OV::Sync::InMemoryRemoteSite server;
        SyncSite killed("A", server, folder / "A", "1-KILLED");
        SyncSite deleter("B", server, folder / "B", "2-DELETER");
        SyncSite editor("C", server, folder / "C", "3-EDITOR");
        const auto make = [](Context& context) {
            auto app = context.insert<PasteboardContentsApp>(PasteboardContentsApp::entityName);
            app->setName("Editor");
            app->setBundleID("org.example.editor");
            makeClipping(context, "back", 1, nullptr, app);
        };

        deleter.edit(make, second);
        ASSERT_FALSE(deleter.syncRound());
        ASSERT_FALSE(killed.syncRound());
        ASSERT_FALSE(editor.syncRound());
        ASSERT_TRUE(holds(killed, "back"));

        deleter.edit([&](Context& context) { context.deleteObject(clipping(context, "back")); },
                     second);
        if (test.editedOnThirdMachine) {
            editor.edit([&](Context& context) { clipping(context, "back")->setRankInList(7); },
                        second + 10);
        }
        ASSERT_FALSE(deleter.syncRound());
        ASSERT_FALSE(killed.syncRound());
        ASSERT_FALSE(holds(killed, "back"));
        if (test.editedOnThirdMachine) {
            ASSERT_FALSE(editor.syncRound());
        } else {
            deleter.edit(
                [&](Context& context) {
                    makeClipping(context, "back", 1, nullptr,
                                 named<PasteboardContentsApp>(
                                     context, PasteboardContentsApp::entityName, "Editor"));
                },
                second + 10);
            ASSERT_FALSE(deleter.syncRound());
        }

        // Killed at its first commit point: the store has saved the clipping, the log not.
        killed.killAtCommitPoint(1);
        killed.syncRound();
        ASSERT_TRUE(killed.crashed());
        killed.restartFromCrash();
        for (int pass = 0; pass < 2; ++pass) {
            for (SyncSite* site : {&killed, &deleter, &editor})
                EXPECT_FALSE(site->syncRound());
        }

        const auto contents = killed.contents();
        for (const auto& [id, record] : contents)
            EXPECT_FALSE(id.starts_with("DUPLICATE ")) << id;
        EXPECT_TRUE(holds(killed, "back"));
        EXPECT_EQ(contents, deleter.contents());
        EXPECT_EQ(contents, editor.contents());

        // The clipping it found again is the one its log names from then on: a later change
        // made elsewhere reaches it.
        editor.edit([&](Context& context) { clipping(context, "back")->setName("renamed"); },
                    second + 20);
        ASSERT_FALSE(editor.syncRound());
        EXPECT_FALSE(killed.syncRound());
        EXPECT_TRUE(holds(killed, "renamed"));
        EXPECT_EQ(killed.contents(), editor.contents());
    }
}

} // namespace

namespace {

// A clipping edited offline is then deleted in a run with sync switched off, so nothing logs
// the deletion: once sync is back, the deletion reaches the other machine and the changes
// after it are uploaded too, in a round that succeeds.
TEST(DeletedClipping, deletedWhileSyncWasOffIsDeletedOnTheOtherMachine) {
    ScratchFolder folder;
    OV::Sync::InMemoryRemoteSite server;
    SyncSite offline("A", server, folder / "A");
    SyncSite other("B", server, folder / "B");
    offline.edit([&](Context& context) {
        makeClipping(context, "doomed", 1, nullptr, nullptr);
        makeClipping(context, "kept", 2, nullptr, nullptr);
    });
    ASSERT_FALSE(offline.syncRound());
    ASSERT_FALSE(other.syncRound());
    ASSERT_TRUE(holds(other, "doomed"));

    offline.edit([&](Context& context) { clipping(context, "doomed")->setDesc("edited"); });
    {
        auto unlogged = Context::create(offline.store().shared_from_this(),
                                        platform::store::ConcurrencyType::confined);
        unlogged->deleteObject(clipping(*unlogged, "doomed"));
        ASSERT_TRUE(unlogged->save());
    }
    offline.edit([&](Context& context) { makeClipping(context, "after", 3, nullptr, nullptr); });

    EXPECT_FALSE(offline.syncRound());
    EXPECT_FALSE(other.syncRound());
    EXPECT_FALSE(holds(other, "doomed"));
    EXPECT_TRUE(holds(other, "after"));
    EXPECT_EQ(offline.contents(), other.contents());
}

} // namespace
