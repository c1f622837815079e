/*
 * Loads what an item provider offers for one type, asynchronously, into ProviderEntries: a list of
 * type and value pairs kept in the order each type was first set. loadPasteableDataForType picks a
 * path by type. An image is decoded and kept as a temporary PNG file, and a file URL is kept as
 * its absolute string. A property list becomes the entries of a shared web page, or else a file.
 * Anything else becomes a file or data, to which mayLoadOtherData may add a UTF-8 text or file URL
 * entry. The lower loaders wrap loadDataForType or the provider's file loading, and pass on either
 * one value or one error.
 */
#include "capture/providers/ItemProviderLoading.h"

#include "foundation/files/FileManagerExtras.h"
#include "foundation/net/URLExtras.h"
#include "platform/base/ErrorInfo.h"
#include "platform/text/PropertyList.h"
#include "platform/text/UniformTypes.h"

using platform::Data;
using platform::ErrorInfo;
using platform::URL;

namespace {

constexpr const char* loadingErrorDomain = "ItemProviderLoading";
constexpr std::int64_t unreadableValue = 1;

// Errors from this file share one domain and code 1, and the message names the type, as in "The
// data of type 'T' is not a URL".
ErrorInfo unreadable(const std::string& type, const std::string& what) {
    return {
        loadingErrorDomain, unreadableValue, "The data of type '" + type + "' is not " + what, {}};
}

Data utf8Data(const std::string& text) {
    return Data::fromString(text);
}

// A missing key and a non-string value both read as an empty string, which callers treat as
// absent.
std::string stringIn(const platform::Value::Dictionary& dictionary, const std::string& key) {
    auto found = dictionary.find(key);
    return found != dictionary.end() && found->second.isString() ? found->second.asString()
                                                                 : std::string();
}

// The entries of a shared web page: its selection with its address, or its address as text
// with its title.
void addWebPageEntries(const platform::Value::Dictionary& results, ProviderEntries& entries) {
    // URL is preferred, and baseURI is used only when URL is missing or empty.
    std::string address = stringIn(results, "URL");
    if (address.empty()) address = stringIn(results, "baseURI");
    const std::string selection = stringIn(results, "selectedText");
    // With a selection, the text is the selection and the address goes under the web URL type.
    // Without one, the address is the text and the title goes under "title". With neither a
    // selection nor an address, nothing is added.
    if (!selection.empty()) {
        entries.set(std::string(platform::kUTTypeUTF8PlainText), utf8Data(selection));
        if (!address.empty()) entries.set(webURLType, utf8Data(address));
    } else if (!address.empty()) {
        entries.set(std::string(platform::kUTTypeUTF8PlainText), utf8Data(address));
        const std::string title = stringIn(results, "title");
        if (!title.empty()) entries.set("title", title);
    }
}

} // namespace

// Setting a type that is already present replaces its value in place and keeps its position. A new
// type is added at the end. The lookup is linear.
void ProviderEntries::set(const std::string& type, ProviderValue value) {
    for (auto& [existing, old] : entries_)
        if (existing == type) {
            old = std::move(value);
            return;
        }
    entries_.emplace_back(type, std::move(value));
}

// Values from `other` replace existing ones of the same type, and its new types are appended in
// its own order.
void ProviderEntries::addEntries(const ProviderEntries& other) {
    for (const auto& [type, value] : other.entries_)
        set(type, value);
}

// The returned pointer lasts only until the next set that adds a type, since that may reallocate
// the vector.
const ProviderValue* ProviderEntries::find(const std::string& type) const {
    for (const auto& [existing, value] : entries_)
        if (existing == type) return &value;
    return nullptr;
}

