/*
 * Records clipboard changes as clippings in the store context and keeps track of the objects it
 * treats as current on the pasteboard. A change enters at reactToChangedPasteboard, which notes
 * the owner and front application, blocks by application blacklist and asks for the types without
 * waiting. typesCame then blocks by type and, unless a manual hook is set, hands the change to
 * reader_, whose updates reach onUpdate and whose end reaches onStop. onUpdate chooses between
 * rejection, duplicate, update and a new recording, and onStop saves and announces what the read
 * added. reactions_ and the alive_ weak pointer drop answers for a superseded reaction or a
 * destroyed recorder.
 */
#include "capture/recording/PasteboardRecorder.h"

#include "capture/clipboard/PasteboardClipboard.h"
#include "capture/pasting/PasteboardContentsTransformer.h"
#include "capture/pasting/PasteboardContentsWriting.h"
#include "capture/recording/ClipboardContents.h"
#include "capture/recording/NewlyRecordedPODiffer.h"
#include "capture/recording/PRHelper.h"
#include "foundation/runtime/Log.h"
#include "foundation/ui_support/AppHelpers.h"
#include "foundation/ui_support/ImageExtras.h"
#include "model/ContextExtras.h"
#include "model/POEventer.h"
#include "model/PasteboardContents.h"
#include "model/PasteboardContentsApp.h"
#include "model/PasteboardContentsFileAttacher.h"
#include "model/PasteboardContentsItemsWrapper.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/desktop/IconTheme.h"
#include "platform/desktop/Workspace.h"
#include "platform/store/Context.h"
#include "platform/store/Store.h"

#include <algorithm>
#include <filesystem>

namespace {

POEventer::Payload payloadOf(std::shared_ptr<platform::store::ManagedObject> object) {
    return POEventer::Objects{std::move(object)};
}

// Source applications' icons are kept at this size (rows draw them a little smaller).
constexpr int applicationIconSize = 20;

// Objects held across asynchronous answers are checked with this before use: still in a context
// and not marked deleted.
bool alive(const platform::store::ManagedObject& object) {
    return object.context() && !object.isDeleted();
}

bool hasType(const PasteboardRecorder::TypesAndData& typesAndData, const char* type) {
    return typesAndData.contains(type);
}

platform::UserDefaults& defaults() {
    return platform::UserDefaults::standard();
}

// Whether the context holds more than the row heights the queue measured for its rows. A
// row height is kept so that a later launch lays the queue out without measuring again; it
// goes with the next save (at the latest the one at quit) and is on its own no reason for
// one: every copy would be saved twice, the second time for its row's height alone.
bool hasChangesBesidesRowHeights(const platform::store::Context& context) {
    // A context with no changes at all needs no save, whatever else holds.
    if (!context.hasChanges()) return false;
    // Inserts and deletes always call for a save.
    if (!context.insertedObjects().empty() || !context.deletedObjects().empty()) return true;
    for (const auto& object : context.updatedObjects()) {
        // Any updated object of another entity, or a clipping with any key besides rowHeight
        // alone, calls for a save; changed keys {"rowHeight", "title"} differ from {"rowHeight"},
        // so that clipping is saved.
        if (object->entity().name() != PasteboardContents::entityName) return true;
        const auto keys = object->changedKeys();
        if (keys != std::vector<std::string>{"rowHeight"}) return true;
    }
    return false;
}

} // namespace

std::shared_ptr<PasteboardRecorder>
PasteboardRecorder::create(OV::PasteboardClipboard& clipboard,
                           std::shared_ptr<platform::store::Context> moc) {
    return std::shared_ptr<PasteboardRecorder>(new PasteboardRecorder(clipboard, std::move(moc)));
}

