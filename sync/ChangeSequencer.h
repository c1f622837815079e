#pragma once

// Hands out changes one at a time in an order that respects causality: a change never
// comes while another waiting change happened before it. Changes are kept per creator
// site in creator-count order; each step compares the heads of the creators. Among
// mutually concurrent heads the creator with the smallest site ID goes first.
//
//     ChangeSequencer upload(log, base, false, false);   // the log's changes after `base`
//     ChangeSequencer download(batch, log);               // a downloaded batch's changes
//     while (auto change = upload.nextChange()) ...
//
// Every change handed out carries a clock: one stored without its own gets the clock the
// log derives from its creator time.

#include "sync/Change.h"
#include "sync/VectorClock.h"

#include <map>
#include <memory>
#include <string>

namespace OV::Sync {

class ChangeLog;
class RemoteSiteDownloadBatch;

class ChangeSequencer {
public:
    // One creator's waiting changes, earliest first.
    class SortedChangesByCreator {
    public:
        virtual ~SortedChangesByCreator() = default;
        // The earliest waiting change (a slot the sequencer may empty by taking the
        // change); null when the creator has no more.
        virtual std::unique_ptr<Change>* front() = 0;
    };

    // Over the log's changes of every creator after `base` (from its count on with
    // `inclusive`); with `pendingOnly` only pending ones. Creators missing from `base` are
    // added to it with count 0. Neither argument is owned; the log must outlive the
    // sequencer.
    ChangeSequencer(ChangeLog& log, VectorClock& base, bool inclusive, bool pendingOnly);
    // Over every change of the batch, which is emptied here.
    ChangeSequencer(RemoteSiteDownloadBatch& batch, ChangeLog& log);
    ChangeSequencer(const ChangeSequencer&) = delete;
    ChangeSequencer& operator=(const ChangeSequencer&) = delete;
    virtual ~ChangeSequencer();

    // The next change; null when every source is exhausted.
    std::unique_ptr<Change> nextChange();

private:
    ChangeLog& log_;
    std::map<std::string, std::unique_ptr<SortedChangesByCreator>> creators_;
};

} // namespace OV::Sync