void loadPasteableDataForType(const ItemProviderPtr& provider, const std::string& type,
                              const TypeSet& availableTypes, EntriesCompletion completion) {
    // The requested image type is not kept. The decoded image is re-encoded as PNG, copied to a
    // temporary file and stored under the PNG type.
    if (type == platform::kUTTypeImage) {
        return loadImageForType(
            provider, type, [completion](platform::Image image, ProviderError error) {
                ProviderEntries entries;
                if (!image.isNull()) {
                    ErrorInfo failure;
                    auto png = image.encode(platform::ImageFormat::png, &failure);
                    // A failed encoding or copy replaces the provider's error with its own. A null
                    // image leaves the entries empty and passes on the provider's error.
                    auto owner = png ? fileOwnerForTempCopyOfData(*png, "png", &failure) : nullptr;
                    if (owner)
                        entries.set(std::string(platform::kUTTypePNG), owner);
                    else
                        error = failure;
                }
                completion(std::move(entries), std::move(error));
            });
    }
    if (type == platform::kUTTypeFileURL) {
        return loadURLForType(provider, type,
                              [completion, type](std::optional<URL> url, ProviderError error) {
                                  ProviderEntries entries;
                                  // The entry holds the URL's absolute string under the file URL
                                  // type, not a file.
                                  if (url) entries.set(type, OV::absoluteStringUTF8Data(*url));
                                  completion(std::move(entries), std::move(error));
                              });
    }
    if (type == platform::kUTTypePropertyList) {
        return loadDictionaryForType(
            provider, type,
            [provider, completion, type](std::optional<platform::Value::Dictionary> dictionary,
                                         ProviderError error) {
                // The default iterator is never compared when there is no dictionary, because
                // `!dictionary` is tested first.
                const auto results = dictionary ? dictionary->find(webPagePreprocessingResultsKey)
                                                : platform::Value::Dictionary::const_iterator();
                // Without a dictionary of web page results, the property list is loaded again,
                // this time as a file kept under its own type.
                if (!dictionary || results == dictionary->end() ||
                    !results->second.isDictionary()) {
                    return loadFileForType(
                        provider, type,
                        [completion, type](std::shared_ptr<FileOwner> owner, ProviderError error) {
                            ProviderEntries entries;
                            if (owner) entries.set(type, owner);
                            completion(std::move(entries), std::move(error));
                        });
                }
                ProviderEntries entries;
                addWebPageEntries(results->second.asDictionary(), entries);
                completion(std::move(entries), std::move(error));
            });
    }
    // Every other type is loaded as a file or as data. A failure ends the load there; otherwise
    // extra entries may be added.
    loadFileOrDataForType(provider, type,
                          [provider, completion, type, availableTypes](
                              std::optional<ProviderValue> value, ProviderError error) {
                              ProviderEntries entries;
                              if (value) entries.set(type, std::move(*value));
                              if (error) return completion(std::move(entries), std::move(error));
                              mayLoadOtherData(provider, type, availableTypes, std::move(entries),
                                               completion);
                          });
}

void mayLoadOtherData(const ItemProviderPtr& provider, const std::string& type,
                      const TypeSet& availableTypes, ProviderEntries loadedSoFar,
                      EntriesCompletion completion) {
    const std::string utf8Type(platform::kUTTypeUTF8PlainText);
    const std::string fileURLType(platform::kUTTypeFileURL);
    // At most one of these branches runs for a type, and only when the provider doesn't offer the
    // extra type itself. Their errors are dropped: the entries loaded so far are completed with no
    // error. Here, plain text read as bytes becomes a UTF-8 text entry.
    if (type == platform::kUTTypePlainText && !availableTypes.contains(utf8Type)) {
        return loadStringForType(provider, type,
                                 [completion, entries = std::move(loadedSoFar), utf8Type](
                                     std::optional<std::string> text, ProviderError) mutable {
                                     if (text) entries.set(utf8Type, utf8Data(*text));
                                     completion(std::move(entries), std::nullopt);
                                 });
    }
    if (type == platform::kUTTypeURL && !availableTypes.contains(utf8Type)) {
        return loadURLForType(provider, type,
                              [completion, entries = std::move(loadedSoFar),
                               utf8Type](std::optional<URL> url, ProviderError) mutable {
                                  // The URL's absolute string becomes the UTF-8 text.
                                  if (url) entries.set(utf8Type, utf8Data(url->absoluteString()));
                                  completion(std::move(entries), std::nullopt);
                              });
    }
    // Any type conforming to movie gets a copied file under the file URL type.
    if (platform::typeConformsTo(type, platform::kUTTypeMovie) &&
        !availableTypes.contains(fileURLType)) {
        return loadFileForType(provider, type,
                               [completion, entries = std::move(loadedSoFar), fileURLType](
                                   std::shared_ptr<FileOwner> owner, ProviderError) mutable {
                                   if (owner) entries.set(fileURLType, owner);
                                   completion(std::move(entries), std::nullopt);
                               });
    }
    // Other types pass through with no extra entries and no error.
    completion(std::move(loadedSoFar), std::nullopt);
}