PasteboardRecorder::PasteboardRecorder(OV::PasteboardClipboard& clipboard,
                                       std::shared_ptr<platform::store::Context> moc)
    : clipboard_(clipboard), moc_(std::move(moc)),
      contentsTransformer_(PasteboardContentsTransformer::create()),
      differ_(std::make_unique<NewlyRecordedPODiffer>()) {
    exposeProperty("recordsNewPasteboardContents", recordsNewPasteboardContents_);
    exposeProperty("disablesBlacklisting", disablesBlacklisting_);
    exposeProperty("blacklistsConcealedData", blacklistsConcealedData_);

    // The reader reads the same pasteboard the monitor watches and makes its clippings in this
    // recorder's context, so onUpdate and onStop get objects of moc_.
    reader_.setupWithPasteboard(clipboard_.monitor().pasteboard(), moc_);

    const std::string& storePath = moc_->store().path();
    // An in-memory store has no folder beside it, so the transformer gets no file attacher; a
    // store at data/clips.db attaches files under data/Attachments.
    if (storePath != ":memory:") {
        const auto folder = std::filesystem::path(storePath).parent_path() / "Attachments";
        contentsTransformer_->setFileAttacher(std::make_shared<PasteboardContentsFileAttacher>(
            platform::URL::fileURL(folder.string(), true)));
    }
    // A change to the transformations rewrites the pasteboard with the current objects, except
    // during a read, with auto-transform off, or while the monitor has seen a change not yet
    // handled.
    contentsTransformer_->setOnChange([this] {
        if (reader_.isReadingInProgress() || !canAutoTransform_ ||
            clipboard_.monitor().detectsNewChange())
            return;
        setCurrentPasteboardObjects(currentPasteboardObjects());
    });

    // A clipping about to be deleted is swapped out of the current objects; a note without an
    // "object" entry, or with one that isn't a non-null Contents, is ignored.
    deletionObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
        PasteboardContents::willBeDeletedNotification, nullptr,
        [this](const platform::Notification& note) {
            const auto found = note.userInfo.find("object");
            if (found == note.userInfo.end()) return;
            if (const auto* clipping = std::any_cast<Contents>(&found->second);
                clipping && *clipping)
                willDeletePasteboardContents(*clipping);
        });

    // Connected last, so no clipboard signal reaches the recorder before the reader, transformer
    // and observer are set up.
    helper_ = std::make_unique<PRHelper>(*this, clipboard_);
}

PasteboardRecorder::~PasteboardRecorder() {
    // The signals go first, so no change or poll starts new work while the rest is torn down.
    helper_.reset();
    deletionObserver_.reset();
    // The transformer's callback captures this; clearing it keeps any later call from reaching the
    // recorder being destroyed.
    contentsTransformer_->setOnChange(nullptr);
    // Ends a read still running while everything its stop block uses is there.
    reader_.stopReading();
}

platform::Pasteboard& PasteboardRecorder::pasteboard() const {
    return clipboard_.pasteboard();
}

// Zero without defaults for exclusive recording; otherwise the creation time, in seconds since
// 1970, that addContentsFromPasteboard stored for the last recording.
double PasteboardRecorder::lastPasteboardRecordingTimestamp() const {
    return defaultsForExclusiveRecording
               ? defaultsForExclusiveRecording->doubleForKey("LastPasteboardRecordingTimestamp")
               : 0;
}

// Only a switch to on rewrites the pasteboard with the current objects, which are fetched anew
// when empty; switching off leaves the pasteboard as it is.
void PasteboardRecorder::setCanAutoTransformContentsOnPasteboard(bool on) {
    if (on == canAutoTransform_) return;
    canAutoTransform_ = on;
    if (on) setCurrentPasteboardObjects(currentPasteboardObjects());
}

// MARK: Current pasteboard objects

PasteboardRecorder::CurrentObjects PasteboardRecorder::currentPasteboardObjects() {
    // Built lazily from the pasteboard when nothing is current; the items came from the pasteboard
    // itself, so they are not written back.
    if (currentPasteboardObjects_.empty()) {
        const auto items = pasteboard().pasteboardItems();
        if (!items.empty())
            setCurrentPasteboardObjects({ClipboardContents::createWithPasteboardItems(
                                            items, moc_->store().shared_from_this())},
                                        false);
    }
    return currentPasteboardObjects_;
}

bool PasteboardRecorder::setCurrentPasteboardObjects(CurrentObjects objects,
                                                     bool rewritePasteboard) {
    currentPasteboardObjects_ = std::move(objects);
    currentPasteboardObjectsRefreshDate_ = platform::Date::now();
    if (!rewritePasteboard) return true;
    std::vector<Contents> clippings;
    for (const auto& object : currentPasteboardObjects_) {
        if (const auto* clipping = std::get_if<Contents>(&object))
            clippings.push_back(*clipping);
        else
            clippings.push_back(std::get<std::shared_ptr<ClipboardContents>>(object)->contents());
    }
    platform::ErrorInfo error;
    if (const auto own =
            writeContentsObjects(pasteboard(), clippings, effectiveContentsTransformer().get(),
                                 std::string(autoGeneratedType), &error)) {
        // The monitor is told the change this write makes, so the recorder doesn't take its own
        // write for a new copy.
        clipboard_.monitor().ignoreNextChange(*own);
        return true;
    }
    // The current objects were replaced above either way; only the return value reports the failed
    // write.
    OV::logMessage("Can't write to the clipboard: %s", error.logText().c_str());
    return false;
}

