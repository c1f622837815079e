// Two machines, each with its own store, change log and engine, sync through one
// record-zone database (TestServer.h: on each backend) with their own clients, and end with the
// same clippings, lists and applications after creates, edits, list moves, trash and deletes, and
// after one of them finds its change token expired.

#include "cloudsync/SyncServerClient.h"
#include "cloudsync/SyncServerDownloadLog.h"
#include "model/ContextExtras.h"
#include "model/PasteboardContents.h"
#include "model/PasteboardContentsApp.h"
#include "model/PasteboardContentsItemsWrapper.h"
#include "model/PasteboardContentsList.h"
#include "platform/cloud/CloudDatabase.h"
#include "platform/store/Context.h"
#include "platform/store/Expression.h"
#include "tests/cloudsync/ExpiredChangeToken.h"
#include "tests/cloudsync/TestServer.h"
#include "tests/support/ScratchFolder.h"
#include "tests/sync/SyncSite.h"

#include <gtest/gtest.h>

using platform::store::Context;
using platform::store::key;

namespace {

// A SyncSite whose engine syncs through a record-zone client instead of its in-memory one.
class SyncingMachine {
public:
    // The engine's default remote site is swapped for client_, so each sync round of this machine
    // goes through the record-zone server. client_ is given the machine's own folder.
    SyncingMachine(const std::string& name, const std::string& folder,
                   const platform::cloud::Configuration& configuration)
        : site_(name, unused_, folder), client_("Sync Server", folder, configuration, "Sync") {
        site_.engine().removeRemoteSite(site_.client());
        site_.engine().addRemoteSite(client_);
    }
    // Takes client_ out of the engine. Members are destroyed in reverse order, so client_ goes
    // before site_ and its engine.
    ~SyncingMachine() { site_.engine().removeRemoteSite(client_); }

    SyncSite& site() { return site_; }
    OV::Sync::SyncServerClient& client() { return client_; }

private:
    // site_ is constructed with a reference to this member, so it is declared first and is
    // therefore constructed before site_ and destroyed after it.
    OV::Sync::InMemoryRemoteSite unused_;
    SyncSite site_;
    OV::Sync::SyncServerClient client_;
};

// Gives the first object of the entity whose "name" is `name`. It gives null when none is found,
// and dynamic_pointer_cast also gives null when that object isn't a T.
template <class T>
std::shared_ptr<T> named(Context& context, const std::string& entity, const std::string& name) {
    auto found = objectsWithEntityName(context, entity, key("name") == name);
    return found.empty() ? nullptr : std::dynamic_pointer_cast<T>(found[0]);
}

std::shared_ptr<PasteboardContentsList> list(Context& context, const std::string& name) {
    return named<PasteboardContentsList>(context, PasteboardContentsList::entityName, name);
}

std::shared_ptr<PasteboardContents> clipping(Context& context, const std::string& name) {
    return named<PasteboardContents>(context, PasteboardContents::entityName, name);
}

class TwoMachinesTest : public testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp leaves the test body unrun, but the fixture's members, the two machines
        // among them, were built before it.
        if (auto why = TestServer::unavailable(); !why.empty()) GTEST_SKIP() << why;
    }

    // No server while unavailable: the machines are made, and the tests skip.
    platform::cloud::Configuration configuration() const {
        return server ? server->configuration() : platform::cloud::Configuration{};
    }

    void makeClipping(Context& context, const std::string& name, const std::string& listName = "") {
        // Lists and clippings share this counter, so every object gets values of its own. For
        // serial 3: crc 0xC0FFEE03, created at 1.7e9 + 3 s, application "Editor 1" with bundle ID
        // "org.example.editor3". Clippings alternate between two application names by parity but
        // never share a bundle ID.
        const int serial = ++serial_;
        auto made = context.insert<PasteboardContents>(PasteboardContents::entityName);
        auto wrapper = context.insert<PasteboardContentsItemsWrapper>(
            PasteboardContentsItemsWrapper::entityName);
        wrapper->setCrc64(0xC0FFEE00ull + static_cast<std::uint64_t>(serial));
        wrapper->setString("text of " + name);
        made->setItemsWrapper(wrapper);
        made->setCreationDate(platform::Date::fromSecondsSince1970(1.7e9 + serial));
        made->setName(name);
        auto app = context.insert<PasteboardContentsApp>(PasteboardContentsApp::entityName);
        app->setName("Editor " + std::to_string(serial % 2));
        app->setBundleID("org.example.editor" + std::to_string(serial));
        made->setApplication(app);
        // The list has to exist already in this context, made earlier in the same edit or in an
        // earlier one.
        if (!listName.empty()) made->setList(list(context, listName));
    }

    void makeList(Context& context, const std::string& name) {
        auto made = context.insert<PasteboardContentsList>(PasteboardContentsList::entityName);
        made->setName(name);
        made->setCreationDate(platform::Date::fromSecondsSince1970(1.7e9 + ++serial_));
    }

    // Rounds in turn until both are clean and hold the same; false when they never do.
    bool converge() {
        // Each pass runs one round on A, then one on B. The contents are compared only after both
        // rounds, so a pass that is clean but still shows the machines apart leads to the next
        // pass. After three passes it gives up.
        for (int pass = 0; pass < 3; ++pass) {
            bool clean = true;
            for (SyncingMachine* machine : {&a, &b}) {
                auto error = machine->site().syncRound();
                // gtest builds the streamed message only when the check fails, that is when error
                // is non-null.
                EXPECT_EQ(error, nullptr) << machine->site().name() << ": " << error->message();
                clean = clean && !error;
            }
            if (clean && a.site().contents() == b.site().contents()) return true;
        }
        return false;
    }

    ScratchFolder folder;
    // Declared before a and b: members are initialized in declaration order, and their
    // initializers call configuration(), which reads server. folder comes first for the same
    // reason.
    const std::unique_ptr<TestServer> server = TestServer::make();
    int serial_ = 0;
    SyncingMachine a{"A", folder / "A", configuration()};
    SyncingMachine b{"B", folder / "B", configuration()};
};

