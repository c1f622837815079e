// Feeds arbitrary bytes to the clipping-record reader, into a fresh context of an in-memory
// clipping store each time, with finders that make placeholders as the sync engine's do.
// A refused record must leave the context without changes; a record that is read must
// save, and must come back the same through the writer and the reader.

#include "foundation/data/FlatBuffer.h"
#include "foundation/runtime/Error.h"
#include "model/PasteboardContents.h"
#include "model/PasteboardContentsApp.h"
#include "model/PasteboardContentsDeserializer.h"
#include "model/PasteboardContentsList.h"
#include "model/PasteboardContentsSerializer.h"
#include "model/PasteboardModel.h"
#include "platform/base/ErrorInfo.h"
#include "platform/base/ManualRunLoop.h"
#include "platform/base/RunLoop.h"
#include "platform/image/Image.h"
#include "platform/store/Context.h"
#include "platform/store/Store.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using namespace platform::store;

class InputBytes : public OV::Bytes {
public:
    InputBytes(const std::uint8_t* bytes, std::size_t size) : bytes_(bytes), size_(size) {}
    const std::uint8_t* bytes() const override { return bytes_; }
    std::size_t length() const override { return size_; }

private:
    const std::uint8_t* bytes_;
    std::size_t size_;
};

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// A new store now and then, so that the saved records don't pile up in memory.
std::shared_ptr<Store> store(bool renew) {
    static std::shared_ptr<Store> opened;
    if (!opened) platform::RunLoop::setMain(std::make_shared<platform::ManualRunLoop>());
    if (opened && !renew) return opened;
    platform::ErrorInfo error;
    opened = Store::openInMemory(pasteboardModel(), &error);
    if (!opened) fail(error.logText().c_str());
    return opened;
}

OV::PasteboardContentsDeserializer readerFor(Context& context) {
    OV::PasteboardContentsDeserializer reader(context);
    reader.appFinder = [&context](const std::string&) {
        return PasteboardContentsApp::createWithName("(App...)", std::nullopt, platform::Image(),
                                                     context);
    };
    reader.listFinder = [&context](const std::string&) {
        return PasteboardContentsList::createWithName("(List...)", platform::Image(), context);
    };
    return reader;
}

// References as the finders above take them back.
std::string referenceOf(ManagedObject& object) {
    return object.entity().name();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    static std::size_t runs = 0;
    auto context = Context::create(store(++runs % 1000 == 1), ConcurrencyType::mainQueue);
    std::shared_ptr<ManagedObject> object;
    try {
        object = readerFor(*context).deserializeObject(InputBytes(bytes, size), nullptr);
    } catch (const OV::Error&) {
        if (context->hasChanges()) fail("a refused record changed the context");
        return 0;
    }
    platform::ErrorInfo error;
    if (!context->save(&error)) fail(("a record read can't be saved: " + error.logText()).c_str());

    auto record = OV::PasteboardContentsSerializer(referenceOf).serializeObject(*object);
    auto again = Context::create(store(false), ConcurrencyType::mainQueue);
    auto copy = readerFor(*again).deserializeObject(*record, nullptr);
    auto second = OV::PasteboardContentsSerializer(referenceOf).serializeObject(*copy);
    if (record->length() != second->length() ||
        std::memcmp(record->bytes(), second->bytes(), record->length()) != 0)
        fail("a record read and written again reads back otherwise");
    return 0;
}