void PasteboardRecorder::willDeletePasteboardContents(const Contents& contents) {
    // Another context's deletion (a clearing in the background) is told on its thread; the
    // main context's copy of the clipping dies when that save is merged here.
    if (contents->context() != moc_.get()) return;
    // A clipping still current is replaced by a ClipboardContents made from it while it still
    // exists; other entries stay as they are.
    for (auto& object : currentPasteboardObjects_) {
        const auto* clipping = std::get_if<Contents>(&object);
        if (clipping && *clipping == contents)
            object = ClipboardContents::createWithPasteboardContents(
                *contents, moc_->store().shared_from_this());
    }
}

// MARK: Recording

void PasteboardRecorder::reactToChangedPasteboard() {
    // This reaction takes the newest change, which may have come after the poll that saw a
    // change: it is handled here, and no later poll takes it for a new one again. The ones
    // from the poll's on are gone.
    const std::int64_t seen = clipboard_.monitor().processedChangeCount();
    const std::int64_t change = pasteboard().changeCount();
    clipboard_.monitor().markHandled(change);
    // The types asked for an earlier change are of no use any more: that change is lost.
    const std::uint64_t reaction = ++reactions_;
    // Stored applications are cached per change, so a new change looks up blacklist state afresh.
    applicationsOfChange_.clear();
    // A types request still open for an older change will never be taken (reactions_ has moved
    // on), so that change is logged as lost.
    if (changeAwaitingTypes_ && *changeAwaitingTypes_ != change)
        logReplaced(*changeAwaitingTypes_, *changeAwaitingTypes_);
    changeAwaitingTypes_.reset();
    // With recording off, the current objects are cleared without writing the pasteboard, and
    // listeners hear of an external rejection with no payload.
    if (!recordsNewPasteboardContents()) {
        setCurrentPasteboardObjects({}, false);
        POEventer::notifyBeforeExternallyRejectingPOs(std::nullopt, this);
        return;
    }
    // Changes skipped between the processed count and this one are logged: seen 5 and change 8 log
    // changes 5 to 7 as replaced; a seen of 0 logs nothing.
    if (seen > 0 && seen < change) logReplaced(seen, change - 1);
    // The front application and the owner are captured at the change, so later judgments use them
    // even if focus moves during the asynchronous reads.
    frontAtChange_ = platform::Workspace::shared()->frontmostApplication();
    ownerAtChange_ = ownerApplication();
    noteOwnerTake(change);
    // An application blacklist blocks the change before anything is asked of the owner.
    if (!disablesBlacklisting() && anyBlacklistedApps(candidatesWithFrontApplication())) {
        blockChange();
        return;
    }
    // Whether the contents are concealed or an application's own that is blacklisted, their
    // types say: asked without waiting for their owner, judged when they come.
    changeAwaitingTypes_ = change;
    // An answer whose reaction isn't the latest is dropped, as is any answer after the recorder
    // went.
    pasteboard().readAtChangeCount(change, platform::Pasteboard::ReadScope::types,
                                   [this, alive = std::weak_ptr(alive_), reaction,
                                    change](platform::Pasteboard::Reading reading) {
                                       if (alive.expired() || reaction != reactions_) return;
                                       typesCame(change, reading);
                                   });
}

void PasteboardRecorder::typesCame(std::int64_t change,
                                   const platform::Pasteboard::Reading& reading) {
    // Cleared first, so the next reaction doesn't log this change as lost once its answer came.
    changeAwaitingTypes_.reset();
    // Replaced meanwhile: the newer contents are a change of their own. (Whether to record
    // was decided when the change was seen.)
    if (reading.error.code == platform::Pasteboard::superseded) {
        logReplaced(change, change);
        return;
    }
    TypesAndData types;
    // Only types are known here, each with no data, so type checks can't look at contents.
    for (const auto& type : reading.types)
        types.emplace(type, std::nullopt);
    // Concealed contents stay out whatever the application blacklist says.
    const bool blocked = disablesBlacklisting()
                             ? blacklistsConcealedData() && hasType(types, concealedType)
                             : hasBlacklistedTypes(types);
    // With blacklisting disabled only the concealed marker can block, and only when
    // blacklistsConcealedData is on; otherwise hasBlacklistedTypes checks both the marker and the
    // applications the types point to.
    if (blocked) {
        blockChange();
        return;
    }
    // A manual recording hook, when set, replaces the reader; it is not given the change count.
    if (manuallyRecordClipboardContents)
        manuallyRecordClipboardContents();
    else
        readAndAddContentsFromPasteboard(change);
}

