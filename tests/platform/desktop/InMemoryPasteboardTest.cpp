/*
 * Runs the shared Pasteboard contract on InMemoryPasteboard, then tests what only the in-memory
 * one offers. The harness acts as another application by calling the pasteboard's
 * AsAnotherApplication entry points with one fixed pid, so the contract can tell those writes
 * apart from this process's own. Separate tests cover lazily provided data, refused writes and
 * uniquely named pasteboards.
 */
#include "platform/desktop/InMemoryPasteboard.h"

#include "tests/platform/desktop/contract/PasteboardContract.h"

#include <gtest/gtest.h>

using platform::Data;
using platform::InMemoryPasteboard;

namespace {

struct InMemoryHarness {
    std::shared_ptr<InMemoryPasteboard> made = std::make_shared<InMemoryPasteboard>();

    bool available() const { return true; }
    std::string problem() const { return {}; }
    std::shared_ptr<platform::Pasteboard> pasteboard() { return made; }
    // Each such write is a single item carrying a single type.
    void otherApplicationWrites(const std::string& type, Data data) {
        platform::PasteboardItem item;
        item.setDataForType(std::move(data), type);
        made->writeAsAnotherApplication(std::vector{item}, otherProcess);
    }
    void otherApplicationWritesItem(const std::vector<std::pair<std::string, Data>>& entries) {
        platform::PasteboardItem item;
        for (const auto& [type, data] : entries)
            item.setDataForType(data, type);
        made->writeAsAnotherApplication(std::vector{item}, otherProcess);
    }
    // Unlike the other writes, each URI here becomes its own item under public.file-url;
    // otherApplicationReads joins them back into one list.
    void otherApplicationWritesFiles(const std::vector<std::string>& uris) {
        std::vector<platform::PasteboardItem> items(uris.size());
        for (std::size_t i = 0; i < uris.size(); ++i)
            items[i].setDataForType(Data::fromString(uris[i]), "public.file-url");
        made->writeAsAnotherApplication(items, otherProcess);
    }
    // An owner in this process answers every read at once.
    void otherApplicationWritesAndStaysSilent(const std::string& type, Data data) {
        otherApplicationWrites(type, std::move(data));
    }
    // Nothing to wait for: the write above has already been answered.
    static bool waitUntilSilentOwnerWasAsked() { return true; }
    static bool isOtherApplicationProcess(std::int64_t pid) { return pid == otherProcess; }
    // The pid carried by every write the harness makes, and the only one isOtherApplicationProcess
    // accepts.
    static constexpr std::int64_t otherProcess = 4242;
    // File URLs come as one list, as on a desktop clipboard.
    std::optional<Data> otherApplicationReads(const std::string& type) {
        std::optional<std::string> joined;
        for (const auto& item : made->readAsAnotherApplication())
            if (const auto data = item.dataForType(type))
                joined = joined ? *joined + "\r\n" + std::string(data->view())
                                : std::string(data->view());
        if (!joined) return std::nullopt;
        return Data::fromString(*joined);
    }
    void otherApplicationAsksTypes() { made->typesAsAnotherApplication(); }
    std::optional<Data> otherApplicationReadsPrimarySelection(const std::string& type) {
        // Only the first item that has the type answers.
        for (const auto& item : made->readPrimarySelectionAsAnotherApplication())
            if (const auto data = item.dataForType(type)) return *data;
        return std::nullopt;
    }
    void otherApplicationSelects(const std::string& type, Data data) {
        platform::PasteboardItem item;
        item.setDataForType(std::move(data), type);
        made->selectAsAnotherApplication({item});
    }
    // Checked once without waiting, because the pasteboard's change count is read directly.
    bool waitForChangeCount(std::int64_t atLeast) const { return made->changeCount() >= atLeast; }
};

} // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(InMemory, PasteboardContract, InMemoryHarness);

TEST(InMemoryPasteboardTest, LazyDataIsAskedForAtEachReadAndMayGrow) {
    InMemoryPasteboard pasteboard;
    int reads = 0;
    // The item's data comes from a closure that runs at each read, and each call makes the text
    // one character longer, so two reads in a row see 1 and then 2 bytes.
    pasteboard.writeAsAnotherApplication(std::vector<InMemoryPasteboard::LazyItem>{
        {{"public.utf8-plain-text", [&] { return Data::fromString(std::string(++reads, 'x')); }}}});
    EXPECT_EQ(reads, 0) << "data is provided when read, not when written";
    EXPECT_EQ(pasteboard.pasteboardItems()[0].dataForType("public.utf8-plain-text")->size(), 1u);
    EXPECT_EQ(pasteboard.pasteboardItems()[0].dataForType("public.utf8-plain-text")->size(), 2u);
    // Listing types returns the type without calling the closure, so reads stays at 2.
    EXPECT_EQ(pasteboard.types(), std::vector<std::string>{"public.utf8-plain-text"});
    EXPECT_EQ(reads, 2) << "types are listed without reading data";
}

TEST(InMemoryPasteboardTest, ARefusedClearChangesNothingAndTheWriteFails) {
    InMemoryPasteboard pasteboard;
    // This write by another application brings the change count to 1; the refused clear then
    // returns that same count.
    pasteboard.writeAsAnotherApplication(std::vector<platform::PasteboardItem>{});
    pasteboard.setRefusesWrites(true);
    EXPECT_EQ(pasteboard.clearContents(), 1);
    platform::ErrorInfo error;
    // With writes refused, writeObjects returns false and puts notOwner in the error it was given.
    EXPECT_FALSE(pasteboard.writeObjects({}, &error));
    EXPECT_EQ(error.code, platform::Pasteboard::notOwner);
}

TEST(InMemoryPasteboardTest, UniquelyNamedPasteboardsAreSeparate) {
    // Two pasteboards from withUniqueName share nothing: writing to the first neither fills the
    // second nor moves its change count from zero.
    const auto first = platform::Pasteboard::withUniqueName();
    const auto second = platform::Pasteboard::withUniqueName();
    EXPECT_NE(first->name(), second->name());
    first->clearContents();
    platform::PasteboardItem item;
    item.setDataForType(Data::fromString("x"), "public.utf8-plain-text");
    first->writeObjects({item});
    EXPECT_TRUE(second->pasteboardItems().empty());
    EXPECT_EQ(second->changeCount(), 0);
}
