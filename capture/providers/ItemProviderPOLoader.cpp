/*
 * Turns item providers into stored clippings in three stages. loadItemProvider starts loading
 * every readable type of one provider at once and merges the per-type entries in the provider's
 * type order. loadItemProviders does that for a batch of providers under one main-run-loop timer
 * and hands back one answer per provider, with a time-out error for any provider that hasn't
 * answered. ItemProviderPOLoader keeps the providers that yielded entries and, on its context's
 * queue, makes one clipping per provider, moving temporary files into the store's disk cache and
 * announcing the additions around the save. Each stage shares its state through a heap object that
 * every callback captures and that a mutex guards, because answers arrive on any thread.
 */
#include "capture/providers/ItemProviderPOLoader.h"

#include "capture/clipboard/PasteboardTypeLists.h"
#include "foundation/data/HexDump.h"
#include "foundation/runtime/Log.h"
#include "model/ContextExtras.h"
#include "model/DiskCache.h"
#include "model/POEventer.h"
#include "model/PasteboardContents.h"
#include "model/PasteboardContentsItemTypeAndData.h"
#include "platform/base/ErrorInfo.h"
#include "platform/base/RunLoop.h"
#include "platform/base/Timer.h"
#include "platform/base/UserDefaults.h"
#include "platform/text/UTI.h"

#include <algorithm>
#include <sstream>

using platform::ErrorInfo;

namespace {

// Domain and code of the error recorded for a provider that has no answer when the batch finishes.
constexpr const char* loadingErrorDomain = "ItemProviderLoading";
constexpr std::int64_t timedOut = 2;

// The "DbgTypesAndData" lines of one provider's answer.
void logAnswer(const platform::ItemProvider& provider, const ProviderAnswer& answer) {
    auto defaults = platform::UserDefaults::standardShared();
    if (!defaults->boolForKey("DbgTypesAndData")) return;
    OV::logMessage("Load item provider: %p", static_cast<const void*>(&provider));
    if (const auto* error = std::get_if<ErrorInfo>(&answer)) {
        OV::logMessage("\tError: %s", error->logText().c_str());
        return;
    }
    const auto registered = provider.registeredTypeIdentifiers();
    // A negative count is clamped to 0, which turns the hex dump off; otherwise each data value is
    // dumped with that count as the limit, 32 bytes per line, each line indented by a tab.
    const auto dumpBytes =
        std::size_t(std::max<std::int64_t>(0, defaults->integerForKey("DbgTypesAndDataBytes")));
    for (const auto& [type, value] : std::get<ProviderEntries>(answer).entries()) {
        std::string shown = type;
        // A dynamic type identifier gets its decoded form appended in parentheses when
        // decodedDynamicUTI yields one.
        if (type.starts_with("dyn.a"))
            if (auto decoded = platform::decodedDynamicUTI(type)) shown += " (" + *decoded + ")";
        // A type the provider never registered was derived by the loading, for example
        // "public.png" from "public.image" or a web page's "title".
        const char* marker =
            std::find(registered.begin(), registered.end(), type) == registered.end() ? " (added)"
                                                                                      : "";
        if (const auto* data = std::get_if<platform::Data>(&value)) {
            std::string dump;
            if (dumpBytes != 0) {
                std::ostringstream out;
                OV::HexDump hex(out);
                hex.setLinePrefix("\t");
                hex.setBytesPerLine(32);
                hex.dump(data->bytes(), data->size(), dumpBytes);
                dump = "\n" + out.str();
            }
            OV::logMessage("\t%s%s  ->  %ld bytes%s", shown.c_str(), marker, long(data->size()),
                           dump.c_str());
        } else if (const auto* owner = std::get_if<std::shared_ptr<FileOwner>>(&value)) {
            OV::logMessage("\t%s%s  ->  %s", shown.c_str(), marker,
                           (*owner)->ownedFileURL().absoluteString().c_str());
        } else {
            OV::logMessage("\t%s%s  ->  %s", shown.c_str(), marker,
                           std::get<std::string>(value).c_str());
        }
    }
}

} // namespace

