// Not used by the program yet: a host that hands in item providers (drops or shares into the
// program).
#pragma once

#include "capture/providers/ItemProviderLoading.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

namespace platform::store {
class Context;
}
class PasteboardContents;

// Contents that reach the program as item providers (a drop, a share) instead of through
// the clipboard become clippings here: every readable type of every provider is loaded into
// entries (loadPasteableDataForType), and each provider's entries make one new clipping,
// announced on the POEventer bus like a recorded one ("BeforeAddingPOs", the save,
// "AfterAddingPOs"), with the loader as poster.
//
//     auto loader = ItemProviderPOLoader::initWithPOMOC(mainContext);
//     loader->createPOsFromItemProviders(platform::itemProvidersFromMimeData(*drop), {},
//                                        [](const auto& clippings) {...});
//
// Loading waits for every provider, but not forever: a provider that has not answered
// within itemProvidersLoadingTimeout seconds of the main run loop's clock counts as failed,
// and what it answers later is dropped (with its temporary files).

// The bookkeeping of one provider being loaded: how many types were asked for, how many
// answered, whether an error stopped it, and the entries so far. (Plain name of the state
// object of the loading; one per provider.)
struct ItemProviderLoaderState {
    std::uint64_t numTypesToLoad = 0;
    std::int32_t completed = 0;
    bool aborted = false;
    // One answer per type, kept in the types' order so that the entries come out in the
    // order the provider prefers them, whichever answer arrives first.
    std::vector<std::optional<ProviderEntries>> answers;
    std::mutex lock;

    ProviderEntries dict() const;
};

inline constexpr double itemProvidersLoadingTimeout = 30;

// Loads every type of the provider except those never read. Each type's failure is logged
// and the others go on, unless `abortsOnError`, where the first failure ends the loading
// with the entries so far and that error. A provider that yields no entry at all, but had
// errors, answers its last error: an empty success would make an empty clipping. A provider
// without types to load answers no entries at once.
void loadItemProvider(const ItemProviderPtr& provider, bool abortsOnError,
                      EntriesCompletion completion);

// One provider's answer: its entries, or the error that stopped it.
using ProviderAnswer = std::variant<ProviderEntries, platform::ErrorInfo>;
using ProviderAnswers = std::vector<std::pair<ItemProviderPtr, ProviderAnswer>>;

// Loads all providers at once; the completion gets every provider's answer, in the
// providers' order, on the thread of the last answer (on the main run loop after a time-out;
// at once for no providers). With "DbgTypesAndData" set, each answer is logged as it comes.
void loadItemProviders(const std::vector<ItemProviderPtr>& providers,
                       std::function<void(ProviderAnswers answers)> completion,
                       double timeoutSeconds = itemProvidersLoadingTimeout);

// Formerly NSItemProviderPOLoader.
class ItemProviderPOLoader : public std::enable_shared_from_this<ItemProviderPOLoader> {
public:
    using Clippings = std::vector<std::shared_ptr<PasteboardContents>>;
    using ClippingsBlock = std::function<void(const Clippings& clippings)>;
    // Called with the new clippings, or nullopt when no provider loaded.
    using Completion = std::function<void(const std::optional<Clippings>& clippings)>;

    static std::shared_ptr<ItemProviderPOLoader>
    initWithPOMOC(std::shared_ptr<platform::store::Context> moc);

    const std::shared_ptr<platform::store::Context>& moc() const { return moc_; }

    // Loads the providers, then makes their clippings on the context's queue. The loader
    // keeps itself alive until the completion has run.
    void createPOsFromItemProviders(const std::vector<ItemProviderPtr>& providers,
                                    ClippingsBlock beforeSavingCreatedPOs, Completion completion);
    // Makes one clipping of each set of entries that yields at least one type and data; a
    // value under "title" names it, files move into the store's disk cache. On the
    // context's queue.
    void createPOsForDictionaries(const std::vector<ProviderEntries>& dictionaries,
                                  ClippingsBlock beforeSavingPOs, ClippingsBlock completion);

private:
    explicit ItemProviderPOLoader(std::shared_ptr<platform::store::Context> moc)
        : moc_(std::move(moc)) {}

    std::shared_ptr<platform::store::Context> moc_;
};
