/*
 * Stands in for the application's queue in the delegate tests. Each call the delegate makes to act
 * on the queue, such as paste, delete, recording, copy or cut, or the store check, adds one short
 * line to a Log that the test owns. The public fields let a test set what the queue reports (rows,
 * pending, unsaved, the paste outcome), and they keep the callbacks the delegate hands over so the
 * test can call them later. Rows below `pending` count as pasted and waiting for deletion, so
 * nextRow, lastRow and allRows only see rows from `pending` up to `rows` − 1.
 */
#pragma once

// The queue machinery as the application's delegate sees it (AppQueue.h), played by a test:
// rows to count and paste, with a log of what was asked of it.
#include "app/application/AppQueue.h"

#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using Log = std::vector<std::string>;

// Writes the rows as "{0,1,2}", with commas between them in the set's own order; an empty set
// gives "{}". The paste and delete log lines use this form, so the tests compare against these
// exact strings.
inline std::string rowsText(const platform::IndexSet& rows) {
    std::ostringstream out;
    out << "{";
    bool first = true;
    for (std::size_t row : rows) {
        out << (first ? "" : ",") << row;
        first = false;
    }
    out << "}";
    return out.str();
}

class FakeQueue final : public AppQueue {
public:
    explicit FakeQueue(Log& log) : log_(log) {}

    std::size_t count() const override { return rows; }
    void setOnCountChanged(std::function<void(std::size_t)> block) override {
        onCountChanged = std::move(block);
    }
    // The first row past the pending ones. With rows 3 and pending 1 this is row 1; with pending
    // equal to or above rows there is none.
    std::optional<std::size_t> nextRow() const override {
        return rows > pending ? std::optional<std::size_t>(pending) : std::nullopt;
    }
    // rows − 1 whenever any row lies past the pending ones; rows 2 with pending 2 gives nullopt,
    // even though rows − 1 would be 1.
    std::optional<std::size_t> lastRow() const override {
        return rows > pending ? std::optional<std::size_t>(rows - 1) : std::nullopt;
    }
    // The rows from pending up to rows − 1, taken as a start and a count: pending 1 and rows 3
    // give range(1, 2), that is {1,2}.
    platform::IndexSet allRows() const override {
        return rows > pending ? platform::IndexSet::range(pending, rows - pending)
                              : platform::IndexSet();
    }
    // The paste is logged even when no completion is given. The completion then hears `outcome` if
    // a test set one; otherwise it hears a PasteOutcome made from the bool `pastes`.
    void pasteContentsAtIndexSet(const platform::IndexSet& indexes,
                                 std::function<void(const PasteOutcome& outcome)> andDo) override {
        log_.push_back("paste " + rowsText(indexes));
        if (!andDo) return;
        if (outcome) return andDo(*outcome);
        andDo(pastes);
    }
    void deleteContentsAtIndexSet(const platform::IndexSet& indexes) override {
        log_.push_back("delete " + rowsText(indexes));
    }
    void setDisablesQueueChange(bool disables) override {}
    bool recordsNewPasteboardContents() const override { return records; }
    void setRecordsNewPasteboardContents(bool on) override {
        records = on;
        log_.push_back(on ? "recording on" : "recording off");
    }
    // Logs as, for example, "copy within 3 s" and keeps the recordsAfterwards predicate, so a test
    // can ask later what recording would become. It always reports success.
    bool copyOrCutIntoQueue(bool copy, double timeout,
                            std::function<bool()> recordsAfterwards) override {
        std::ostringstream out;
        out << (copy ? "copy" : "cut") << " within " << timeout << " s";
        log_.push_back(out.str());
        this->recordsAfterwards = std::move(recordsAfterwards);
        return true;
    }
    // Only logs the request and keeps afterDeletion; a test calls afterDeletion itself to stand
    // for the deletion finishing.
    void deletePastedContentsLater(const platform::Notification& afterEachPaste,
                                   std::function<void()> afterDeletion) override {
        log_.push_back("delete pasted later");
        this->afterDeletion = std::move(afterDeletion);
    }

    void setOnNotice(std::function<void(const std::string&)> tell) override {
        onNotice = std::move(tell);
    }
    void checkStoreInBackground() override { log_.push_back("check store"); }
    std::size_t unsavedCount() const override { return unsaved; }
    // Counts the tries but saves nothing, so every clipping stays unsaved and a quit prompt sees
    // the same count after its last try.
    std::size_t saveUnsaved() override {
        ++saveTries;
        return unsaved;
    }

    // What count() reports. Tests set it directly, which does not call onCountChanged; a test that
    // wants the delegate to hear of a change calls onCountChanged itself.
    std::size_t rows = 0;
    std::size_t unsaved = 0;
    int saveTries = 0;
    std::function<void(const std::string&)> onNotice;
    std::size_t pending = 0;             // pasted, waiting for deletion
    bool pastes = true;                  // what a paste's completion hears
    std::optional<PasteOutcome> outcome; // what it hears instead, when set
    bool records = false;
    std::function<bool()> recordsAfterwards;
    std::function<void()> afterDeletion;
    std::function<void(std::size_t)> onCountChanged;

private:
    Log& log_;
};