void PasteboardRecorder::noteOwnerTake(std::int64_t change) {
    const PasteboardMonitor& monitor = clipboard_.monitor();
    // Reset for each change; set again at the end only when this change continues the run of one
    // owner.
    retakenClipping_.reset();
    changeOfTake_ = change;
    ownerIdentifierAtChange_.reset();
    // A window number may come back for another client once its own went (xclip after
    // xclip): the owner is its window in its process.
    if (const auto window = pasteboard().ownerIdentifier())
        ownerIdentifierAtChange_ = {*window, pasteboard().ownerProcessIdentifier().value_or(-1)};
    // When the changes since the run's last take came, as the pasteboard announced them; the
    // change itself, when it wasn't announced, now.
    std::vector<double> times;
    bool announcedItself = false;
    // Announcements after the run's last change, or just this change when there is no run: with a
    // run at change 10 and change 13 now, those of 11, 12 and 13.
    for (const auto& announced :
         monitor.announcedChangesAfter(retakes_ ? retakes_->change : change - 1)) {
        // Announcements later than this change belong to later reactions.
        if (announced.change > change) break;
        times.push_back(announced.time);
        announcedItself = announced.change == change;
    }
    // An unannounced change gets the current time, so it still takes part in the gap check.
    if (!announcedItself) times.push_back(platform::RunLoop::main().now());
    // The run goes on only for the same owner window in the same process, and only if the recorder
    // hasn't written to the pasteboard since the run's last change.
    bool goesOn = retakes_ && ownerIdentifierAtChange_ &&
                  retakes_->owner == *ownerIdentifierAtChange_ &&
                  monitor.lastOwnChange() <= retakes_->change;
    double last = retakes_ ? retakes_->time : 0;
    // Any gap above retakeGap, starting from the run's last time, ends the run: with a retakeGap
    // of 2, a run time of 9.0 and times 10.0, 11.5, 14.0, the gap of 2.5 ends it.
    for (const double time : times) {
        if (time - last > retakeGap) goesOn = false;
        last = std::max(last, time);
    }
    // Without a known owner there is no run to track.
    if (!ownerIdentifierAtChange_) {
        retakes_.reset();
        return;
    }
    // A new run starts at this change with no clipping; tookClipping fills it in when the change's
    // contents land.
    if (!goesOn) {
        retakes_ = Retakes{*ownerIdentifierAtChange_, change, last, nullptr};
        return;
    }
    retakes_->change = change;
    retakes_->time = last;
    // A continuing run offers its clipping to onUpdate as the one a same-contents retake is
    // compared with, while it still exists.
    if (retakes_->clipping && alive(*retakes_->clipping)) retakenClipping_ = retakes_->clipping;
}

// The change's contents came to this clipping (a new one, or one it duplicates).
void PasteboardRecorder::tookClipping(const Contents& clipping) {
    // Only the run's current change records its clipping; a different clipping logs repeats again.
    if (!retakes_ || retakes_->change != changeOfTake_ || retakes_->clipping == clipping) return;
    retakes_->clipping = clipping;
    retakes_->repeatsLogged = false;
}

void PasteboardRecorder::logReplaced(std::int64_t first, std::int64_t last) {
    if (first == last)
        OV::logMessage(
            "Clipboard change %ld was replaced before it could be read; it is not recorded",
            long(first));
    else
        OV::logMessage("Clipboard changes %ld to %ld were replaced before they could be read; "
                       "they are not recorded",
                       long(first), long(last));
}

// Nothing was read, so the current objects are cleared without writing the pasteboard and
// listeners get no payload.
void PasteboardRecorder::blockChange() {
    setCurrentPasteboardObjects({}, false);
    POEventer::notifyBeforeBlacklistingPOs(std::nullopt, this);
}

