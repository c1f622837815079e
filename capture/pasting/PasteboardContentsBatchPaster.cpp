#include "capture/pasting/PasteboardContentsBatchPaster.h"

#include "capture/pasting/BatchPasteTransformController.h"
#include "capture/pasting/PasteController.h"
#include "capture/recording/PasteboardRecorder.h"
#include "foundation/runtime/DelayedBlocks.h"
#include "foundation/runtime/Log.h"
#include "model/POEventer.h"
#include "model/PasteboardContents.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/desktop/Pasteboard.h"
#include "platform/desktop/Workspace.h"

#include <algorithm>
#include <cstdint>

namespace {

// How often a paste looks whether the front application fetched the clipping.
constexpr double fetchPollInterval = 0.01;

// Not deleted, not trashed: a clipping that may still be pasted.
bool stillThere(const std::shared_ptr<PasteboardContents>& clipping) {
    return clipping && clipping->context() && clipping->isValid() && !clipping->trashDate();
}

} // namespace

// One paste of a batch: what it pastes and where the batch goes on.
struct PasteboardContentsBatchPaster::Step {
    Clippings batch;
    platform::IndexSet queueLocs;
    std::size_t index = 0;
    std::size_t loc = platform::NotFound;
    double gap = 0;
    Completion andDo;

    bool oneByOne = false;
    bool last = true;
    Clippings objects;
    std::optional<platform::IndexSet> locs;
    // The pasteboard's change count of this paste's write: a fetch counts for this paste
    // only while the pasteboard still holds that write.
    std::int64_t writtenChangeCount = 0;
    // The requests of the write seen so far, and when the first and the latest were seen.
    std::uint64_t requestsSeen = 0;
    double firstRequestSeenAt = 0;
    double lastRequestSeenAt = 0;
    // The other applications' questions about that write: their count once written (nothing
    // when the pasteboard can't tell), the count seen last, and when it last rose or the
    // paste keys went, whichever came later.
    std::optional<std::uint64_t> questionsAtWrite;
    std::uint64_t questionsSeen = 0;
    double lastQuestionAt = 0;

    void complete(const PasteOutcome& outcome) const {
        if (andDo) andDo(outcome);
    }
};

namespace {

// The application in front as the desktop names it.
std::string frontApplicationName() {
    const auto front = platform::Workspace::shared()->frontmostApplication();
    if (!front) return {};
    return front->localizedName.empty() ? front->bundleIdentifier : front->localizedName;
}

} // namespace

std::shared_ptr<PasteboardContentsBatchPaster> PasteboardContentsBatchPaster::create() {
    platform::UserDefaults::standard().registerDefaults({{"BatchPastingDelay", 0.3},
                                                         {"BatchPastingDelayBeforeSeparator", 0.1},
                                                         {fetchTimeoutKey, defaultFetchTimeout}});
    return std::shared_ptr<PasteboardContentsBatchPaster>(new PasteboardContentsBatchPaster());
}

PasteboardContentsBatchPaster::~PasteboardContentsBatchPaster() = default;

void PasteboardContentsBatchPaster::setRecorder(std::shared_ptr<PasteboardRecorder> recorder) {
    recorder_ = std::move(recorder);
    if (transformController_) transformController_->setRecorder(recorder_);
}

BatchPasteTransformController& PasteboardContentsBatchPaster::transformController() {
    if (!transformController_) {
        transformController_ = std::make_unique<BatchPasteTransformController>();
        transformController_->setRecorder(recorder_);
    }
    return *transformController_;
}

std::map<std::string, double> PasteboardContentsBatchPaster::appSpecificBatchPastingDelays() {
    // The file managers take a batch of files in one paste. Listed as the workspace names
    // applications: the desktop entry's id, and the window class for a window without one.
    std::map<std::string, double> table{{"org.gnome.Nautilus", 0},
                                        {"nautilus", 0},
                                        {"org.kde.dolphin", 0},
                                        {"dolphin", 0},
                                        {"thunar", 0},
                                        {"Thunar", 0},
                                        {"nemo", 0},
                                        {"caja", 0},
                                        {"pcmanfm", 0},
                                        {"pcmanfm-qt", 0}};
    if (const auto delays =
            platform::UserDefaults::standard().dictionaryForKey("AppSpecificBatchPastingDelays"))
        for (const auto& [app, delay] : *delays)
            if (delay.isNumber())
                table[app] =
                    double(float(delay.isDouble() ? delay.asDouble() : double(delay.asInteger())));
    return table;
}

