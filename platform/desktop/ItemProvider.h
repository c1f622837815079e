#pragma once

#include "platform/base/Data.h"
#include "platform/base/URL.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct ErrorInfo;

// Contents offered by type and loaded only when someone asks: a drop,
// or a clipping handed to another program by drag and drop. The offering side registers
// its types in the order it prefers them, each with a loader; the receiving side lists the
// types and asks for the ones it wants, as data or as a file.
//
//     auto provider = platform::ItemProvider::create();
//     provider->registerDataRepresentation("public.png", [image](auto answer) {
//         answer(image.encode(platform::ImageFormat::png), std::nullopt);
//     });
//     provider->loadDataRepresentation("public.png", [](std::optional<Data> data,
//                                                       std::optional<ErrorInfo> error) {...});
//
// Loaders run when a load asks for their type, on the asking thread, and may answer later
// from any thread. Each load's completion is called exactly once: a loader that answers
// twice has its second answer dropped. A loader that never answers never calls the
// completion; receivers that can't wait forever keep their own time-out.
//
// A file handed to a file completion is the receiver's own temporary copy, valid only
// during the call: the receiver moves it away or reads it there, and what is left of it is
// deleted when the completion returns. So a receiver never moves or deletes the loader's
// own file (a user's document dropped by its path stays where it is).
//
// Registration happens before the provider is handed out; the rest is safe from any thread.
class ItemProvider : public std::enable_shared_from_this<ItemProvider> {
public:
    using DataCompletion =
        std::function<void(std::optional<Data> data, std::optional<ErrorInfo> error)>;
    using FileCompletion =
        std::function<void(std::optional<URL> fileURL, std::optional<ErrorInfo> error)>;
    using DataLoader = std::function<void(DataCompletion answer)>;
    // Answers a file URL that stays valid until the answer returns.
    using FileLoader = std::function<void(FileCompletion answer)>;

    // The errors of this service: no such type, a file that can't be read or copied.
    static constexpr const char* errorDomain = "platform.ItemProvider";
    static constexpr std::int64_t typeNotRegistered = 1;
    static constexpr std::int64_t fileUnreadable = 2;

    static std::shared_ptr<ItemProvider> create();
    virtual ~ItemProvider() = default;

    // Registers `type` last in the order (a type registered again keeps its place and takes
    // the new loader).
    void registerDataRepresentation(const std::string& type, DataLoader loader);
    void registerFileRepresentation(const std::string& type, FileLoader loader);

    // The registered types, in order.
    std::vector<std::string> registeredTypeIdentifiers() const;
    bool hasItemConformingToTypeIdentifier(const std::string& type) const;

    // The type's bytes: a data loader's answer, or the contents of a file loader's file.
    void loadDataRepresentation(const std::string& type, DataCompletion completion);
    // The type as a file of the receiver's (see above): a copy of a file loader's file, or
    // a data loader's bytes written to a file named with the type's extension.
    void loadFileRepresentation(const std::string& type, FileCompletion completion);

protected:
    ItemProvider() = default;

private:
    struct Representation {
        std::string type;
        DataLoader dataLoader;
        FileLoader fileLoader;
    };
    std::optional<Representation> representation(const std::string& type) const;
    void add(Representation representation);

    mutable std::mutex mutex_;
    std::vector<Representation> representations_;
};

// An object that offers itself to an ItemProvider (our item-provider writing protocol): the
// types it can write, and the data of one of them on request.
class ItemProviderWriting {
public:
    virtual ~ItemProviderWriting() = default;
    virtual std::vector<std::string> writableTypeIdentifiersForItemProvider() = 0;
    // Answers through `completion` exactly once, from any thread.
    virtual void loadDataWithTypeIdentifier(const std::string& type,
                                            ItemProvider::DataCompletion completion) = 0;
};

// A provider that offers the object's writable types, in its order, each loaded from it
// when asked. The provider keeps the object alive.
std::shared_ptr<ItemProvider> itemProviderWithObject(std::shared_ptr<ItemProviderWriting> object);

} // namespace platform