// Both callbacks lead back into this recorder; the reader holds them until its read stops, and the
// destructor stops it first.
void PasteboardRecorder::readAndAddContentsFromPasteboard(std::int64_t changeCount) {
    reader_.readContentsOfChangeAndOnUpdate(
        changeCount, [this](const Contents& contents) { onUpdate(contents); },
        [this](const Contents& contents, bool interrupted) { onStop(contents, interrupted); });
}

std::vector<platform::RunningApplication>
PasteboardRecorder::candidatesWithFrontApplication() const {
    // The program that owns the clipboard made the copy, whatever window is in front.
    if (ownerAtChange_) return {*ownerAtChange_};
    // Otherwise the current source candidates, with the front application at the change added when
    // it isn't among them.
    auto candidates = sourceAppCandidates_;
    if (frontAtChange_ &&
        std::find(candidates.begin(), candidates.end(), *frontAtChange_) == candidates.end())
        candidates.push_back(*frontAtChange_);
    return candidates;
}

// The running application of the clipboard owner's process, when the desktop names both.
std::optional<platform::RunningApplication> PasteboardRecorder::ownerApplication() {
    // A process identifier at or below zero counts as unknown.
    const auto owner = pasteboard().ownerProcessIdentifier();
    if (!owner || *owner <= 0) return std::nullopt;
    // The first running application with the owner's process identifier is taken.
    for (auto& application : platform::Workspace::shared()->runningApplications())
        if (application.processIdentifier == *owner) return std::move(application);
    return std::nullopt;
}

bool PasteboardRecorder::anyBlacklistedApps(
    const std::vector<platform::RunningApplication>& applications) {
    return std::any_of(applications.begin(), applications.end(), [this](const auto& application) {
        // An application without a bundle identifier can't be looked up, so it never counts as
        // blacklisted.
        if (application.bundleIdentifier.empty()) return false;
        const auto stored = storedApplication(application.bundleIdentifier);
        return stored && stored->blacklisted();
    });
}

std::shared_ptr<PasteboardContentsApp>
PasteboardRecorder::storedApplication(const std::string& bundleID) {
    // Misses are cached too (a null entry), so one change asks the context once per identifier
    // unless the cached object went or changed identifier.
    const auto found = applicationsOfChange_.find(bundleID);
    // One deleted meanwhile (or given another identifier) is asked about anew.
    if (found != applicationsOfChange_.end() &&
        (!found->second || (alive(*found->second) && found->second->bundleID() == bundleID)))
        return found->second;
    auto stored = PasteboardContentsApp::applicationWithBundleID(bundleID, *moc_);
    applicationsOfChange_[bundleID] = stored;
    return stored;
}

bool PasteboardRecorder::hasBlacklistedTypes(const TypesAndData& types) {
    // No types means nothing to judge: an empty types answer never blocks.
    if (types.empty()) return false;
    if (blacklistsConcealedData() && hasType(types, concealedType)) return true;
    // The types can name source applications besides the front one; any blacklisted one blocks.
    const auto applications = appFinder_.sourceAppsOfTypesAndMaybeData(types);
    return applications && anyBlacklistedApps(*applications);
}

bool PasteboardRecorder::blacklisted(PasteboardContents& contents) {
    // A clipping already tied to an application is judged by it alone; otherwise by the owner or
    // candidates at the change.
    if (const auto application = contents.application()) return application->blacklisted();
    return anyBlacklistedApps(candidatesWithFrontApplication());
}

bool PasteboardRecorder::hasRejectedTypesInTypesAndData(const TypesAndData& typesAndData) {
    // A marker that came only with a later read of the change.
    if (blacklistsConcealedData() && hasType(typesAndData, concealedType)) return true;
    if (hasType(typesAndData, universalClipboardType) &&
        defaults().boolForKey("RejectUniversalClipboardContents"))
        return true;
    return hasType(typesAndData, autoGeneratedType) &&
           !defaults().boolForKey("RecordAutoGeneratedContents");
}

