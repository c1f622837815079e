// Not used by the program yet: a host that hands in item providers (drops or shares into the
// program).
#pragma once

#include "foundation/files/FileOwner.h"
#include "platform/base/Data.h"
#include "platform/base/URL.h"
#include "platform/base/Value.h"
#include "platform/desktop/ItemProvider.h"
#include "platform/image/Image.h"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace platform {
struct ErrorInfo;
} // namespace platform

// What the program can store of one type of an item provider: the type's data, or a file,
// or entries derived from it (the UTF-8 text of a plain text or a URL, a PNG of an image,
// the address and selection of a shared web page). The item-provider loading calls
// loadPasteableDataForType() for every type of every provider it receives.
//
//     loadPasteableDataForType(provider, "public.plain-text", {"public.plain-text"},
//                              [](ProviderEntries entries, std::optional<ErrorInfo> error) {
//         // "public.plain-text" and the derived "public.utf8-plain-text"
//     });
//
// Every completion is called exactly once, on whatever thread the provider answered; nothing
// here locks, so callers serialise their own bookkeeping.

// A loaded value: data, the owner of a temporary file with the data (the file goes with
// its last owner), or, under the key "title", a web page's title.
using ProviderValue = std::variant<platform::Data, std::shared_ptr<FileOwner>, std::string>;

// Pasteboard type → value, in the order the entries were added; setting a type again
// replaces its value in place.
class ProviderEntries {
public:
    using Entry = std::pair<std::string, ProviderValue>;

    void set(const std::string& type, ProviderValue value);
    // Sets every entry of `other`, in its order.
    void addEntries(const ProviderEntries& other);
    const ProviderValue* find(const std::string& type) const;
    bool contains(const std::string& type) const { return find(type) != nullptr; }
    const std::vector<Entry>& entries() const { return entries_; }
    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }

private:
    std::vector<Entry> entries_;
};

using ProviderError = std::optional<platform::ErrorInfo>;
using EntriesCompletion = std::function<void(ProviderEntries entries, ProviderError error)>;
using TypeSet = std::set<std::string>;
using ItemProviderPtr = std::shared_ptr<platform::ItemProvider>;

// The type the program stores web addresses under, beside their text.
inline constexpr const char* webURLType = "com.quorventix.web-url";
// The key under which a shared web page's property list carries what the page's script
// gathered ("URL", "baseURI", "title", "selectedText").
inline constexpr const char* webPagePreprocessingResultsKey =
    "NSExtensionJavaScriptPreprocessingResultsKey";

// The entries of one type, by the type:
//   - "public.image": the item as an image, written as a PNG file under "public.png";
//   - "public.file-url": the URL's absolute string under "public.file-url";
//   - "com.apple.property-list": a shared web page's selection as UTF-8 text with its address
//     under "com.quorventix.web-url", or without a selection its address as the text and its
//     title under "title"; a property list without such results as a file of its type;
//   - any other type: its file or data (loadFileOrDataForType), then mayLoadOtherData().
// The completion gets what was loaded and the error of the load, if any.
void loadPasteableDataForType(const ItemProviderPtr& provider, const std::string& type,
                              const TypeSet& availableTypes, EntriesCompletion completion);

// Adds at most one derived entry to `loadedSoFar`, by the first rule that applies: plain
// text as UTF-8 text, a URL's text as UTF-8 text (each when the provider offers no UTF-8
// text), a movie as a file under "public.file-url" (when the provider offers no file URL).
// A derived load that fails adds nothing; the completion never gets an error.
void mayLoadOtherData(const ItemProviderPtr& provider, const std::string& type,
                      const TypeSet& availableTypes, ProviderEntries loadedSoFar,
                      EntriesCompletion completion);

// A file when the type has a file-name extension of its own or is a folder, falling back to
// the data when no file comes; otherwise the data.
void loadFileOrDataForType(
    const ItemProviderPtr& provider, const std::string& type,
    std::function<void(std::optional<ProviderValue> value, ProviderError error)> completion);

// The provider's file moved at once to a new place in the temporary folder (keeping its
// extension), owned by the FileOwner: nothing is left behind when the owner goes.
void loadFileForType(
    const ItemProviderPtr& provider, const std::string& type,
    std::function<void(std::shared_ptr<FileOwner> owner, ProviderError error)> completion);

void loadDataForType(
    const ItemProviderPtr& provider, const std::string& type,
    std::function<void(std::optional<platform::Data> data, ProviderError error)> completion);

// The type's data read as a property list whose top is a dictionary.
void loadDictionaryForType(
    const ItemProviderPtr& provider, const std::string& type,
    std::function<void(std::optional<platform::Value::Dictionary> dictionary, ProviderError error)>
        completion);
// The type's data as UTF-8 text.
void loadStringForType(
    const ItemProviderPtr& provider, const std::string& type,
    std::function<void(std::optional<std::string> text, ProviderError error)> completion);
// The type's data as the text of an absolute URL.
void loadURLForType(
    const ItemProviderPtr& provider, const std::string& type,
    std::function<void(std::optional<platform::URL> url, ProviderError error)> completion);
// The type's data decoded as an image; the null image with the error when it isn't one.
void loadImageForType(const ItemProviderPtr& provider, const std::string& type,
                      std::function<void(platform::Image image, ProviderError error)> completion);