// Each edit at a time of its own, so that the order of edits is the order of their times.
TEST_F(TwoMachinesTest, MachinesConvergeThroughTheRecordZone) {
    // The clippings start outside any list, and the next edit, at a later time, moves five of them
    // into "Work". Lists and their contents therefore reach the server over separate edits.
    a.site().edit(
        [&](Context& context) {
            makeList(context, "Work");
            for (int i = 0; i < 5; ++i)
                makeClipping(context, "work " + std::to_string(i));
            makeClipping(context, "loose");
            makeClipping(context, "spare");
        },
        1'700'000'001);
    a.site().edit(
        [&](Context& context) {
            for (int i = 0; i < 5; ++i)
                clipping(context, "work " + std::to_string(i))->setList(list(context, "Work"));
        },
        1'700'000'002);
    b.site().edit(
        [&](Context& context) {
            makeList(context, "Home");
            makeClipping(context, "home 0");
        },
        1'700'000'003);
    ASSERT_TRUE(converge());

    // Edits on both sides: rename, move between lists, trash, delete.
    a.site().edit(
        [&](Context& context) {
            clipping(context, "loose")->setName("renamed");
            // A clipping moves from A's list to the one B made, which A knows only through the
            // first convergence.
            clipping(context, "work 1")->setList(list(context, "Home"));
            clipping(context, "work 2")->setTrashDate(platform::Date::fromSecondsSince1970(1.8e9));
        },
        1'700'000'004);
    b.site().edit(
        [&](Context& context) {
            // B deletes a clipping that A made and edits another, while A changes different
            // clippings in the same round of edits.
            context.deleteObject(clipping(context, "spare"));
            clipping(context, "home 0")->setRankInList(7);
        },
        1'700'000'005);
    ASSERT_TRUE(converge());
    b.site().edit(
        [&](Context& context) {
            // The list is trashed on B after A moved its clippings into it and one of them out
            // again.
            list(context, "Work")->setTrashDate(platform::Date::fromSecondsSince1970(1.8e9));
        },
        1'700'000'006);
    ASSERT_TRUE(converge());
    // Reads from A only. B's contents were found equal to A's by converge, so these checks hold
    // for B as well.
    a.site().edit([&](Context& context) {
        EXPECT_FALSE(clipping(context, "spare"));
        EXPECT_TRUE(clipping(context, "renamed"));
        EXPECT_EQ(clipping(context, "work 1")->list(), list(context, "Home"));
        EXPECT_TRUE(clipping(context, "work 2")->trashDate());
        EXPECT_TRUE(list(context, "Work")->trashDate());
        EXPECT_EQ(clipping(context, "home 0")->rankInList(), 7);
    });
    // Both clients must have kept every record they received, not just ended up with equal
    // contents.
    EXPECT_EQ(a.client().droppedRecordCount(), 0u);
    EXPECT_EQ(b.client().droppedRecordCount(), 0u);
}

TEST_F(TwoMachinesTest, AMachineWithAnExpiredTokenCatchesUp) {
    a.site().edit(
        [&](Context& context) {
            for (int i = 0; i < 4; ++i)
                makeClipping(context, "clip " + std::to_string(i));
        },
        1'700'000'001);
    ASSERT_TRUE(converge());

    // B's token stops being accepted: a token of another zone in its download log.
    ASSERT_TRUE(
        storeExpiredChangeToken(configuration(), b.client().clientFolder() + "/DownloadLog.db"));

    // A deletes a clipping that B already had before its token expired, so B can only show the
    // deletion if it catches up on changes made after the expiry.
    a.site().edit(
        [&](Context& context) {
            makeClipping(context, "after expiry");
            context.deleteObject(clipping(context, "clip 0"));
        },
        1'700'000'002);
    ASSERT_TRUE(converge());
    // Both the clipping made after the expiry and the deletion must have reached B.
    b.site().edit([&](Context& context) {
        EXPECT_TRUE(clipping(context, "after expiry"));
        EXPECT_FALSE(clipping(context, "clip 0"));
    });
}

} // namespace