// Merges the answered types in type order and skips types still unanswered. Because set replaces
// in place, a type produced by two provider types keeps the first one's position and the last
// one's value.
ProviderEntries ItemProviderLoaderState::dict() const {
    ProviderEntries entries;
    for (const auto& answer : answers)
        if (answer) entries.addEntries(*answer);
    return entries;
}

void loadItemProvider(const ItemProviderPtr& provider, bool abortsOnError,
                      EntriesCompletion completion) {
    // Rejected types are neither loaded nor counted, and they are left out of availableTypes, so
    // the derived-entry rules treat the provider as not offering them.
    std::vector<std::string> types;
    for (auto& type : provider->registeredTypeIdentifiers())
        if (!OV::isDataTypeToAvoidReading(type)) types.push_back(std::move(type));
    if (types.empty()) return completion({}, std::nullopt);
    // Each callback writes only its own slot, so answers[i] always belongs to types[i].
    const TypeSet availableTypes(types.begin(), types.end());

    auto state = std::make_shared<ItemProviderLoaderState>();
    state->numTypesToLoad = types.size();
    state->answers.resize(types.size());
    // The last failure, for a provider that ends up with nothing else to show.
    auto lastError = std::make_shared<ProviderError>();
    for (std::size_t index = 0; index < types.size(); ++index) {
        loadPasteableDataForType(provider, types[index], availableTypes,
                                 [state, lastError, index, type = types[index], abortsOnError,
                                  completion](ProviderEntries entries, ProviderError error) {
                                     // Callbacks may arrive on different threads. Everything below
                                     // runs under the state's lock, including the completion.
                                     std::lock_guard lock(state->lock);
                                     ++state->completed;
                                     // After an abort the completion has already run, so later
                                     // answers are only counted and then dropped.
                                     if (state->aborted) return;
                                     // The first error ends the loading: dict() then holds only
                                     // the types answered before it.
                                     if (error && abortsOnError) {
                                         state->aborted = true;
                                         completion(state->dict(), std::move(error));
                                         return;
                                     }
                                     // Without an abort, a failing type keeps whatever entries
                                     // came with its error. lastError ends up as the error that
                                     // arrived last, not the error of the last type.
                                     if (error) {
                                         OV::logMessage("%s: Can't load data for type %s: %s",
                                                        "loadItemProvider", type.c_str(),
                                                        error->logText().c_str());
                                         *lastError = std::move(error);
                                     }
                                     state->answers[index] = std::move(entries);
                                     // Only the answer that brings completed up to numTypesToLoad
                                     // finishes the loading. For example, if three types answer in
                                     // the order 2, 0, 1, the completion runs in type 1's callback
                                     // and still lists the entries of types 0, 1 and 2 in that
                                     // order.
                                     if (std::uint64_t(state->completed) != state->numTypesToLoad)
                                         return;
                                     auto dict = state->dict();
                                     // Errors decide the outcome only when nothing loaded; with
                                     // any entry present, the provider succeeds and its errors are
                                     // only logged.
                                     if (dict.empty() && *lastError)
                                         return completion({}, *lastError);
                                     completion(std::move(dict), std::nullopt);
                                 });
    }
}

