#pragma once

#include "foundation/data/Bytes.h"

#include <functional>
#include <memory>
#include <string>

namespace platform::store {
class Context;
class ManagedObject;
} // namespace platform::store
class PasteboardContentsApp;
class PasteboardContentsList;

namespace OV {

// Reads one record (ClippingRecord.h) into an object of a context: fills the object the
// caller has, or makes a new one. Records come from other machines, so each is verified
// whole before anything is read, and one that is refused changes nothing:
//
//     PasteboardContentsDeserializer reader(*context);
//     reader.appFinder = [&](const std::string& reference) { return appNamed(reference); };
//     reader.listFinder = [&](const std::string& reference) { return listNamed(reference); };
//     auto object = reader.deserializeObject(bytes, localObjectOrNull);
//
// The finders turn a clipping's reference texts back into its application and list; the
// sync engine's make a placeholder for a reference it does not know yet, so they never
// answer null (null leaves the clipping without one). Runs on the context's queue.
class PasteboardContentsDeserializer {
public:
    using AppFinder = std::function<std::shared_ptr<PasteboardContentsApp>(const std::string&)>;
    using ListFinder = std::function<std::shared_ptr<PasteboardContentsList>(const std::string&)>;

    // The context must outlive the reader.
    explicit PasteboardContentsDeserializer(platform::store::Context& context);
    virtual ~PasteboardContentsDeserializer() = default;

    // Set before reading a clipping that names an application or a list.
    AppFinder appFinder;
    ListFinder listFinder;

    // The filled `object`, or a new one in the context when it is null.
    // Throws, leaving the context as it was:
    // - OV::NewClippingFormatError for a record of a newer format;
    // - OV::Error ("Can't read clipping record: ...") for bytes that are no whole record, a
    //   record without object or of an unknown kind, or one of another entity than
    //   `object`;
    // - std::bad_function_call for a reference whose finder is not set.
    std::shared_ptr<platform::store::ManagedObject>
    deserializeObject(const Bytes& bytes, std::shared_ptr<platform::store::ManagedObject> object);

private:
    platform::store::Context& context_;
};

} // namespace OV
