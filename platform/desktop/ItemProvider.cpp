/*
 * Holds one representation per type, loaded on demand either as data or as a file, and answers a
 * request of either form from whichever loader was registered: data is written to a temporary
 * file, and a file is read into data or copied to a temporary path. Completions are wrapped so
 * only their first call gets through, and a file handed to a receiver is a private copy removed
 * once its completion returns. itemProviderWithObject builds a provider whose loaders ask an
 * ItemProviderWriting object.
 */
#include "platform/desktop/ItemProvider.h"

#include "platform/base/ErrorInfo.h"
#include "platform/base/FileContents.h"
#include "platform/base/UUID.h"
#include "platform/text/UniformTypes.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace platform {
namespace {

// A completion that lets only its first call through, whichever thread makes it.
template <typename... Args>
std::function<void(Args...)> once(std::function<void(Args...)> completion) {
    // The flag is shared by every copy of the returned function, and exchange lets exactly one
    // caller through even when two threads race.
    auto called = std::make_shared<std::atomic<bool>>(false);
    return [called, completion = std::move(completion)](Args... args) {
        if (!called->exchange(true)) completion(std::move(args)...);
    };
}

std::filesystem::path temporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    // TMPDIR when set and non-empty, else /tmp.
    return folder && *folder ? folder : "/tmp";
}

// A new name in the temporary folder, ending in ".extension" when there is one.
std::filesystem::path newTemporaryPath(const std::string& extension) {
    // A UUID as the name keeps one load from writing over another's file; with extension "png" the
    // name ends in ".png", with none it has no dot.
    std::string name = newUUIDString();
    if (!extension.empty()) name += "." + extension;
    return temporaryFolder() / name;
}

void removeQuietly(const std::filesystem::path& path) {
    // Errors are ignored: a path that doesn't exist or can't be removed leaves nothing to report.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

ErrorInfo notRegistered(const std::string& type) {
    return {ItemProvider::errorDomain,
            ItemProvider::typeNotRegistered,
            "The item provider has no representation of type '" + type + "'",
            {}};
}

} // namespace

std::shared_ptr<ItemProvider> ItemProvider::create() {
    return std::shared_ptr<ItemProvider>(new ItemProvider());
}

void ItemProvider::add(Representation representation) {
    std::lock_guard lock(mutex_);
    // Registering a type again replaces its loaders in place, keeping the type's position.
    for (auto& existing : representations_)
        if (existing.type == representation.type) {
            existing = std::move(representation);
            return;
        }
    representations_.push_back(std::move(representation));
}

void ItemProvider::registerDataRepresentation(const std::string& type, DataLoader loader) {
    add({type, std::move(loader), {}});
}

void ItemProvider::registerFileRepresentation(const std::string& type, FileLoader loader) {
    add({type, {}, std::move(loader)});
}

std::vector<std::string> ItemProvider::registeredTypeIdentifiers() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> types;
    for (const auto& representation : representations_)
        types.push_back(representation.type);
    return types;
}

bool ItemProvider::hasItemConformingToTypeIdentifier(const std::string& type) const {
    // Walks a copy of the types taken under the lock, so typeConformsTo runs without holding it.
    for (const auto& registered : registeredTypeIdentifiers())
        if (typeConformsTo(registered, type)) return true;
    return false;
}

std::optional<ItemProvider::Representation>
ItemProvider::representation(const std::string& type) const {
    std::lock_guard lock(mutex_);
    // Returns a copy, so the caller runs its loaders after the lock is released.
    for (const auto& representation : representations_)
        if (representation.type == type) return representation;
    return std::nullopt;
}

void ItemProvider::loadDataRepresentation(const std::string& type, DataCompletion completion) {
    auto answer = once(std::move(completion));
    auto found = representation(type);
    // An unregistered type answers at once with typeNotRegistered, before this call returns.
    if (!found) return answer(std::nullopt, notRegistered(type));
    if (found->dataLoader) return found->dataLoader(answer);
    // Without a data loader the file loader is used, and its file is read into data; a failed read
    // answers fileUnreadable with the system's message for the error number.
    found->fileLoader([answer, type](std::optional<URL> url, std::optional<ErrorInfo> error) {
        if (!url) return answer(std::nullopt, std::move(error));
        int errorNumber = 0;
        auto data = readFileContents(url->path(), &errorNumber);
        if (!data)
            return answer(std::nullopt, ErrorInfo{errorDomain,
                                                  fileUnreadable,
                                                  "Can't read the file of type '" + type +
                                                      "' at '" + url->path() + "': " +
                                                      std::generic_category().message(errorNumber),
                                                  {}});
        answer(std::move(data), std::nullopt);
    });
}

void ItemProvider::loadFileRepresentation(const std::string& type, FileCompletion completion) {
    auto answer = once(std::move(completion));
    auto found = representation(type);
    if (!found) return answer(std::nullopt, notRegistered(type));
    // Hands the receiver its copy, and removes what it left there.
    auto handOver = [answer](const std::filesystem::path& copy) {
        // The receiver must use or move the copy inside its completion: it is removed as soon as
        // the completion returns.
        answer(URL::fileURL(copy.string(), std::filesystem::is_directory(copy)), std::nullopt);
        removeQuietly(copy);
    };
    if (found->dataLoader) {
        // A type with no preferred extension gets a temporary name without one.
        const std::string extension = preferredFilenameExtensionForType(type).value_or("");
        return found->dataLoader([answer, handOver, extension,
                                  type](std::optional<Data> data, std::optional<ErrorInfo> error) {
            if (!data) return answer(std::nullopt, std::move(error));
            const auto path = newTemporaryPath(extension);
            ErrorInfo failure;
            // A failed write answers with the error writeFileAtomically filled in, and no file is
            // handed over.
            if (!writeFileAtomically(path.string(), data->view(), &failure))
                return answer(std::nullopt, std::move(failure));
            handOver(path);
        });
    }
    found->fileLoader(
        [answer, handOver, type](std::optional<URL> url, std::optional<ErrorInfo> error) {
            if (!url) return answer(std::nullopt, std::move(error));
            const std::filesystem::path source = url->path();
            // The copy keeps the source's extension; only the copy is removed afterwards, so the
            // loader's own file stays untouched.
            const auto path = newTemporaryPath(url->pathExtension());
            std::error_code failure;
            // recursive copies a folder with its contents, and copy_symlinks copies links as links
            // rather than what they point to.
            std::filesystem::copy(source, path,
                                  std::filesystem::copy_options::recursive |
                                      std::filesystem::copy_options::copy_symlinks,
                                  failure);
            if (failure) {
                // A partial copy is removed before the failure is answered.
                removeQuietly(path);
                return answer(std::nullopt,
                              ErrorInfo{errorDomain,
                                        fileUnreadable,
                                        "Can't copy the file of type '" + type + "' at '" +
                                            source.string() + "': " + failure.message(),
                                        {}});
            }
            handOver(path);
        });
}

std::shared_ptr<ItemProvider> itemProviderWithObject(std::shared_ptr<ItemProviderWriting> object) {
    auto provider = ItemProvider::create();
    // Each type the object can write becomes a data representation whose loader holds the object,
    // keeping it alive as long as the provider, and forwards the completion it is given.
    for (const auto& type : object->writableTypeIdentifiersForItemProvider())
        provider->registerDataRepresentation(
            type, [object, type](ItemProvider::DataCompletion answer) {
                object->loadDataWithTypeIdentifier(type, std::move(answer));
            });
    return provider;
}

} // namespace platform