void loadFileOrDataForType(
    const ItemProviderPtr& provider, const std::string& type,
    std::function<void(std::optional<ProviderValue> value, ProviderError error)> completion) {
    auto loadData = [provider, type, completion] {
        loadDataForType(
            provider, type, [completion](std::optional<Data> data, ProviderError error) {
                completion(data ? std::optional<ProviderValue>(std::move(*data)) : std::nullopt,
                           std::move(error));
            });
    };
    // Types with no filename extension are loaded as data, except a folder, which still goes
    // through the file path.
    if (!platform::preferredFilenameExtensionForType(type) && type != platform::kUTTypeFolder)
        return loadData();
    loadFileForType(provider, type,
                    [completion, loadData](std::shared_ptr<FileOwner> owner, ProviderError) {
                        // Any file failure falls back to data and drops the file error, so only
                        // the data load's error reaches the caller.
                        if (!owner) return loadData();
                        completion(ProviderValue(std::move(owner)), std::nullopt);
                    });
}

void loadFileForType(
    const ItemProviderPtr& provider, const std::string& type,
    std::function<void(std::shared_ptr<FileOwner> owner, ProviderError error)> completion) {
    provider->loadFileRepresentation(
        type, [completion](std::optional<URL> url, ProviderError error) {
            if (!url) return completion(nullptr, std::move(error));
            // The provider's file is copied to a unique temporary URL that keeps its extension,
            // and the FileOwner holds the copy.
            URL destination = OV::uniqueItemURLInTemporaryDirectory();
            if (const std::string extension = url->pathExtension(); !extension.empty())
                destination = URL::fileURL(destination.path() + "." + extension);
            ErrorInfo failure;
            // A failed transfer reports its own error instead of the provider's.
            if (!OV::transferItemFromURL(*url, destination, false, false, false, &failure))
                return completion(nullptr, std::move(failure));
            completion(FileOwner::createWithFileURL(destination), std::nullopt);
        });
}

void loadDataForType(
    const ItemProviderPtr& provider, const std::string& type,
    std::function<void(std::optional<Data> data, ProviderError error)> completion) {
    provider->loadDataRepresentation(type, std::move(completion));
}

void loadDictionaryForType(
    const ItemProviderPtr& provider, const std::string& type,
    std::function<void(std::optional<platform::Value::Dictionary> dictionary, ProviderError error)>
        completion) {
    loadDataForType(provider, type,
                    [completion, type](std::optional<Data> data, ProviderError error) {
                        if (!data) return completion(std::nullopt, std::move(error));
                        ErrorInfo failure;
                        auto list = platform::propertyListFromData(*data, &failure);
                        if (!list) return completion(std::nullopt, std::move(failure));
                        // A valid property list that isn't a dictionary, such as an array, fails
                        // as unreadable.
                        if (!list->isDictionary())
                            return completion(std::nullopt, unreadable(type, "a dictionary"));
                        completion(list->asDictionary(), std::nullopt);
                    });
}

void loadStringForType(
    const ItemProviderPtr& provider, const std::string& type,
    std::function<void(std::optional<std::string> text, ProviderError error)> completion) {
    loadDataForType(provider, type, [completion](std::optional<Data> data, ProviderError error) {
        if (!data) return completion(std::nullopt, std::move(error));
        // The bytes are taken as they are, with no check of their encoding.
        completion(std::string(data->view()), std::nullopt);
    });
}

void loadURLForType(const ItemProviderPtr& provider, const std::string& type,
                    std::function<void(std::optional<URL> url, ProviderError error)> completion) {
    loadDataForType(provider, type,
                    [completion, type](std::optional<Data> data, ProviderError error) {
                        if (!data) return completion(std::nullopt, std::move(error));
                        // Data that doesn't parse as a URL fails as unreadable.
                        auto url = URL::parse(data->view());
                        if (!url) return completion(std::nullopt, unreadable(type, "a URL"));
                        completion(std::move(url), std::nullopt);
                    });
}

void loadImageForType(const ItemProviderPtr& provider, const std::string& type,
                      std::function<void(platform::Image image, ProviderError error)> completion) {
    loadDataForType(provider, type, [completion](std::optional<Data> data, ProviderError error) {
        if (!data) return completion(platform::Image(), std::move(error));
        ErrorInfo failure;
        platform::Image image = platform::Image::decode(*data, &failure);
        // On failure the image is null and the decode error is passed on.
        if (image.isNull()) return completion(image, std::move(failure));
        completion(std::move(image), std::nullopt);
    });
}