void loadItemProviders(const std::vector<ItemProviderPtr>& providers,
                       std::function<void(ProviderAnswers answers)> completion,
                       double timeoutSeconds) {
    // With no providers, no timer is scheduled.
    if (providers.empty()) return completion({});
    struct Batch {
        std::mutex mutex;
        std::vector<ItemProviderPtr> providers;
        std::vector<std::optional<ProviderAnswer>> answers;
        std::size_t answered = 0;
        std::function<void(ProviderAnswers)> completion;
        std::shared_ptr<platform::Timer> timeout;

        // Takes the completion and the answers once; every missing answer a time-out error.
        std::optional<std::pair<std::function<void(ProviderAnswers)>, ProviderAnswers>> finish() {
            // An empty completion marks the batch as finished. If the timer races the last answer,
            // the second caller gets nothing, so the completion runs once.
            if (!completion) return std::nullopt;
            // Dropping the timer pointer also releases the closure that holds the batch.
            if (timeout) timeout->invalidate();
            timeout.reset();
            ProviderAnswers all;
            // Unanswered slots become the time-out error; for example, three providers of which
            // only the second answered give error, answer, error.
            for (std::size_t index = 0; index < providers.size(); ++index)
                all.emplace_back(providers[index], answers[index].value_or(ErrorInfo{
                                                       loadingErrorDomain,
                                                       timedOut,
                                                       "The item provider didn't answer in time",
                                                       {}}));
            return std::pair{std::exchange(completion, {}), std::move(all)};
        }
    };
    auto batch = std::make_shared<Batch>();
    batch->providers = providers;
    batch->answers.resize(providers.size());
    batch->completion = std::move(completion);
    {
        // The timer is assigned under the mutex because finish() reads and resets it under the
        // same mutex, from whichever thread ends the batch.
        std::lock_guard lock(batch->mutex);
        batch->timeout = platform::RunLoop::main().scheduleTimer(
            // Holds the batch: a provider may drop its completion without calling it.
            timeoutSeconds, false, [batch](platform::Timer&) {
                // The completion is taken under the mutex but called after unlocking, so the
                // caller's code runs with no lock held. Answers arriving meanwhile find the
                // completion gone.
                std::unique_lock lock(batch->mutex);
                auto finished = batch->finish();
                lock.unlock();
                if (finished) finished->first(std::move(finished->second));
            });
    }
    for (std::size_t index = 0; index < providers.size(); ++index) {
        loadItemProvider(providers[index], false,
                         [batch, index](ProviderEntries entries, ProviderError error) {
                             // With abortsOnError false, an error always comes with no entries, so
                             // keeping only the error loses nothing.
                             ProviderAnswer answer = error ? ProviderAnswer(std::move(*error))
                                                           : ProviderAnswer(std::move(entries));
                             std::unique_lock lock(batch->mutex);
                             if (!batch->completion) return; // answered after the time-out
                             // Logging happens under the mutex, so one provider's lines never
                             // interleave with another's.
                             logAnswer(*batch->providers[index], answer);
                             batch->answers[index] = std::move(answer);
                             if (++batch->answered != batch->providers.size()) return;
                             auto finished = batch->finish();
                             lock.unlock();
                             if (finished) finished->first(std::move(finished->second));
                         });
    }
}

std::shared_ptr<ItemProviderPOLoader>
ItemProviderPOLoader::initWithPOMOC(std::shared_ptr<platform::store::Context> moc) {
    // The constructor is private, so every loader is shared-owned, as shared_from_this in
    // createPOsFromItemProviders requires.
    return std::shared_ptr<ItemProviderPOLoader>(new ItemProviderPOLoader(std::move(moc)));
}