bool PasteboardRecorder::unconditionallyRejectsContents(PasteboardContents& contents,
                                                        const TypesAndData& typesAndData) {
    if (hasRejectedTypesInTypesAndData(typesAndData)) return true;

    // The exclusive-recording defaults hold the last recording as a bundle identifier and a
    // checksum; contents with that checksum that another application recorded are rejected.
    if (defaultsForExclusiveRecording) {
        const auto record = defaultsForExclusiveRecording->arrayForKey("LastPasteboardRecording");
        if (record && record->size() == 2) {
            const platform::Value& recorder = (*record)[0];
            const platform::Value& crc = (*record)[1];
            // The checksum travels as the signed number of the same 64 bits.
            if (recorder.isString() && recorder.asString() != OV::appBundleIdentifier() &&
                crc.isInteger() && std::uint64_t(crc.asInteger()) == contents.crc64() &&
                record != lastPasteboardRecordingRejected_) {
                lastPasteboardRecordingRejected_ = record;
                return true;
            }
            lastPasteboardRecordingRejected_.reset();
        }
    }

    // Empty means no entry has non-empty raw data: types with only missing or zero-length data
    // count as empty and are rejected unless RecordEmptyPasteboardContents is set.
    const bool empty =
        std::none_of(typesAndData.begin(), typesAndData.end(), [](const auto& entry) {
            const auto& typeAndData = entry.second;
            return typeAndData && typeAndData->rawData() && !typeAndData->rawData()->empty();
        });
    return empty && !defaults().boolForKey("RecordEmptyPasteboardContents");
}

bool PasteboardRecorder::newContents(const PasteboardContents& contents) {
    // A clipping not yet saved is new; a later read of the same change merges into the one saved
    // at its first update, which then only counts as updated.
    return contents.isInserted();
}

std::optional<platform::RunningApplication> PasteboardRecorder::pickSourceAppFromCandidates() {
    if (sourceAppCandidates_.empty()) return std::nullopt;
    // The candidate that matches the front application now, by bundle identifier, wins; else the
    // first; none without candidates.
    if (const auto front = platform::Workspace::shared()->frontmostApplication()) {
        const auto found = std::find_if(
            sourceAppCandidates_.begin(), sourceAppCandidates_.end(),
            [&front](const auto& app) { return app.bundleIdentifier == front->bundleIdentifier; });
        if (found != sourceAppCandidates_.end()) return *found;
    }
    return sourceAppCandidates_.front();
}

void PasteboardRecorder::addContentsFromPasteboard(const Contents& contents) {
    // Published for other recorders sharing these defaults, the checksum as the signed value of
    // its 64 bits, the time as seconds since 1970.
    if (defaultsForExclusiveRecording) {
        defaultsForExclusiveRecording->set(
            "LastPasteboardRecording",
            platform::Value::Array{OV::appBundleIdentifier(), std::int64_t(contents->crc64())});
        defaultsForExclusiveRecording->set("LastPasteboardRecordingTimestamp",
                                           contents->creationDate().secondsSince1970());
    }
    // The clipboard's owner where the desktop names it; else the likeliest candidate.
    if (const auto source = ownerAtChange_ ? ownerAtChange_ : pickSourceAppFromCandidates()) {
        // The icon when it was looked up before; else the application gets it when it comes.
        const auto fetched = fetchedIcons_.find(source->icon);
        // Icons are cached by name; a lookup that failed leaves a null image, so that name isn't
        // fetched again.
        const platform::Image icon =
            fetched == fetchedIcons_.end() ? platform::Image() : fetched->second;
        // An application without a bundle identifier is found or made by name; one with it is
        // given this change's cached stored application.
        const auto application =
            source->bundleIdentifier.empty()
                ? PasteboardContentsApp::findOrCreateApplication(
                      source->localizedName, source->bundleIdentifier, icon, *moc_)
                : PasteboardContentsApp::findOrCreateApplication(
                      source->localizedName, source->bundleIdentifier,
                      storedApplication(source->bundleIdentifier), icon, *moc_);
        // Cached so later checks of this change see the same object.
        if (application && !source->bundleIdentifier.empty())
            applicationsOfChange_[source->bundleIdentifier] = application;
        // An application without an icon gets the cached one, or a fetch when the name was never
        // looked up; a cached null means the theme has none.
        if (application && application->icon().isNull() && !source->icon.empty()) {
            if (fetched != fetchedIcons_.end() && !fetched->second.isNull())
                application->setIcon(fetched->second);
            else if (fetched == fetchedIcons_.end())
                fetchIcon(application, source->icon);
        }
        if (application) {
            contents->setApplication(application);
            // Listeners hear of an application only when it was made now, not found.
            if (application->isInserted())
                POEventer::notifyBeforeAddingApps(payloadOf(application), this);
        }
    }
    // Listeners hear before adding, the clipping becomes current without a rewrite, the save
    // follows, then listeners hear while adding; the after-adding notice waits for onStop.
    POEventer::notifyBeforeAddingPOs(payloadOf(contents), this);
    setCurrentPasteboardObjects({contents}, false);
    saveOrError(*moc_, "Can't save new contents");
    POEventer::notifyWhenAddingPOs(payloadOf(contents), this);
}

