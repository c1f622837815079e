#pragma once

#include "model/PasteboardContents.h"
#include "platform/base/KeyValueObject.h"

#include <functional>
#include <memory>

class POEventer;
class PasteboardContentsList;
class PasteboardRecorder;

// Takes an existing clipping instead of recording a second one of the same contents. It
// answers the recorder's duplicateOfContents hook; the recorder then drops the new clipping
// and makes the duplicate the object on the pasteboard.
//
//     auto duplicates = PODuplicateController::createForRecorder(recorder);
//     bindKeyPath(*duplicates, "findsOldDuplicates", *defaultsKeyValues, "RejectDuplicates");
//
// Two searches, each with its switch (key paths of the same names):
//   - old duplicates: the newest other live clipping with the same checksum, made at any
//     time; it then moves to the newest place in date orders and in the queue (when the
//     recorder announces it, its creation and last-use dates become now and its rank the
//     one a clipping made now gets);
//   - new duplicates: the content was copied just after the program put a clipping on the
//     pasteboard (within a second, same contents or same plain text), or it holds no more
//     than the clipping on the pasteboard or the newest clipping (an approximate subset).
//     The default "AlwaysFindsNewDuplicates" turns this search on whatever the switch says.
//
// Main thread only.
class PODuplicateController : public platform::KeyValueObject {
public:
    using Contents = std::shared_ptr<PasteboardContents>;
    // The list the new clipping is to join; null for none.
    using ListOfNewlyRecorded = std::function<std::shared_ptr<PasteboardContentsList>()>;

    // Installs the hook on the recorder (kept alive by the controller; a hook left behind by
    // a controller that is gone answers no duplicate). With `listOfNewlyRecorded`, a new
    // duplicate counts only when it is in the list the block names.
    static std::shared_ptr<PODuplicateController>
    createForRecorder(std::shared_ptr<PasteboardRecorder> recorder,
                      ListOfNewlyRecorded listOfNewlyRecorded = {});
    ~PODuplicateController() override;
    PODuplicateController(const PODuplicateController&) = delete;
    PODuplicateController& operator=(const PODuplicateController&) = delete;

    bool findsNewDuplicates() const { return findsNewDuplicates_.get(); }
    void setFindsNewDuplicates(bool on) { findsNewDuplicates_.set(on); }
    bool findsOldDuplicates() const { return findsOldDuplicates_.get(); }
    void setFindsOldDuplicates(bool on) { findsOldDuplicates_.set(on); }

    const std::shared_ptr<PasteboardRecorder>& recorder() const { return recorder_; }
    POEventer& poEventer() const { return *poEventer_; }

    // The clipping that the newly read one duplicates, or null.
    Contents duplicateOfNewlyRecorded(const Contents& contents,
                                      const ListOfNewlyRecorded& listOfNewlyRecorded);
    // The clipping on the pasteboard or the newest other one, when the new clipping was
    // copied just after it or holds no more than it; null otherwise.
    Contents lastCopiedMatchingNew(const Contents& contents);
    // Gives each clipping one date, now, as creation and last-use date, and the rank of a
    // clipping made now (PasteboardContents::rankForNewContents).
    static void refreshDatesOfDuplicatedContents(const PasteboardContents::Clippings& clippings);

private:
    explicit PODuplicateController(std::shared_ptr<PasteboardRecorder> recorder);

    platform::Observable<bool> findsNewDuplicates_{false};
    platform::Observable<bool> findsOldDuplicates_{false};
    std::shared_ptr<PasteboardRecorder> recorder_;
    std::unique_ptr<POEventer> poEventer_;
};