double PasteboardContentsBatchPaster::delayGapForFrontmostApp() {
    if (!delays_) delays_ = appSpecificBatchPastingDelays();
    if (const auto front = platform::Workspace::shared()->frontmostApplication();
        front && !front->bundleIdentifier.empty())
        if (const auto entry = delays_->find(front->bundleIdentifier); entry != delays_->end())
            return entry->second;
    return platform::UserDefaults::standard().doubleForKey("BatchPastingDelay");
}

void PasteboardContentsBatchPaster::pasteBatch(const Clippings& batch,
                                               const platform::IndexSet& queueLocs,
                                               Completion andDo) {
    pasteBatch(batch, 0, queueLocs, queueLocs.first(), delayGapForFrontmostApp(), std::move(andDo));
}

void PasteboardContentsBatchPaster::pasteBatch(const Clippings& batch, std::size_t startIndex,
                                               const platform::IndexSet& queueLocs,
                                               std::size_t startLoc, double delayGap,
                                               Completion andDo) {
    auto step = std::make_shared<Step>();
    step->batch = batch;
    step->queueLocs = queueLocs;
    step->index = startIndex;
    step->loc = startLoc;
    step->gap = delayGap;
    step->andDo = std::move(andDo);
    step->oneByOne = delayGap > 0 && batch.size() >= 2;

    const auto stillThere = [this](const std::shared_ptr<PasteboardContents>& clipping) {
        return isStillThere(clipping);
    };
    if (step->oneByOne) {
        // Clippings deleted or trashed since the batch began are passed over untouched.
        while (step->index < batch.size() && !stillThere(batch[step->index])) {
            ++step->index;
            if (step->loc != platform::NotFound) step->loc = queueLocs.indexGreaterThan(step->loc);
        }
        if (step->index >= batch.size()) return step->complete(true);
        step->objects = {batch[step->index]};
        if (step->loc != platform::NotFound) step->locs = platform::IndexSet(step->loc);
        step->last =
            std::none_of(batch.begin() + std::ptrdiff_t(step->index) + 1, batch.end(), stillThere);
    } else {
        platform::IndexSet locs;
        auto loc = queueLocs.begin();
        for (std::size_t i = 0; i < batch.size(); ++i) {
            const bool hasLoc = i >= startIndex && loc != queueLocs.end();
            if (i >= startIndex && stillThere(batch[i])) {
                step->objects.push_back(batch[i]);
                if (hasLoc) locs.add(*loc);
            }
            if (loc != queueLocs.end()) ++loc;
        }
        if (step->objects.empty()) return step->complete(true);
        if (startLoc != platform::NotFound) step->locs = locs;
    }
    paste(step);
}

void PasteboardContentsBatchPaster::paste(const std::shared_ptr<Step>& step) {
    POEventer::notifyBeforePastingPOs(
        POEventer::Objects(step->objects.begin(), step->objects.end()), this);
    if (beforeEachPaste_) beforeEachPaste_(step->objects, step->locs);
    if (step->oneByOne) transformController().transformBeforePastingItem(step->last);
    const bool written =
        !recorder_ || recorder_->setCurrentPasteboardObjects(PasteboardRecorder::CurrentObjects(
                          step->objects.begin(), step->objects.end()));
    // The substitute served this write only: a paste declined below must not leave it to the
    // writes after it.
    if (step->oneByOne) transformController().removeSubstituteTransformer();
    if (recorder_) {
        step->writtenChangeCount = recorder_->pasteboard().changeCount();
        if (const auto asked = recorder_->pasteboard().ownContentsQuestionCount())
            step->questionsAtWrite = step->questionsSeen = *asked;
    }
    // The keys would paste what the pasteboard held before: stop as for keys not pressed.
    if (!written) {
        OV::logMessage("The clipboard refused the clipping: %zu of %zu clippings not pasted",
                       step->batch.size() - step->index, step->batch.size());
        return stop(step, PasteOutcome::Reason::refused);
    }
    const std::weak_ptr<PasteboardContentsBatchPaster> weakSelf = weak_from_this();
    PasteController::pasteByURLScheme(pasteHelperURLScheme_, [weakSelf, step](bool keysPressed) {
        if (const auto self = weakSelf.lock()) self->pasted(step, keysPressed);
    });
}