void PasteboardRecorder::fetchIcon(const std::shared_ptr<PasteboardContentsApp>& application,
                                   const std::string& iconName) {
    // One fetch per icon name at a time; a request while one is running is dropped.
    if (!iconsBeingFetched_.insert(iconName).second) return;
    auto theme = platform::IconTheme::shared();
    // Found again as findOrCreateApplication finds it: the context may have let the object
    // go meanwhile, and the save gave a new one another id.
    const std::optional<std::string> bundleID = application->bundleID();
    const std::string name = application->name();
    // Reading, decoding and scaling run on a worker; only the store is touched back on the main
    // loop.
    platform::DispatchQueue::global().async([this, alive = std::weak_ptr(alive_), theme, iconName,
                                             bundleID, name] {
        platform::Image icon;
        if (const auto bytes = theme->iconData(iconName, applicationIconSize))
            icon = platform::Image::decode(*bytes);
        if (!icon.isNull())
            icon = OV::imageWithinSize(icon,
                                       {double(applicationIconSize), double(applicationIconSize)});
        platform::RunLoop::main().post([this, alive, iconName, bundleID, name, icon] {
            if (alive.expired()) return;
            iconsBeingFetched_.erase(iconName);
            // The result, null included, is cached before anything else, so a failed name isn't
            // fetched again.
            fetchedIcons_[iconName] = icon;
            if (icon.isNull()) {
                OV::logMessage("No icon '%s' in the desktop's icon theme", iconName.c_str());
                return;
            }
            // Looked up by bundle identifier when the application had one, else by name.
            const auto application =
                bundleID ? PasteboardContentsApp::applicationWithBundleID(*bundleID, *moc_)
                         : PasteboardContentsApp::applicationWithName(name, std::nullopt, *moc_);
            // An application gone, or given an icon meanwhile, is left alone.
            if (!application || !::alive(*application) || !application->icon().isNull()) return;
            application->setIcon(icon);
            saveOrError(*moc_, "Can't save the icon of an application");
        });
    });
}

void PasteboardRecorder::deleteTransientRecordingOfPopUpTool(const Contents& lastRecorded,
                                                             platform::Date date,
                                                             const TypesAndData& typesAndData) {
    if (!lastRecorded || !alive(*lastRecorded) || !hasType(typesAndData, transientType) ||
        !hasType(typesAndData, autoGeneratedType))
        return;
    // The tool's bundle identifier may be set in the defaults; this registers the fallback.
    defaults().registerDefaults({{"PopClipBundleID", "com.pilotmoon.popclip"}});
    const auto toolID = defaults().stringForKey("PopClipBundleID");
    if (!toolID) return;
    // The tool merely running is not enough: the new contents must be its own.
    const auto owner = pasteboard().ownerProcessIdentifier();
    if (!owner) return;
    const auto running = platform::Workspace::shared()->runningApplications();
    const bool fromTool = std::any_of(running.begin(), running.end(), [&](const auto& app) {
        return app.bundleIdentifier == *toolID && app.processIdentifier == *owner;
    });
    if (!fromTool) return;
    // The last recording goes only when made at most one second before the new contents: 0.4 s
    // earlier it is deleted, 1.2 s earlier or a negative gap keeps it.
    const double since = date.secondsSince1970() - lastRecorded->creationDate().secondsSince1970();
    if (since >= 0 && since <= 1.0) lastRecorded->context()->deleteObject(lastRecorded);
}

