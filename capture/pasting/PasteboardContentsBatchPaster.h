#pragma once

#include "capture/pasting/PasteOutcome.h"
#include "platform/base/IndexSet.h"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class BatchPasteTransformController;
class PasteboardContents;
class PasteboardRecorder;

// Pastes clippings into the front application: all at once (the pasteboard writer joins two
// or more into one clipping with the separator between them) and one paste, or one by one
// with a gap between the pastes and the separator after each item but the last
// (BatchPasteTransformController).
//
//     paster->setRecorder(recorder);
//     paster->setPasteHelperURLScheme(PasteHelper::URLScheme());
//     paster->setAfterEachPaste([](const auto& pasted, const auto& rows) { ...delete them... });
//     paster->pasteBatch(clippings, rows, [](const PasteOutcome& outcome) { ... });
//
// The gap is the front application's entry in appSpecificBatchPastingDelays(), else
// "BatchPastingDelay" (0.3 s). With a gap above 0 and two or more clippings the batch goes
// one by one, else all at once.
//
// Each paste: the event before pasting (POEventer, with the paster as poster),
// beforeEachPaste, the write through the recorder, the paste keys (PasteController), then
// afterEachPaste. A paste is done once the front application has asked for the clipping's
// data (Pasteboard::ownContentsRequestCount(), while the pasteboard still holds that very
// write) and then asked no more for fetchQuietTime seconds (at most fetchQuietLimit
// seconds after its first request): an application may ask twice for one paste (a
// terminal that looks at the text before it pastes it), and a next write in between would
// answer its second request with the next clipping, or not at all. Only then is the
// clipping handed to afterEachPaste; one by one, only then are the separator keys pressed
// and the next one written, so that a slow application neither pastes a clipping twice nor
// skips one, and the separator follows the text.
//
// How a batch ends (the completion's PasteOutcome names each clipping not pasted, with its
// reason, and the application in front):
//   - every clipping pasted: the outcome is `pasted`;
//   - the front application declined a clipping: it asked about the contents written for
//     the paste (which types there are, a type not offered) and took none of their data,
//     and asked nothing more for declineQuietTime seconds after its last question and the
//     paste keys, or until fetchTimeout() ran out (a text editor given a picture). The clipping
//     stays (`declined`), no separator follows it, and the batch goes on with the next clipping;
//   - the pasteboard refused the write, or the keys of a paste could not be pressed
//     (PasteController's continuation got false): the batch stops there (no keys are
//     pressed after a refused write), afterEachPaste is not called for that clipping
//     (`refused`, `keysNotPressed`). The rest isn't pasted either (`notTried`): the next
//     write would replace the clipping that wasn't pasted, and its paste would come out of
//     order;
//   - the front application asked nothing about a clipping within fetchTimeout() seconds
//     ("BatchPastingFetchTimeout", 5): the keys may not have reached it, or it is busy and
//     may still paste what the clipboard holds. The batch stops there as for keys not
//     pressed (`notFetched`); the clipping and the ones after it stay in the queue;
//   - a paste declined with an alert instead (PasteController): the batch stops silently,
//     neither afterEachPaste nor the completion runs.
// A clipping deleted or trashed before its turn is skipped: nothing is written or announced
// for it. No substitute transformer outlives the write it served.
//
// Main thread only; the steps run on the main run loop and its clock.
class PasteboardContentsBatchPaster
    : public std::enable_shared_from_this<PasteboardContentsBatchPaster> {
public:
    using Clippings = std::vector<std::shared_ptr<PasteboardContents>>;
    // The clippings of one paste and their rows in the queue (nothing without rows).
    using EachPaste = std::function<void(const Clippings& objects,
                                         const std::optional<platform::IndexSet>& locs)>;
    // How the batch ended; a completion taking `bool pasted` hears whether every clipping
    // was pasted.
    using Completion = std::function<void(const PasteOutcome& outcome)>;

    // How long a paste waits for the front application to fetch a clipping: the
    // setting, in seconds, when above 0.
    static constexpr const char* fetchTimeoutKey = "BatchPastingFetchTimeout";
    static constexpr double defaultFetchTimeout = 5.0;
    static double fetchTimeout();
    // A paste is fetched once the front application asked for the clipping and then this
    // long no more, in seconds; or this long after its first request, whatever it does.
    static constexpr double fetchQuietTime = 0.15;
    static constexpr double fetchQuietLimit = 1.0;
    // How long after the front application's last question about a clipping, without a
    // fetch of its data, the clipping counts as declined.
    static constexpr double declineQuietTime = 1.0;

    // Registers "BatchPastingDelay" (0.3), "BatchPastingDelayBeforeSeparator" (0.1) and
    // "BatchPastingFetchTimeout" (5) in the standard user defaults.
    static std::shared_ptr<PasteboardContentsBatchPaster> create();
    ~PasteboardContentsBatchPaster();
    PasteboardContentsBatchPaster(const PasteboardContentsBatchPaster&) = delete;
    PasteboardContentsBatchPaster& operator=(const PasteboardContentsBatchPaster&) = delete;

    const std::shared_ptr<PasteboardRecorder>& recorder() const { return recorder_; }
    void setRecorder(std::shared_ptr<PasteboardRecorder> recorder);
    const std::optional<std::string>& pasteHelperURLScheme() const { return pasteHelperURLScheme_; }
    void setPasteHelperURLScheme(std::optional<std::string> scheme) {
        pasteHelperURLScheme_ = std::move(scheme);
    }
    const EachPaste& beforeEachPaste() const { return beforeEachPaste_; }
    void setBeforeEachPaste(EachPaste block) { beforeEachPaste_ = std::move(block); }
    const EachPaste& afterEachPaste() const { return afterEachPaste_; }
    void setAfterEachPaste(EachPaste block) { afterEachPaste_ = std::move(block); }
    // Whether a clipping that still lives has left the queue all the same (cleared, its
    // deletion under way on another thread): it is skipped as a deleted one is.
    void setHasLeftQueue(std::function<bool(const PasteboardContents&)> test) {
        hasLeftQueue_ = std::move(test);
    }
    // Made on first use, with the paster's recorder.
    BatchPasteTransformController& transformController();

    // Pastes the clippings; `queueLocs` holds their rows in the same order (may be empty).
    void pasteBatch(const Clippings& batch, const platform::IndexSet& queueLocs, Completion andDo);
    // Pastes from `startIndex` on; `startLoc` is the row of that clipping (NotFound for none).
    void pasteBatch(const Clippings& batch, std::size_t startIndex,
                    const platform::IndexSet& queueLocs, std::size_t startLoc, double delayGap,
                    Completion andDo);

    // A new table of batch gaps per application: the file managers 0 (Nautilus, Dolphin,
    // Thunar, Nemo, Caja and PCManFM, by desktop-entry id and window class), then every
    // number of "AppSpecificBatchPastingDelays", each read as a float. Identifiers are
    // compared whole. The paster keeps the first table it builds.
    static std::map<std::string, double> appSpecificBatchPastingDelays();
    // The gap for the front application.
    double delayGapForFrontmostApp();

private:
    PasteboardContentsBatchPaster() = default;

    struct Step;
    void paste(const std::shared_ptr<Step>& step);
    void pasted(const std::shared_ptr<Step>& step, bool keysPressed);
    void finishItem(const std::shared_ptr<Step>& step);
    // Not deleted, not trashed, not gone from the queue: a clipping that may still be pasted.
    bool isStillThere(const std::shared_ptr<PasteboardContents>& clipping) const;
    // The front application asked about the clipping since its write and, quiet for
    // declineQuietTime since then and the keys (or at `deadline`), fetched nothing.
    bool declined(Step& step, double deadline) const;
    // Keeps the declined clipping and goes on with the rest of a one-by-one batch.
    void passOver(const std::shared_ptr<Step>& step);
    // Ends the batch at this step: its clippings for `reason`, the later ones not tried.
    void stop(const std::shared_ptr<Step>& step, PasteOutcome::Reason reason);
    void waitForFetch(const std::shared_ptr<Step>& step, double deadline,
                      std::function<void()> then);

    std::shared_ptr<PasteboardRecorder> recorder_;
    std::optional<std::string> pasteHelperURLScheme_;
    std::function<bool(const PasteboardContents&)> hasLeftQueue_;
    EachPaste beforeEachPaste_;
    EachPaste afterEachPaste_;
    std::unique_ptr<BatchPasteTransformController> transformController_;
    std::optional<std::map<std::string, double>> delays_;
};
