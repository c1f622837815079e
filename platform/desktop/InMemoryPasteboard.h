#pragma once

#include "platform/desktop/Pasteboard.h"

#include <atomic>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

namespace platform {

// A pasteboard kept in this process: the pasteboards made with a unique name, the general
// pasteboard of headless programs, and the clipboard tests drive.
//
// Besides what every pasteboard does, a test can play another application: write contents
// whose data is provided lazily, once per read, so that data can grow between reads the way
// it does when an application fills the clipboard in steps; and make the next writes of this
// program fail as a refusing desktop would.
//
//     auto pasteboard = std::make_shared<platform::InMemoryPasteboard>();
//     int reads = 0;
//     pasteboard->writeAsAnotherApplication({{{"public.utf8-plain-text", [&] {
//         return platform::Data::fromString(std::string(++reads, 'x'));   // grows each read
//     }}}});
//     ...
//     pasteboard->readAsAnotherApplication();   // the front application pastes
//     pasteboard->typesAsAnotherApplication();  // or only looks which types there are
class InMemoryPasteboard final : public Pasteboard {
public:
    using DataProvider = std::function<Data()>;
    // An item whose data is asked for when read: types in order, each with its provider.
    using LazyItem = std::vector<std::pair<std::string, DataProvider>>;

    explicit InMemoryPasteboard(std::string name = "general");

    std::string name() const override { return name_; }
    std::int64_t changeCount() const override { return changeCount_.load(); }
    std::vector<std::string> types(ErrorInfo* error = nullptr) override;
    std::vector<PasteboardItem> pasteboardItems(ErrorInfo* error = nullptr) override;
    std::int64_t clearContents() override;
    bool writeObjects(const std::vector<PasteboardItem>& items,
                      ErrorInfo* error = nullptr) override;

    std::optional<std::int64_t> ownerProcessIdentifier() override;
    std::optional<std::int64_t> ownerIdentifier() override;
    std::optional<std::uint64_t> ownContentsRequestCount() override;
    std::optional<std::uint64_t> ownContentsQuestionCount() override;
    bool offerAsPrimarySelectionToo() override;

    // Another application clears the pasteboard and writes these items (one change); its
    // process, when given, is the owner's, and so is its owner identifier (a window of it).
    void writeAsAnotherApplication(std::vector<LazyItem> items,
                                   std::optional<std::int64_t> processIdentifier = std::nullopt,
                                   std::optional<std::int64_t> ownerIdentifier = std::nullopt);
    void writeAsAnotherApplication(const std::vector<PasteboardItem>& items,
                                   std::optional<std::int64_t> processIdentifier = std::nullopt,
                                   std::optional<std::int64_t> ownerIdentifier = std::nullopt);
    // Another application reads the contents, as a paste into it does (reads of this program
    // itself go through pasteboardItems()).
    std::vector<PasteboardItem> readAsAnotherApplication(ErrorInfo* error = nullptr);
    // Another application asks which types there are, as a paste into it may do before it
    // takes one, or instead when it takes none of them: a question, and no request of data.
    std::vector<std::string> typesAsAnotherApplication(ErrorInfo* error = nullptr);
    // Another application reads the primary selection (a middle click, xterm's Shift+Insert)
    // or takes it over with these items (text selected in it).
    std::vector<PasteboardItem> readPrimarySelectionAsAnotherApplication();
    void selectAsAnotherApplication(const std::vector<PasteboardItem>& items);
    // While set, clearContents() changes nothing and writeObjects() fails with notOwner.
    void setRefusesWrites(bool refuses) { refusesWrites_ = refuses; }
    // Plays a desktop that tells every change (it announces them either way).
    void setAnnouncesEveryChange(bool announces) { announcesEveryChange_ = announces; }
    bool announcesEveryChange() const override { return announcesEveryChange_; }

private:
    // Another application's contents that name the concealed type.
    bool othersConcealed() const;

    std::string name_;
    std::atomic<std::int64_t> changeCount_ = 0;
    std::vector<LazyItem> items_;
    bool ownedByUs_ = false;
    std::uint64_t questionsOfOthers_ = 0;
    std::uint64_t requestsByOthers_ = 0;
    // Each clearContents() of this program's is a new write.
    std::uint64_t writes_ = 0;
    // The primary selection, and the write whose contents it holds (0: another
    // application's).
    std::vector<PasteboardItem> primary_;
    std::uint64_t primaryWrite_ = 0;
    std::optional<std::int64_t> otherOwner_;
    std::optional<std::int64_t> otherOwnerIdentifier_;
    bool refusesWrites_ = false;
    bool announcesEveryChange_ = false;
};

} // namespace platform