void PasteboardRecorder::onUpdate(const Contents& contents) {
    TypesAndData typesAndData;
    // The clipping's types and data, keyed by type, feed every check below.
    for (auto& [type, typeAndData] : contents->distinctTypesAndData())
        typesAndData.emplace(type, std::move(typeAndData));
    // The candidates change only when the types name applications; otherwise the earlier ones
    // stay.
    if (auto applications = appFinder_.sourceAppsOfTypesAndMaybeData(typesAndData))
        sourceAppCandidates_ = std::move(*applications);

    // Checks run from strongest to weakest: unconditional rejection, blacklist, owner retake,
    // duplicate, external rule; each rejection deletes the clipping and stops the read.
    if (unconditionallyRejectsContents(*contents, typesAndData)) {
        // A rejected transient recording may also take back the pop-up tool's previous recording.
        deleteTransientRecordingOfPopUpTool(lastRecorded_, contents->creationDate(), typesAndData);
        reject(contents, nullptr);
        return;
    }
    if (!disablesBlacklisting() && blacklisted(*contents)) {
        POEventer::notifyBeforeBlacklistingPOs(payloadOf(contents), this);
        reject(contents, nullptr);
        return;
    }
    // Its owner took the clipboard again with what it had: the clipping stays as it is.
    if (retakenClipping_ && alive(*retakenClipping_) && retakenClipping_ != contents &&
        contents->hasSameContentsAs(*retakenClipping_)) {
        if (retakes_ && !retakes_->repeatsLogged)
            OV::logMessage("Clipboard change %ld: its owner took the clipboard again with the same "
                           "contents; it is not recorded, nor are its repeats while they keep "
                           "coming",
                           long(changeOfTake_));
        if (retakes_) retakes_->repeatsLogged = true;
        reject(contents, retakenClipping_);
        return;
    }
    // A duplicate becomes the current object and joins the owner's run in place of the new
    // clipping.
    if (duplicateOfContents) {
        if (const auto duplicate = duplicateOfContents(contents)) {
            POEventer::notifyBeforeDuplicatingPOs(payloadOf(duplicate), this);
            tookClipping(duplicate);
            reject(contents, duplicate);
            return;
        }
    }
    if (rejectsContents && rejectsContents(contents)) {
        POEventer::notifyBeforeExternallyRejectingPOs(payloadOf(contents), this);
        reject(contents, nullptr);
        return;
    }
    // A re-read that merged into the saved clipping is only announced as an update; it was added
    // at its first read.
    if (!newContents(*contents)) {
        POEventer::notifyBeforeUpdatingPOs(payloadOf(contents), this);
        return;
    }
    addContentsFromPasteboard(contents);
    // Kept so onStop announces it once the read ends, and so a rejection later in this read
    // forgets it.
    addedByThisRead_ = contents;
    tookClipping(contents);
}

bool PasteboardRecorder::mayAutoTransform() {
    // Only with at least one transformation, the switch on and no unhandled change waiting.
    return contentsTransformer_->transformationCount() != 0 && canAutoTransform_ &&
           !clipboard_.monitor().detectsNewChange();
}

void PasteboardRecorder::reject(const Contents& contents, const Contents& duplicate) {
    // The rejected contents are used for the transformation before they are deleted; the current
    // objects then become the duplicate or nothing, without writing the pasteboard.
    if (mayAutoTransform()) setCurrentPasteboardObjects({contents});
    setCurrentPasteboardObjects(duplicate ? CurrentObjects{duplicate} : CurrentObjects{}, false);
    // An earlier read of this change saved it: it leaves the store again at the stop's save,
    // unannounced.
    if (addedByThisRead_ == contents) addedByThisRead_.reset();
    // Deleted only while still in a context; stopping the reader then runs onStop, whose save
    // takes the deletion.
    if (alive(*contents)) moc_->deleteObject(contents);
    reader_.stopReading();
}

void PasteboardRecorder::onStop(const Contents& contents, bool interrupted) {
    // Only a read that ended on its own with a live clipping is transformed; an interrupted one's
    // contents were already replaced.
    if (contents && alive(*contents) && !interrupted && mayAutoTransform())
        setCurrentPasteboardObjects({contents});
    // The read's changes are saved unless only row heights changed.
    if (hasChangesBesidesRowHeights(*moc_)) saveOrError(*moc_, "Can't save POs");
    if (contents && alive(*contents)) contents->turnItemsIntoFaults();
    const Contents added = std::move(addedByThisRead_);
    addedByThisRead_.reset();
    // Only a clipping this read added and still alive is announced and becomes lastRecorded_,
    // which the pop-up tool check compares with next.
    if (added && alive(*added)) {
        POEventer::notifyAfterAddingPOs(payloadOf(added), this);
        lastRecorded_ = added;
    } else {
        lastRecorded_.reset();
    }
    // The per-change application cache ends with the read.
    applicationsOfChange_.clear();
}