void PasteboardContentsBatchPaster::pasted(const std::shared_ptr<Step>& step, bool keysPressed) {
    if (!keysPressed) {
        OV::logMessage("The paste keys couldn't be pressed: %zu of %zu clippings not pasted",
                       step->batch.size() - step->index, step->batch.size());
        return stop(step, PasteOutcome::Reason::keysNotPressed);
    }
    // The application may have asked already (the keys' events went before this runs), or
    // looked what the clipboard offers as it changed: it gets a quiet time after the keys
    // all the same.
    step->lastQuestionAt = platform::RunLoop::main().now();
    // A paste is done once the front application asked for the clipping's data: one that
    // takes none of the offered types got nothing, and the clipping stays.
    const std::weak_ptr<PasteboardContentsBatchPaster> weakSelf = weak_from_this();
    waitForFetch(step, platform::RunLoop::main().now() + fetchTimeout(), [weakSelf, step] {
        if (const auto self = weakSelf.lock()) self->finishItem(step);
    });
}

void PasteboardContentsBatchPaster::finishItem(const std::shared_ptr<Step>& step) {
    const std::weak_ptr<PasteboardContentsBatchPaster> weakSelf = weak_from_this();
    auto after = [weakSelf, step] {
        const auto self = weakSelf.lock();
        if (!self) return;
        if (self->afterEachPaste_) self->afterEachPaste_(step->objects, step->locs);
        if (!step->oneByOne || step->last) return step->complete(true);
        const std::size_t nextLoc = step->loc == platform::NotFound
                                        ? platform::NotFound
                                        : step->queueLocs.indexGreaterThan(step->loc);
        runAfterDelayOnMainQueue(
            [weakSelf, step, nextLoc] {
                if (const auto self = weakSelf.lock())
                    self->pasteBatch(step->batch, step->index + 1, step->queueLocs, nextLoc,
                                     step->gap, step->andDo);
            },
            step->gap);
    };
    if (step->oneByOne)
        transformController().transformAfterPastingItem(step->last, std::move(after));
    else
        after();
}

double PasteboardContentsBatchPaster::fetchTimeout() {
    const double seconds = platform::UserDefaults::standard().doubleForKey(fetchTimeoutKey);
    return seconds > 0 ? seconds : defaultFetchTimeout;
}

void PasteboardContentsBatchPaster::waitForFetch(const std::shared_ptr<Step>& step, double deadline,
                                                 std::function<void()> then) {
    // The pasteboard can't tell: the paste is done.
    if (!recorder_) return then();
    platform::Pasteboard& pasteboard = recorder_->pasteboard();
    const double now = platform::RunLoop::main().now();
    // Contents written over since (by another application) before a request was seen:
    // whether ours were fetched before can't be told, so they count as not fetched.
    std::uint64_t requests = 0;
    if (pasteboard.changeCount() == step->writtenChangeCount) {
        const auto count = pasteboard.ownContentsRequestCount();
        if (!count) return then();
        requests = *count;
    } else if (step->requestsSeen > 0) {
        // Written over after the receiver asked for ours: nothing more to wait for.
        return then();
    }
    if (requests > 0) {
        if (requests != step->requestsSeen) {
            if (step->requestsSeen == 0) step->firstRequestSeenAt = now;
            step->requestsSeen = requests;
            step->lastRequestSeenAt = now;
        }
        // Fetched once the receiver stopped asking: a receiver may ask again (a terminal
        // that looks at the text before it pastes it), and the next write would refuse or
        // answer that request with the next clipping.
        if (now - step->lastRequestSeenAt >= fetchQuietTime ||
            now - step->firstRequestSeenAt >= fetchQuietLimit)
            return then();
    } else if (declined(*step, deadline)) {
        return passOver(step);
    } else if (now >= deadline) {
        // The clipping stays in the queue, and so do the ones after it: a later write would
        // leave the application a clipping other than the one its paste keys were for.
        OV::logMessage("The front application didn't fetch the pasted clipping in %g s: "
                       "%zu of %zu clippings not pasted",
                       fetchTimeout(), step->batch.size() - step->index, step->batch.size());
        return stop(step, PasteOutcome::Reason::notFetched);
    }
    const std::weak_ptr<PasteboardContentsBatchPaster> weakSelf = weak_from_this();
    runAfterDelayOnMainQueue(
        [weakSelf, step, deadline, then = std::move(then)] {
            if (const auto self = weakSelf.lock()) self->waitForFetch(step, deadline, then);
        },
        fetchPollInterval);
}