void ItemProviderPOLoader::createPOsFromItemProviders(const std::vector<ItemProviderPtr>& providers,
                                                      ClippingsBlock beforeSavingCreatedPOs,
                                                      Completion completion) {
    // Both closures hold self, which keeps the loader and its context alive until the context's
    // work has run.
    auto self = shared_from_this();
    loadItemProviders(
        providers, [self, beforeSavingCreatedPOs, completion](ProviderAnswers answers) {
            std::vector<ProviderEntries> dictionaries;
            // A provider that failed or timed out is logged and left out; the remaining providers
            // keep their order.
            for (auto& [provider, answer] : answers) {
                if (auto* entries = std::get_if<ProviderEntries>(&answer))
                    dictionaries.push_back(std::move(*entries));
                else
                    OV::logMessage("Error loading item provider %p: %s",
                                   static_cast<const void*>(provider.get()),
                                   std::get<ErrorInfo>(answer).logText().c_str());
            }
            self->moc_->perform(
                [self, dictionaries = std::move(dictionaries), beforeSavingCreatedPOs, completion] {
                    // Nullopt means no provider loaded. Loaded providers that make no clipping
                    // give an empty list instead.
                    if (dictionaries.empty()) {
                        if (completion) completion(std::nullopt);
                        return;
                    }
                    self->createPOsForDictionaries(dictionaries, beforeSavingCreatedPOs,
                                                   [completion](const Clippings& clippings) {
                                                       if (completion) completion(clippings);
                                                   });
                });
        });
}

void ItemProviderPOLoader::createPOsForDictionaries(
    const std::vector<ProviderEntries>& dictionaries, ClippingsBlock beforeSavingPOs,
    ClippingsBlock completion) {
    auto& context = *moc_;
    // The cache is looked up once for all dictionaries. Without a disk cache, every file entry is
    // skipped with the preset error text.
    const auto cache = diskCache(context.store());
    Clippings clippings;
    for (const auto& dictionary : dictionaries) {
        TADs entries;
        std::optional<std::string> name;
        for (const auto& [type, value] : dictionary.entries()) {
            // Strings count only as titles; a string under any other key is dropped.
            if (const auto* title = std::get_if<std::string>(&value)) {
                if (type == "title") name = *title;
            } else if (const auto* data = std::get_if<platform::Data>(&value)) {
                // A provider's type is another program's word: never read as a command.
                entries.push_back(PasteboardContentsItemTypeAndData::pasteboardEntry(type, *data));
            } else {
                const auto& owner = std::get<std::shared_ptr<FileOwner>>(value);
                ErrorInfo error{"", 0, "The store has no disk cache", {}};
                auto cacheURL = cache ? cache->acquireExternalItemAtURL(owner->ownedFileURL(),
                                                                        false, std::nullopt, &error)
                                      : std::nullopt;
                if (!cacheURL) {
                    OV::logMessage("%s: Can't move '%s' to '%s: %s", "createPOsForDictionaries",
                                   owner->ownedFileURL().absoluteString().c_str(), "(null)",
                                   error.logText().c_str());
                    continue;
                }
                PasteboardContentsItemTypeAndData entry;
                // A file under the file-URL type becomes a file-URL entry; a file under any other
                // type keeps its type and points at the cached copy.
                if (type == PasteboardContentsItemTypeAndData::fileURLType)
                    entry.setFileURL(*cacheURL);
                else
                    entry.setType(type, *cacheURL);
                entries.push_back(std::move(entry));
            }
        }
        // A provider that left nothing storable (only a title, or files that couldn't be
        // taken) makes no empty clipping.
        if (entries.empty()) continue;
        auto clipping = PasteboardContents::createWithTypesAndData(entries, context);
        if (name) clipping->setName(name);
        clippings.push_back(std::move(clipping));
    }
    // beforeSavingPOs sees the clippings even when there are none, before any notification or
    // save.
    if (beforeSavingPOs) beforeSavingPOs(clippings);
    // Without clippings, nothing is announced or saved.
    if (clippings.empty()) {
        if (completion) completion(clippings);
        return;
    }
    // The order is BeforeAddingPOs, the save, turning each clipping's items into faults, then
    // AfterAddingPOs, with this loader as poster of both.
    const POEventer::Objects objects(clippings.begin(), clippings.end());
    POEventer::notifyBeforeAddingPOs(objects, this);
    saveOrError(context, "Can't save contents created from item providers");
    for (const auto& clipping : clippings)
        clipping->turnItemsIntoFaults();
    POEventer::notifyAfterAddingPOs(objects, this);
    if (completion) completion(clippings);
}
