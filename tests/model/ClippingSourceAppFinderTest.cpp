/*
 * Tests that ClippingSourceAppFinder turns pasteboard item types, and for some types the item's
 * data, into the running applications that made a clipping. Each test installs an in-memory user
 * defaults store and a fake workspace with six running applications. It then asks a new finder
 * about a content map and compares the localized names found, in order. The table test covers the
 * built-in rows. The second test shows that a dictionary under AppSpecificClippingDataTypes
 * replaces or adds rows, while values that are no rule are skipped.
 */
#include "model/ClippingSourceAppFinder.h"

#include "platform/base/UserDefaults.h"
#include "platform/desktop/fake/FakeWorkspace.h"

#include <gtest/gtest.h>

namespace {

using Content = std::map<std::string, std::optional<PasteboardContentsItemTypeAndData>>;
using platform::RunningApplication;

class ClippingSourceAppFinderTest : public testing::Test {
protected:
    // Both fakes must be installed as the shared instances before any lookup runs, since the
    // finder is built without arguments.
    void SetUp() override {
        platform::UserDefaults::setStandard(defaults_);
        workspace_->setRunningApplications({app("TextExpander"), app("Alfred 5"),
                                            app("Tazmir Free"), app("TeamViewer"), app("Typinator"),
                                            app("Editor")});
        platform::Workspace::setShared(workspace_);
    }
    // Clearing both shared instances keeps these fakes from leaking into later tests.
    void TearDown() override {
        platform::Workspace::setShared(nullptr);
        platform::UserDefaults::setStandard(nullptr);
    }

    static RunningApplication app(const std::string& name) { return {name, name, {}, 0}; }

    static std::optional<PasteboardContentsItemTypeAndData> entry(const std::string& type,
                                                                  const std::string& data) {
        return PasteboardContentsItemTypeAndData::pasteboardEntry(type,
                                                                  platform::Data::fromString(data));
    }

    // The names of the applications found, in order; empty when nothing is found.
    std::vector<std::string> namesFound(const Content& content) {
        std::vector<std::string> names;
        // A new finder is built for every lookup, so each call sees the defaults as they stand at
        // that moment.
        const auto found = ClippingSourceAppFinder().sourceAppsOfTypesAndMaybeData(content);
        if (found) {
            // A result that is present but empty fails the test: the finder must report no match
            // as nothing, not as an empty list.
            EXPECT_FALSE(found->empty()) << "an empty result is nothing";
            for (const auto& application : *found)
                names.push_back(application.localizedName);
        }
        return names;
    }

    std::shared_ptr<platform::UserDefaults> defaults_ = platform::UserDefaults::inMemory();
    std::shared_ptr<platform::FakeWorkspace> workspace_ =
        std::make_shared<platform::FakeWorkspace>();
};

TEST_F(ClippingSourceAppFinderTest, TypesAndDataPointToRunningApplications) {
    struct Case {
        const char* name;
        Content content;
        std::vector<std::string> found;
    };
    // A transient-marker row matches only when its data is empty: the same type with data "x"
    // finds nothing. A row that needs data finds nothing when the data is nullopt. Two different
    // type rows that name the same application give its name twice, so results are not merged. A
    // row whose application is not running gives nothing, and a row matches when the item's data
    // contains its key.
    const Case cases[] = {
        {"transient marker with empty data",
         {{"org.nspasteboard.TransientType", entry("org.nspasteboard.TransientType", "")}},
         {"TextExpander", "Alfred 5"}},
        {"transient marker with data", {{"org.nspasteboard.TransientType", entry("t", "x")}}, {}},
        {"data rule without data", {{"com.typeit4me.clipping", std::nullopt}}, {}},
        {"type alone", {{"com.teamviewer.TVClipboard", std::nullopt}}, {"TeamViewer"}},
        {"both Tazmir rows",
         {{"com.tazmir.clipping", std::nullopt}, {"com.tazmir-free.clipping", std::nullopt}},
         {"Tazmir Free", "Tazmir Free"}},
        {"named application not running", {{"com.agilebits.onepassword", std::nullopt}}, {}},
        {"data contains a key",
         {{"dyn.ah62d4rv4gu8za2pxsvw0e55bsmwca35fr3w1e2pyr73ca7d3sbwu",
           entry("dyn", "made by Typinator 9")}},
         {"Typinator"}},
        {"unknown type", {{"public.utf8-plain-text", entry("t", "")}}, {}},
    };
    for (const auto& c : cases) {
        // Names the failing case in the test output, because every case runs in one test.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(namesFound(c.content), c.found);
    }
}

TEST_F(ClippingSourceAppFinderTest, TheUserDefaultsReplaceAndAddRowsAndSkipOtherValues) {
    // There are three kinds of entry here: a string replaces a built-in type's application, a
    // dictionary adds a data rule from a key in the data to an application name, and a number is
    // no rule at all.
    defaults_->set("AppSpecificClippingDataTypes",
                   platform::Value::Dictionary{
                       {"com.teamviewer.TVClipboard", "Editor"},
                       {"org.example.mine", platform::Value::Dictionary{{"secret", "Alfred"}}},
                       {"com.tazmir.clipping", 42},
                   });
    EXPECT_EQ(namesFound({{"com.teamviewer.TVClipboard", std::nullopt}}),
              std::vector<std::string>{"Editor"});
    // The data "a secret thing" contains the key "secret", so the rule's application "Alfred" is
    // found as the running "Alfred 5".
    EXPECT_EQ(namesFound({{"org.example.mine", entry("m", "a secret thing")}}),
              std::vector<std::string>{"Alfred 5"});
    EXPECT_EQ(namesFound({{"com.tazmir.clipping", std::nullopt}}),
              std::vector<std::string>{"Tazmir Free"})
        << "a value that is no rule leaves the built-in row";
}

} // namespace