bool PasteboardContentsBatchPaster::isStillThere(
    const std::shared_ptr<PasteboardContents>& clipping) const {
    return ::stillThere(clipping) && !(hasLeftQueue_ && hasLeftQueue_(*clipping));
}

bool PasteboardContentsBatchPaster::declined(Step& step, double deadline) const {
    if (!recorder_ || !step.questionsAtWrite) return false;
    platform::Pasteboard& pasteboard = recorder_->pasteboard();
    if (pasteboard.changeCount() != step.writtenChangeCount) return false;
    const auto asked = pasteboard.ownContentsQuestionCount();
    if (!asked) return false;
    const double now = platform::RunLoop::main().now();
    if (*asked != step.questionsSeen) {
        step.questionsSeen = *asked;
        step.lastQuestionAt = now;
    }
    return *asked != *step.questionsAtWrite &&
           now >= std::min(step.lastQuestionAt + declineQuietTime, deadline);
}

void PasteboardContentsBatchPaster::passOver(const std::shared_ptr<Step>& step) {
    OV::logMessage("The front application took none of the kinds of data of clipping %zu of "
                   "%zu: it stays in the queue",
                   step->index + 1, step->batch.size());
    PasteOutcome kept(false);
    for (const auto& clipping : step->objects)
        kept.notPasted.push_back({clipping, PasteOutcome::Reason::declined});
    kept.application = frontApplicationName();
    if (!step->oneByOne || step->last) return step->complete(kept);
    // The rest of the batch, after the gap; what it leaves out joins this clipping.
    Completion andDo = [kept, andDo = step->andDo](const PasteOutcome& rest) {
        PasteOutcome all = kept;
        all.notPasted.insert(all.notPasted.end(), rest.notPasted.begin(), rest.notPasted.end());
        if (!rest.application.empty()) all.application = rest.application;
        if (andDo) andDo(all);
    };
    const std::size_t nextLoc = step->loc == platform::NotFound
                                    ? platform::NotFound
                                    : step->queueLocs.indexGreaterThan(step->loc);
    const std::weak_ptr<PasteboardContentsBatchPaster> weakSelf = weak_from_this();
    runAfterDelayOnMainQueue(
        [weakSelf, step, nextLoc, andDo = std::move(andDo)] {
            if (const auto self = weakSelf.lock())
                self->pasteBatch(step->batch, step->index + 1, step->queueLocs, nextLoc, step->gap,
                                 andDo);
        },
        step->gap);
}

void PasteboardContentsBatchPaster::stop(const std::shared_ptr<Step>& step,
                                         PasteOutcome::Reason reason) {
    PasteOutcome outcome(false);
    for (const auto& clipping : step->objects)
        outcome.notPasted.push_back({clipping, reason});
    if (step->oneByOne)
        for (std::size_t index = step->index + 1; index < step->batch.size(); ++index)
            if (isStillThere(step->batch[index]))
                outcome.notPasted.push_back({step->batch[index], PasteOutcome::Reason::notTried});
    outcome.application = frontApplicationName();
    step->complete(outcome);
}
